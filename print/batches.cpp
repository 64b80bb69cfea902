#include "print/batches.h"

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A place for one batch between the worker that makes it and the consumer. Slot i of a ring of
// R holds the batches i, i + R, i + 2R, ...: free for the worker that has claimed batch
// `number`, then ready once it is made; the consumer takes it and frees it for number + R.
// Whoever changes it does so under its lock and tells the other; nothing makes a stopped slot
// ready.
struct Slot {
  std::mutex lock;
  std::condition_variable changed;
  uint64_t number = 0;  // the batch it is for
  bool ready = false;   // batch holds it, made
  bool stopped = false;
  Batch batch;
  std::exception_ptr failure;
};

// The ring of slots, two a worker so that every worker can make a batch while the one it made
// last waits to be written, and the number of the next batch to claim.
class Ring {
 public:
  explicit Ring(unsigned jobs) : slots_(2 * size_t{jobs}) {
    for (size_t i = 0; i < slots_.size(); ++i) slots_[i].number = i;
  }
  ~Ring() { stop(); }

  Slot& slot_for(uint64_t number) { return slots_[number % slots_.size()]; }
  uint64_t claim() { return next_.fetch_add(1, std::memory_order_relaxed); }
  // Every slot stopped, so that no worker waits or makes another batch.
  void stop() {
    for (Slot& slot : slots_) {
      {
        std::lock_guard<std::mutex> held(slot.lock);
        slot.stopped = true;
      }
      slot.changed.notify_all();
    }
  }

 private:
  std::vector<Slot> slots_;
  std::atomic<uint64_t> next_{0};
};

// Claims the next batch, waits for its slot, makes it there and hands it to the consumer, until
// a batch is the last or the ring stops. A worker that is held up makes fewer batches: the
// others go on claiming.
void work(const NewWorker& new_worker, Ring& ring) {
  MakeBatch make;
  for (;;) {
    const uint64_t number = ring.claim();
    Slot& slot = ring.slot_for(number);
    {
      std::unique_lock<std::mutex> held(slot.lock);
      slot.changed.wait(held,
                        [&] { return slot.stopped || (slot.number == number && !slot.ready); });
      if (slot.stopped) return;
    }
    slot.batch.clear();
    bool last = false;
    try {
      if (!make) make = new_worker();
      make(number, slot.batch);
      last = slot.batch.last;
    } catch (...) {
      slot.failure = std::current_exception();
      last = true;
    }
    {
      std::lock_guard<std::mutex> held(slot.lock);
      if (slot.stopped) return;
      slot.ready = true;
    }
    slot.changed.notify_all();
    if (last) return;
  }
}

// The threads of the workers, told to stop and waited for however the consumer leaves.
class Workers {
 public:
  Workers(unsigned jobs, const NewWorker& new_worker) : ring_(jobs) {
    threads_.reserve(jobs);
    try {
      for (unsigned i = 0; i < jobs; ++i) {
        threads_.emplace_back(work, std::cref(new_worker), std::ref(ring_));
      }
    } catch (...) {
      end();
      throw;
    }
  }
  ~Workers() { end(); }
  Ring& ring() { return ring_; }

 private:
  void end() {
    ring_.stop();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  Ring ring_;
  std::vector<std::thread> threads_;
};

}  // namespace

void run_batches(unsigned jobs, const NewWorker& new_worker, const TakeBatch& take) {
  if (jobs <= 1) {
    const MakeBatch make = new_worker();
    Batch batch;
    for (uint64_t number = 0;; ++number) {
      batch.clear();
      make(number, batch);
      if (!take(batch) || batch.last) return;
    }
  }
  std::exception_ptr failure;
  {
    Workers workers(jobs, new_worker);
    Ring& ring = workers.ring();
    for (uint64_t number = 0;; ++number) {
      Slot& slot = ring.slot_for(number);
      {
        std::unique_lock<std::mutex> held(slot.lock);
        slot.changed.wait(held, [&] { return slot.ready; });
      }
      if (slot.failure) {
        failure = slot.failure;
        break;
      }
      if (!take(slot.batch) || slot.batch.last) break;
      {
        std::lock_guard<std::mutex> held(slot.lock);
        slot.ready = false;
        slot.number = number + 2 * uint64_t{jobs};
      }
      slot.changed.notify_all();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

unsigned all_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}
