// Texts made on several threads and written in order: the work is cut into numbered batches,
// each claimed in turn by whichever worker is free and made into a slot of a ring of its own
// (two slots a worker, so that each makes a batch while the last waits to be written), and the
// one consumer takes the batches in their order. A worker that the machine holds up makes fewer
// batches rather than holding up the others. A worker shares with the others only the number
// of the next batch, and with the consumer the slot of a batch, handed over once under the
// slot's lock.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "common/text_hash.h"

struct Batch {
  std::string bytes;  // the entries, ready to write
  // Where each text's entry ends in bytes, and each text's hash, when the consumer keeps
  // only some of them (--unique); or the hashes alone, for a batch of states (--all).
  std::vector<size_t> ends;
  std::vector<TextHash> hashes;
  bool last = false;  // no batch follows this one

  void clear() {
    bytes.clear();
    ends.clear();
    hashes.clear();
    last = false;
  }
};

// Makes batch number `number` (from 0) into batch, cleared; sets batch.last for the last one.
// A number past the last may be asked for too, by a worker that has not yet learned of the end:
// nothing of it is taken. It may throw: the consumer gets the exception in the batch's place.
using MakeBatch = std::function<void(uint64_t number, Batch& batch)>;
// One worker's MakeBatch, with the state that only it uses (a stream); called on its thread.
using NewWorker = std::function<MakeBatch()>;
// Takes the next batch in order; false to stop.
using TakeBatch = std::function<bool(const Batch& batch)>;

// Runs the batches on `jobs` threads (1: on this one, a batch made only once the one before it
// has been taken) until one is the last or take returns false. Rethrows a worker's exception
// once every worker has ended.
void run_batches(unsigned jobs, const NewWorker& new_worker, const TakeBatch& take);

// The threads -j 0 means: the processors this process may run on.
unsigned all_cores();
