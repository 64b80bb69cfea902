// What the libFuzzer targets share: a fatal check, and (from tests/test_support.h)
// the reset of every module between inputs and the check of the bytes the
// renderer sent to the terminal.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "tests/test_support.h"

// Stops the run with a message; libFuzzer saves the input as a crash.
#define FUZZ_CHECK(condition, ...)                                                       \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, "  " __VA_ARGS__);                                            \
      std::fprintf(stderr, "\n");                                                        \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)
