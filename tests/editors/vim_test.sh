#!/usr/bin/env bash
# The Vim files in an editor started as `EDITOR -es -u NONE` (vim or nvim): vim_test.vim runs the
# checks and writes its failures, which are shown here. Status 77 (a skipped test) when the
# editor is not installed.
# Usage: vim_test.sh EDITOR SOURCE_DIR QUORBLE_CHECK
set -uo pipefail
editor=$1
if ! command -v "$editor" >/dev/null; then
  echo "$editor is not installed: its test is left out"
  exit 77
fi
QUORBLE_SOURCE_DIR=$(cd "$2" && pwd)
QUORBLE_CHECK=$(realpath "$3")
QUORBLE_WORK=$(mktemp -d)
trap 'rm -rf "$QUORBLE_WORK"' EXIT
QUORBLE_RESULT=$QUORBLE_WORK/result
export QUORBLE_SOURCE_DIR QUORBLE_CHECK QUORBLE_WORK QUORBLE_RESULT
mkdir "$QUORBLE_WORK/files"
QUORBLE_WORK=$QUORBLE_WORK/files
# No viminfo or shada, no swap files; a UTF-8 locale, as the checker's columns count characters.
case $editor in
  *nvim*) flags=(--headless -i NONE -n) ;;
  *) flags=(-i NONE -n) ;;
esac
LC_ALL=C.UTF-8 HOME=$QUORBLE_WORK timeout 60 "$editor" "${flags[@]}" -es -u NONE \
  -S "$QUORBLE_SOURCE_DIR/tests/editors/vim_test.vim" </dev/null >"$QUORBLE_WORK/../output" 2>&1
status=$?
if [ ! -f "$QUORBLE_RESULT" ]; then
  echo "FAILED: $editor stopped (status $status) before writing its result:" >&2
  cat "$QUORBLE_WORK/../output" >&2
  exit 1
fi
if [ -s "$QUORBLE_RESULT" ]; then
  sed 's/^/FAILED: /' "$QUORBLE_RESULT" >&2
  exit 1
fi
echo "$editor: every check passed"
