#include "print/batches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Batches that each hold their number, the last being number `last`; counts the workers' states
// made.
struct NumberedBatches {
  uint64_t last;
  std::atomic<int> workers{0};

  NewWorker new_worker() {
    return [this] {
      ++workers;
      return [this](uint64_t number, Batch& batch) {
        batch.bytes = std::to_string(number) + " ";
        batch.last = number >= last;
      };
    };
  }
};

TEST(Batches, AreTakenInTheirOrderOnAnyNumberOfThreads) {
  std::string expected;
  for (int i = 0; i <= 40; ++i) expected += std::to_string(i) + " ";
  for (unsigned jobs : {1u, 2u, 3u, 8u, 64u}) {
    SCOPED_TRACE(jobs);
    NumberedBatches batches{40};
    std::string taken;
    run_batches(jobs, batches.new_worker(), [&taken](const Batch& batch) {
      taken += batch.bytes;
      return true;
    });
    EXPECT_EQ(taken, expected);
    // A worker's state is made once, for all its batches.
    EXPECT_LE(batches.workers, static_cast<int>(jobs));
  }
}

// Workers that take turns of their own, some held up for a while: the batches are finished out
// of their order, and taken in it.
TEST(Batches, ThoseFinishedOutOfTurnAreTakenInTheirOrder) {
  std::string expected;
  for (int i = 0; i <= 60; ++i) expected += std::to_string(i) + " ";
  for (unsigned jobs : {2u, 5u}) {
    SCOPED_TRACE(jobs);
    std::atomic<int> workers{0};
    const NewWorker uneven = [&workers] {
      const int worker = workers++;
      return [worker](uint64_t number, Batch& batch) {
        // Every other worker slow, and some batches slower.
        if (worker % 2 == 0 || number % 7 == 3) {
          std::this_thread::sleep_for(std::chrono::microseconds(200 * (1 + number % 3)));
        }
        batch.bytes = std::to_string(number) + " ";
        batch.last = number >= 60;
      };
    };
    std::string taken;
    run_batches(jobs, uneven, [&taken](const Batch& batch) {
      taken += batch.bytes;
      return true;
    });
    EXPECT_EQ(taken, expected);
  }
}

TEST(Batches, StopWhereTheConsumerSaysOrAtAWorkersException) {
  for (unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    NumberedBatches endless{UINT64_MAX};
    std::string taken;
    run_batches(jobs, endless.new_worker(), [&taken](const Batch& batch) {
      taken += batch.bytes;
      return taken.size() < 6;
    });
    EXPECT_EQ(taken, "0 1 2 ");

    taken.clear();
    const NewWorker failing = [] {
      return [](uint64_t number, Batch& batch) {
        if (number == 5) throw std::runtime_error("batch 5");
        batch.bytes = std::to_string(number) + " ";
      };
    };
    try {
      run_batches(jobs, failing, [&taken](const Batch& batch) {
        taken += batch.bytes;
        return true;
      });
      ADD_FAILURE() << "the exception did not reach the consumer";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "batch 5");
    }
    // Every batch before it was taken, and none after.
    EXPECT_EQ(taken, "0 1 2 3 4 ");
  }
}

}  // namespace
