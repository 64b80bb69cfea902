#!/usr/bin/env bash
# The library's thread test under ThreadSanitizer: the library and the test alone built with
# -fsanitize=thread in a tree of their own, TREE, which is kept, so that a later run builds only
# what changed; every data race fails the run. Where the kernel randomises mappings more than
# ThreadSanitizer allows, the test runs with setarch -R.
# Usage: tsan_test.sh SOURCE_DIR TREE SOURCE... (the thread test's four sources)
set -uo pipefail
source_dir=$1
tree=$2
shift 2
mkdir -p "$tree"
log=$tree/build.log
if ! { cmake -S "$source_dir" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORBLE_TESTS=OFF \
         -DQUORBLE_TSAN=ON -DQUORBLE_WERROR=ON &&
       cmake --build "$tree" -j 4 --target quorble_threads_test; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "FAILED: the ThreadSanitizer build of the thread test" >&2
  exit 1
fi
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" "${run[@]}" \
  "$tree/quorble_threads_test" "$@"
