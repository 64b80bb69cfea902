#!/usr/bin/env bash
# quorble-mode in `emacs --batch` with no init files: the ERT tests of emacs_test.el. Status 77 (a
# skipped test) when Emacs is not installed.
# Usage: emacs_test.sh SOURCE_DIR QUORBLE_CHECK
set -uo pipefail
if ! command -v emacs >/dev/null; then
  echo "emacs is not installed: its test is left out"
  exit 77
fi
QUORBLE_SOURCE_DIR=$(cd "$1" && pwd)
QUORBLE_CHECK=$(realpath "$2")
QUORBLE_WORK=$(mktemp -d)
trap 'rm -rf "$QUORBLE_WORK"' EXIT
export QUORBLE_SOURCE_DIR QUORBLE_CHECK QUORBLE_WORK
cd "$QUORBLE_WORK" || exit 1
HOME=$QUORBLE_WORK LC_ALL=C.UTF-8 timeout 120 emacs --batch -Q -l ert \
  -l "$QUORBLE_SOURCE_DIR/tests/editors/emacs_test.el" -f ert-run-tests-batch-and-exit
