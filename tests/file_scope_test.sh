#!/usr/bin/env bash
# The file-scope variables of the built objects: every object that lives in writable memory for
# the whole run (a global, a static member, a variable in an unnamed namespace or a function's
# static) is named below with the reason it must be one. The programs hand their state down as
# values; a new singleton fails this test until it is either made a value or named here.
#
# Usage: file_scope_test.sh NM OBJECT...
set -euo pipefail

nm=$1
shift

# Each allowed one: the name as nm shows it, demangled, then why.
allowed=(
  # console/terminal.cpp: what the signal handlers reach (the saved terminal settings, the
  # prepared reset string, the descriptors, the self-pipe and the flags). A handler is given no
  # argument, so it can reach nothing else.
  "(anonymous namespace)::shared"
)

# Writable sections: .data and .bss and their kin, thread-local ones too; .data.rel.ro holds
# constants that only need relocating (tables of strings), so it is not state.
found=$("$nm" --format=sysv --demangle --defined-only "$@" 2>/dev/null |
  awk -F'|' 'NF >= 7 {
    name = $1; section = $7
    gsub(/^[ \t]+|[ \t]+$/, "", name); gsub(/^[ \t]+|[ \t]+$/, "", section)
    if (section ~ /^\.(data|bss|tdata|tbss)/ && section !~ /^\.data\.rel\.ro/ || section == "*COM*")
      print name
  }' |
  # What the compiler and the sanitizers add of their own: not the program's variables.
  # (clang's sanitizers name their source-location records __unnamed_N).
  grep -v -E '^(DW\.ref\.|__odr_asan|___asan|__asan|__sancov|__ubsan|__unnamed_[0-9]+$|\.L)' |
  sort -u)

status=0
while IFS= read -r name; do
  [ -n "$name" ] || continue
  known=0
  for allow in "${allowed[@]}"; do
    if [ "$name" = "$allow" ]; then known=1; fi
  done
  if [ "$known" = 0 ]; then
    echo "a file-scope variable that is no value handed down: $name"
    status=1
  fi
done <<< "$found"

# An allowed one that is gone should leave the list too.
for allow in "${allowed[@]}"; do
  if ! grep -qxF -- "$allow" <<< "$found"; then
    echo "allowed but not found (take it off the list): $allow"
    status=1
  fi
done

if [ "$status" = 0 ]; then
  echo "file-scope variables: only those named ($(wc -l <<< "$found") found)"
fi
exit "$status"
