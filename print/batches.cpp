#include "print/batches.h"

#include <sched.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A batch between one worker and the consumer: free for the worker to fill, ready for the
// consumer to take, or stopped for good once the consumer is done. Whoever changes the state
// hands the batch over, under the worker's lock, and the other waits for it; nothing changes a
// stopped slot, for the worker makes it ready only from free.
struct Slot {
  enum State { FREE, READY, STOPPED };
  State state = FREE;
  Batch batch;
  std::exception_ptr failure;
};

// A worker's two slots, and the lock and condition only it and the consumer use.
struct Worker {
  std::mutex lock;
  std::condition_variable changed;
  Slot slots[2];
  std::thread thread;

  // Waits while the slot is in the state `in`; the state it is in then.
  Slot::State wait_while(Slot& slot, Slot::State in) {
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [&] { return slot.state != in; });
    return slot.state;
  }
  // Sets the slot's state, unless it is stopped; false when it is.
  bool set(Slot& slot, Slot::State to) {
    {
      std::lock_guard<std::mutex> held(lock);
      if (slot.state == Slot::STOPPED) return false;
      slot.state = to;
    }
    changed.notify_all();
    return true;
  }
  void stop() {
    {
      std::lock_guard<std::mutex> held(lock);
      for (Slot& slot : slots) slot.state = Slot::STOPPED;
    }
    changed.notify_all();
  }
};

void work(const NewWorker& new_worker, Worker& worker, unsigned index, unsigned jobs) {
  MakeBatch make;
  for (uint64_t number = index, round = 0;; number += jobs, ++round) {
    Slot& slot = worker.slots[round % 2];
    if (worker.wait_while(slot, Slot::READY) == Slot::STOPPED) return;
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
    if (!worker.set(slot, Slot::READY) || last) return;
  }
}

// Every worker told to stop and waited for, however the consumer leaves.
class Workers {
 public:
  explicit Workers(unsigned jobs) : workers_(jobs) {}
  ~Workers() {
    for (Worker& worker : workers_) worker.stop();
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
      Worker& worker = workers.all()[number % jobs];
      Slot& slot = worker.slots[(number / jobs) % 2];
      worker.wait_while(slot, Slot::FREE);
      if (slot.failure) {
        failure = slot.failure;
        break;
      }
      const bool go_on = take(slot.batch) && !slot.batch.last;
      if (!go_on) break;
      worker.set(slot, Slot::FREE);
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
