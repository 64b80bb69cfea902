#!/usr/bin/env bash
# The bash completion of the three programs, called as bash calls it at a Tab: COMP_WORDS as bash
# splits the line (at "=" too), COMP_CWORD the word under the cursor, the offers read back from
# COMPREPLY. The options offered are those that each program's --help lists, and the kinds for
# --ignore the kinds of warning that quorble-check --help lists.
# Usage: completion_test.sh SOURCE_DIR PROGRAMS_DIR (where the three programs are built)
set -uo pipefail
source_dir=$(cd "$1" && pwd)
programs_dir=$(cd "$2" && pwd)
for program in quorble quorble-print quorble-check; do
  . "$source_dir/completions/$program" || exit 1
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir sub
touch a.txt b.txt "my file.txt" -- -dash.txt sub/c.txt
files="-dash.txt|a.txt|b.txt|my file.txt|sub"

checks_failed=0
checks_passed=0
# The offers for a command line, sorted, one a line: the words as bash splits them, the last one
# the word under the cursor; the function is the one `complete` names for the program.
offers() {  # offers WORD...
  local COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMPREPLY=() function
  function=$(complete -p "$1" | sed -nE 's/.* -F ([^ ]+) .*/\1/p')
  "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}
# Whether the offers for a command line are exactly EXPECTED, with "|" between them.
expect() {  # expect EXPECTED WORD...
  local expected actual
  expected=$(tr '|' '\n' <<<"$1" | LC_ALL=C sort)
  shift
  actual=$(offers "$@")
  if [ "$actual" = "$expected" ]; then
    checks_passed=$((checks_passed + 1))
  else
    checks_failed=$((checks_failed + 1))
    printf 'FAILED: %s, expected:\n%s\noffered:\n%s\n' "$(printf '[%s] ' "$@")" "$expected" \
      "$actual" >&2
  fi
}
# The long options in a program's --help, "|" between them.
long_options() {  # long_options PROGRAM
  "$programs_dir/$1" --help | grep -oE '^ +(-[[:alnum:]], +)?--[a-z-]+' | grep -oE -- '--[a-z-]+$' |
    paste -sd '|'
}

for program in quorble quorble-print quorble-check; do
  function=_${program//-/_}
  if [ "$(complete -p "$program")" = "complete -F $function $program" ]; then
    checks_passed=$((checks_passed + 1))
  else
    checks_failed=$((checks_failed + 1))
    echo "FAILED: $program's completion is not $function: $(complete -p "$program" 2>&1)" >&2
  fi
done
options=$(long_options quorble-check)
kinds=$("$programs_dir/quorble-check" --help | sed -n '/^Kinds of warning:/,/^$/p' | sed 1d |
  tr -s ' \n' '\n\n' | sed '/^$/d' | paste -sd '|')
[ -n "$kinds" ] && [ "$(long_options quorble)" = "--help|--version" ] || {
  echo "FAILED: the programs' --help did not list what the test reads there" >&2
  exit 1
}

# quorble: one argument, a source file or an option.
expect "$files" quorble ""
expect "my file.txt" quorble m
expect "my file.txt" quorble "'my"
expect "my file.txt" quorble 'my\ f'
expect "sub/c.txt" quorble sub/
expect "$(long_options quorble)" quorble -
expect "--version" quorble --v
expect "" quorble a.txt ""

# quorble-print: its options, nothing for a value, one source.
expect "$(long_options quorble-print)" quorble-print --
expect "--seed|--seed-value" quorble-print --se
expect "--seed|--seed-value|--start" quorble-print --s
expect "$files" quorble-print ""
for words in "-n" "-0n" "-vs" "--count" "--co" "--coun" "--seed" "--seed-value" "--start" \
  "--count =" "-j" "-vj" "--jobs" "--jo ="; do
  # shellcheck disable=SC2086 # the words as bash splits them
  expect "" quorble-print $words ""
done
expect "" quorble-print --seed = w
expect "$files" quorble-print -n5 ""
expect "$files" quorble-print --count = 5 ""
expect "$files" quorble-print -s word -v ""
expect "$files" quorble-print --wide --start 5 ""
expect "" quorble-print a.txt ""
expect "" quorble-print - ""
expect "$(long_options quorble-print)" quorble-print a.txt -
expect "$files" quorble-print -- ""
expect "-dash.txt" quorble-print -- -d
# --counts takes no value, and is named only whole; the formats for --format.
expect "--count|--counts" quorble-print --coun
expect "$files" quorble-print --counts ""
expect "$files" quorble-print -j4 --all ""
expect "text|jsonl" quorble-print --format ""
expect "jsonl" quorble-print --fo j
expect "jsonl" quorble-print --format = j
expect "text|jsonl" quorble-print --form = ""

# quorble-check: its options, the kinds of warning for --ignore, any number of sources.
expect "$options" quorble-check -
expect "$kinds" quorble-check --ignore ""
expect "$kinds" quorble-check --ignore =
expect "join" quorble-check --ignore j
expect "undefined-name|unreferenceable|unused" quorble-check --ig un
expect "undefined-name|unreferenceable|unused" quorble-check --ignore = un
expect "--ignore=undefined-name|--ignore=unreferenceable|--ignore=unused" quorble-check --ignore=un
expect "" quorble-check --ignore syn
expect "" quorble-check --stats =
expect "" quorble-check --stats --seed ""
expect "$files" quorble-check --stats --seed word ""
expect "$files" quorble-check --ignore join ""
expect "$files" quorble-check a.txt -q b.txt ""
expect "-dash.txt" quorble-check a.txt -- -d
expect "$files" quorble-check --ignore -- ""
expect "$options" quorble-check --ignore -- -

echo "$checks_passed passed, $checks_failed failed"
[ "$checks_failed" -eq 0 ]
