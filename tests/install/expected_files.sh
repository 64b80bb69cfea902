# What an install puts under a prefix, one path a line, sorted: the files every install test
# expects, written out here rather than taken from the install rules they check. The library's
# folder is PREFIX/lib, or for the prefix usr, usr/lib/MULTIARCH (as GNUInstallDirs makes it).
# Usage: expected_files SOURCE_DIR PREFIX (the prefix without its leading "/", as in usr/local).
expected_files() {
  { program_files "$@"; library_files "$2"; development_files "$2"; python_files "$2"; } |
    LC_ALL=C sort
}

# The programs and what comes with them: the quorble package.
program_files() {  # program_files SOURCE_DIR PREFIX
  local source_dir=$1 prefix=$2 example kind
  {
    printf '%s\n' \
      "$prefix/bin/quorble" \
      "$prefix/bin/quorble-print" \
      "$prefix/bin/quorble-check" \
      "$prefix/share/man/man1/quorble.1.gz" \
      "$prefix/share/man/man1/quorble-print.1.gz" \
      "$prefix/share/man/man1/quorble-check.1.gz" \
      "$prefix/share/man/man5/quorble.5.gz" \
      "$prefix/share/bash-completion/completions/quorble" \
      "$prefix/share/bash-completion/completions/quorble-print" \
      "$prefix/share/bash-completion/completions/quorble-check" \
      "$prefix/share/doc/quorble/README.md" \
      "$prefix/share/doc/quorble/LICENSE" \
      "$prefix/share/doc/quorble/changelog.gz" \
      "$prefix/share/quorble/quorble.tmLanguage.json" \
      "$prefix/share/emacs/site-lisp/quorble-mode.el"
    for kind in syntax ftdetect ftplugin compiler; do
      echo "$prefix/share/vim/vimfiles/$kind/quorble.vim"
      echo "$prefix/share/nvim/site/$kind/quorble.vim"
    done
    for example in "$source_dir"/examples/*.txt; do
      echo "$prefix/share/quorble/examples/${example##*/}"
    done
  } | LC_ALL=C sort
}

library_dir() {  # library_dir PREFIX
  if [ "$1" = usr ]; then echo "usr/lib/$(gcc -print-multiarch)"; else echo "$1/lib"; fi
}

# The shared library under its two names: the libquorble1 package.
library_files() {  # library_files PREFIX
  local lib
  lib=$(library_dir "$1")
  printf '%s\n' "$lib/libquorble.so.1" "$lib/libquorble.so.${QUORBLE_VERSION:?}" | LC_ALL=C sort
}

# What a program is built with: the libquorble-dev package.
development_files() {  # development_files PREFIX
  local lib
  lib=$(library_dir "$1")
  printf '%s\n' "$1/include/quorble.h" "$lib/libquorble.so" "$lib/libquorble.a" \
    "$lib/pkgconfig/quorble.pc" "$1/share/man/man3/quorble.3.gz" | LC_ALL=C sort
}

# The Python module and its stub, where Debian's python3 (the interpreter the build is for) looks:
# the python3-quorble package. The module's name ends as that interpreter's extensions do.
python_files() {  # python_files PREFIX
  local folder
  folder=$(python_folder "$1")
  printf '%s\n' "$folder/quorble$(python_of_build 'sysconfig.get_config_var("EXT_SUFFIX")')" \
    "$folder/quorble.pyi" | LC_ALL=C sort
}

# What the build's interpreter, Debian's /usr/bin/python3 (cmake/python.cmake), says EXPRESSION is.
python_of_build() {  # python_of_build EXPRESSION
  /usr/bin/python3 -c "import sys, sysconfig; print($1)"
}

python_folder() {  # python_folder PREFIX
  if [ "$1" = usr ]; then
    echo usr/lib/python3/dist-packages
  else
    echo "$1/lib/python$(python_of_build '"%d.%d" % sys.version_info[:2]')/dist-packages"
  fi
}

# A manual page of the source tree as the build installs it: with the release's version, and its
# major and minor numbers, written in (QUORBLE_VERSION, which the build gives the tests).
built_page() {  # built_page PAGE
  local version=${QUORBLE_VERSION:?}
  sed "s/@PROJECT_VERSION@/$version/g; s/@PROJECT_VERSION_MAJOR@/${version%%.*}/g
       s/@PROJECT_VERSION_MINOR@/${version#*.}/g" "$1"
}

# Whether the editor files under ROOT/PREFIX are those of the source tree, and each of Neovim's is
# a relative link to Vim's file of the same kind (so that it stays right under any root).
editor_files_in_place() {  # editor_files_in_place SOURCE_DIR ROOT PREFIX
  local source_dir=$1 share=$2/$3/share kind link ok=0
  for kind in syntax ftdetect ftplugin compiler; do
    cmp -s "$source_dir/editors/vim/$kind/quorble.vim" "$share/vim/vimfiles/$kind/quorble.vim" ||
      { echo "  vim/vimfiles/$kind/quorble.vim differs" >&2; ok=1; }
    link=$(readlink "$share/nvim/site/$kind/quorble.vim")
    [ "$link" = "../../../vim/vimfiles/$kind/quorble.vim" ] &&
      cmp -s "$source_dir/editors/vim/$kind/quorble.vim" "$share/nvim/site/$kind/quorble.vim" ||
      { echo "  nvim/site/$kind/quorble.vim is not a link to Vim's: '$link'" >&2; ok=1; }
  done
  cmp -s "$source_dir/editors/emacs/quorble-mode.el" "$share/emacs/site-lisp/quorble-mode.el" ||
    { echo "  quorble-mode.el differs" >&2; ok=1; }
  cmp -s "$source_dir/editors/textmate/quorble.tmLanguage.json" \
    "$share/quorble/quorble.tmLanguage.json" ||
    { echo "  quorble.tmLanguage.json differs" >&2; ok=1; }
  return $ok
}

# Whether the installed NEWS (changelog.gz) is the source tree's, compressed with gzip -9n, and
# tells the release's version first.
news_installed() {  # news_installed SOURCE_DIR INSTALLED
  local heading
  cmp -s <(gzip -9n <"$1/NEWS") "$2" ||
    { echo "  $2 is not NEWS compressed with gzip -9n" >&2; return 1; }
  heading=$(gzip -dc "$2" | grep -m1 '^\* ')
  [[ $heading == "* Noteworthy changes in release ${QUORBLE_VERSION:?} ("* ]] ||
    { echo "  the newest release in NEWS is not ${QUORBLE_VERSION:?}: $heading" >&2; return 1; }
}

# Whether an installed README is README.md's part for users: how README.md begins, up to its
# exit statuses, without the part for developers that follows.
users_readme() {  # users_readme SOURCE_DIR INSTALLED
  local size
  size=$(stat -c %s "$2") || return 1
  cmp -s <(head -c "$size" "$1/README.md") "$2" ||
    { echo "  $2 is not how README.md begins" >&2; return 1; }
  grep -q '^## Exit statuses' "$2" || { echo "  $2 has no exit statuses" >&2; return 1; }
  ! grep -Eq '^## Developing|make test' "$2" ||
    { echo "  $2 holds the developers' part" >&2; return 1; }
}

# The files (and symbolic links) below a folder, relative to it, sorted.
files_below() {
  (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n') | LC_ALL=C sort
}

# Runs a command quietly, showing its output only when it fails.
quietly() {
  local log
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "failed: $*" >&2
    return 1
  fi
  rm -f "$log"
}

# Runs a build quietly, as quietly does, keeping its output in LOG for the checks that follow.
logged() {  # logged LOG COMMAND...
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "failed: $*" >&2
    return 1
  fi
}

# Whether a build's log holds no warning of the compiler (or of anything else), showing them when
# it does.
no_warnings_in() {  # no_warnings_in LOG
  if grep -qi 'warning' "$1"; then
    grep -i -B3 'warning' "$1" | cut -c1-300 | sed 's/^/  /' >&2
    return 1
  fi
}

# The test's closing line, and its status.
checks_failed=0
checks_passed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    checks_passed=$((checks_passed + 1))
  else
    checks_failed=$((checks_failed + 1))
    echo "FAILED: $what" >&2
  fi
}
finish() {
  echo "$checks_passed passed, $checks_failed failed"
  [ "$checks_failed" -eq 0 ]
}

# Whether two lists (texts of lines) are the same, showing how they differ when not.
same_list() {  # same_list EXPECTED ACTUAL
  if [ "$1" != "$2" ]; then
    diff <(echo "$1") <(echo "$2") | sed 's/^/  /' >&2
    return 1
  fi
}
