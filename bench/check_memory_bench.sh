#!/usr/bin/env bash
# check_memory_bench.sh QUORBLE-CHECK [full]
#
# quorble-check's peak memory at the reader's limits: makes each source below (256 templates of
# up to 32,767 alternatives, or as many findings as fit), runs `QUORBLE-CHECK --quick SOURCE`
# under /usr/bin/time (and, with `full`, without --quick too, where the expansion from every
# start state adds its own share) and prints for each the source's size, the peak resident size,
# the bound (three times the size plus 16 MB), the seconds and the lines written. Then skipped
# text from a pipe, bound 64 MB. MB are 10^6 bytes. Takes a few minutes and some 800 MB in the
# temporary folder.
#   bench/check_memory_bench.sh build-test/quorble-check
set -euo pipefail
if [ $# -lt 1 ] || { [ $# -eq 2 ] && [ "$2" != full ]; }; then
  echo "usage: $0 QUORBLE-CHECK [full]" >&2
  exit 2
fi
program=$(realpath "$1")
full=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sources, by name: python3 writes each to standard output.
make_source() {
  python3 - "$1" <<'EOF'
import itertools, string, sys
kind = sys.argv[1]
out = sys.stdout.buffer
N, K = 256, 32767
def words(letters):
    for combo in itertools.product(string.ascii_lowercase, repeat=letters):
        yield "".join(combo).encode()
def templates(alternative, separator=b"|", end=b";\n"):
    for t in range(N):
        out.write(b"t%d: " % t + separator.join(alternative(t, k) for k in range(K)) + end)
many = lambda alternative: b"s: " + b"|".join([alternative] * (5 * 10**6 // len(alternative)))
if kind == "one-letter-alternatives":
    templates(lambda t, k: b"{a}")
elif kind == "references-to-the-next-template":
    templates(lambda t, k: b"{$t%d}" % ((t + 1) % N), b" | ")
elif kind == "pairs-of-references":
    templates(lambda t, k: b"{$t%d$t%d}" % (k % N, (k // N + t) % N))
elif kind == "lone-dollars-one-a-line":
    out.write(many(b"{" + b"$\n" * 2000 + b"}") + b";\n")
elif kind == "skipped-stretches":
    templates(lambda t, k: b"{}x")
elif kind == "skipped-stretches-one-a-line":
    templates(lambda t, k: b"{}x", b"\n|")
elif kind == "skipped-on-both-sides":
    templates(lambda t, k: b"x{}y")
elif kind == "forgotten-semicolons":
    names = words(5)
    templates(lambda t, k: b"{}" + next(names) + b":", b"")
elif kind == "zero-bytes":
    templates(lambda t, k: b"{\0}")
elif kind == "undefined-names":
    names = words(6)
    templates(lambda t, k: b"{$" + next(names) + b"}")
elif kind == "dollar-dollar":
    out.write(b"s: " + b"|".join([b"{" + b"$$" * 2000 + b"}"] * 8000) + b";\n")
elif kind == "wide-characters":
    templates(lambda t, k: b"\xe7\x8c\xab{a}")
EOF
}

# measure NAME FILE BOUND OPTION...: one line of figures.
measure() {
  local name=$1 file=$2 bound=$3 lines peak seconds
  shift 3
  lines=$(/usr/bin/time -f "%M %e" -o "$work/time" "$program" "$@" < "$file" | wc -l) || true
  read -r peak seconds < <(tail -n 1 "$work/time")
  awk -v name="$name" -v options="$*" -v size="$(stat -c %s "$file")" -v peak="$peak" \
      -v bound="$bound" -v seconds="$seconds" -v lines="$lines" 'BEGIN {
    peak *= 1024; if (bound == "") bound = 3 * size + 16e6
    printf "%-34s %-8s %7.1f MB  peak %7.1f MB  bound %6.1f MB  %-4s %7.2f s %10d lines\n",
           name, options, size / 1e6, peak / 1e6, bound / 1e6, peak <= bound ? "ok" : "OVER",
           seconds, lines }'
}

echo "$program, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for name in one-letter-alternatives references-to-the-next-template pairs-of-references \
            lone-dollars-one-a-line skipped-stretches skipped-stretches-one-a-line \
            skipped-on-both-sides forgotten-semicolons zero-bytes undefined-names dollar-dollar \
            wide-characters; do
  make_source "$name" > "$work/source"
  measure "$name" "$work/source" "" --quick -
  if [ -n "$full" ]; then measure "$name" "$work/source" "" -; fi
  rm -f "$work/source"
done
# 300 MB of skipped text after a definition, from a pipe.
{ printf 's: {a}'; head -c 300000000 /dev/zero; } > "$work/source"
measure "s: {a} and 300 MB skipped, piped" <(cat "$work/source") 64000000 -
