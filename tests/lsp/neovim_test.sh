#!/usr/bin/env bash
# Neovim headless, its built-in client, with quorble-lsp on a grammar with three mistakes
# (neovim_test.lua says what is checked). Usage: neovim_test.sh SOURCE_DIR QUORBLE_LSP
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$source_dir/tests/lsp/three-mistakes.quorble" "$scratch/"
# No user files, no shada, no swap file; HOME and XDG folders in the scratch folder, so that
# nothing of the machine's own Neovim is read or written.
HOME=$scratch XDG_CONFIG_HOME=$scratch XDG_DATA_HOME=$scratch XDG_STATE_HOME=$scratch \
  XDG_CACHE_HOME=$scratch QUORBLE_LSP=$2 QUORBLE_GRAMMAR=$scratch/three-mistakes.quorble \
  timeout 60 "${NVIM:-nvim}" --headless -u NONE -i NONE -n \
  -c "luafile $source_dir/tests/lsp/neovim_test.lua" </dev/null
