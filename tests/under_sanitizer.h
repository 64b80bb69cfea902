// Whether a sanitizer runs the test, as g++ and clang++ each tell it: tests of memory peaks and of
// work that a sanitizer slows many times over leave themselves out there.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool UNDER_SANITIZER = true;
#elif defined(__has_feature)
constexpr bool UNDER_SANITIZER =
    __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool UNDER_SANITIZER = false;
#endif
