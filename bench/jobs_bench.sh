#!/usr/bin/env bash
# jobs_bench.sh QUORBLE-PRINT SOURCE [OPTION]...
#
# How quorble-print's -j scales: runs `QUORBLE-PRINT OPTION... -j N SOURCE > /dev/null` for N =
# 1, 2, 4, 8 and every core (each the best of three runs, to ride out a shared machine), and
# prints for each the texts per second, the speed-up over one thread and that speed-up over N
# (1.00: every thread as fast as one alone). The texts are counted once, from a run with -0.
# The load average is printed first: figures from a busy machine say less.
#   bench/jobs_bench.sh build-test/quorble-print bench/story-41.txt --all
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 QUORBLE-PRINT SOURCE [OPTION]..." >&2
  exit 2
fi
program=$1
source=$2
shift 2
cores=$(nproc)
texts=$("$program" "$@" -0 "$source" | tr -cd '\0' | wc -c)
echo "$source, $* ($texts texts), $cores cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
best_time() {  # best_time JOBS OPTION...: the shortest of three runs, in seconds
  local jobs=$1 best= run start end
  shift
  for run in 1 2 3; do
    start=$(date +%s.%N)
    "$program" "$@" -j "$jobs" "$source" >/dev/null || exit 1
    end=$(date +%s.%N)
    best=$(echo "$end $start $best" | awk '{ t = $1 - $2; if ($3 == "" || t < $3) print t; else print $3 }')
  done
  echo "$best"
}
one=
for jobs in 1 2 4 8 "$cores"; do
  seconds=$(best_time "$jobs" "$@") || exit 1
  [ -z "$one" ] && one=$seconds
  awk -v n="$jobs" -v t="$seconds" -v one="$one" -v texts="$texts" 'BEGIN {
    printf "-j %-3d %8.3f s %12.0f texts/s   speed-up %5.2f   per thread %4.2f\n",
           n, t, texts / t, one / t, one / t / n }'
done
