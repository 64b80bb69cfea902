// Texts made on several threads and written in order: the work is cut into numbered batches,
// batch k made by worker k mod N into a buffer of its own (two a worker, so that it makes the
// next while the last waits to be written), and the one consumer takes the batches in their
// order. A worker shares nothing with the others, and with the consumer only its two slots, each
// handed over once a batch under a lock of the two alone.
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
// It may throw: the consumer gets the exception in the batch's place.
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
