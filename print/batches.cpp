#include "print/batches.h"

#include <sched.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// A batch between one worker and the consumer: free for the worker to fill, ready for the
// consumer to take, or stopped for good once the consumer is done. The state is the only thing
// the two both touch; whoever sets it hands the batch over, and the other waits on it. Nothing
// changes a stopped slot: the worker makes it ready only from free.
struct Slot {
  enum : int { FREE, READY, STOPPED };
  std::atomic<int> state{FREE};
  Batch batch;
  std::exception_ptr failure;
};

struct Worker {
  Slot slots[2];
  std::thread thread;
};

void work(const NewWorker& new_worker, Worker& worker, unsigned index, unsigned jobs) {
  MakeBatch make;
  for (uint64_t number = index, round = 0;; number += jobs, ++round) {
    Slot& slot = worker.slots[round % 2];
    slot.state.wait(Slot::READY, std::memory_order_acquire);
    if (slot.state.load(std::memory_order_acquire) == Slot::STOPPED) return;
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
    int free = Slot::FREE;
    if (!slot.state.compare_exchange_strong(free, Slot::READY, std::memory_order_release,
                                            std::memory_order_relaxed)) {
      return;
    }
    slot.state.notify_one();
    if (last) return;
  }
}

// Every worker told to stop and waited for, however the consumer leaves.
class Workers {
 public:
  explicit Workers(unsigned jobs) : workers_(jobs) {}
  ~Workers() {
    for (Worker& worker : workers_) {
      for (Slot& slot : worker.slots) {
        slot.state.store(Slot::STOPPED, std::memory_order_release);
        slot.state.notify_one();
      }
    }
    for (Worker& worker : workers_) {
      if (worker.thread.joinable()) worker.thread.join();
    }
  }
  std::vector<Worker>& all() { return workers_; }

 private:
  std::vector<Worker> workers_;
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
    Workers workers(jobs);
    for (unsigned i = 0; i < jobs; ++i) {
      workers.all()[i].thread =
          std::thread(work, std::cref(new_worker), std::ref(workers.all()[i]), i, jobs);
    }
    for (uint64_t number = 0;; ++number) {
      Slot& slot = workers.all()[number % jobs].slots[(number / jobs) % 2];
      slot.state.wait(Slot::FREE, std::memory_order_acquire);
      if (slot.failure) {
        failure = slot.failure;
        break;
      }
      const bool go_on = take(slot.batch) && !slot.batch.last;
      slot.state.store(Slot::FREE, std::memory_order_release);
      slot.state.notify_one();
      if (!go_on) break;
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
