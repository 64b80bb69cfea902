#!/usr/bin/env bash
# make install puts exactly the programs, libquorble (both libraries, the header and quorble.pc),
# the Python module with its stub (a Python program then writes quorble-print's texts with it), the
# compressed manual pages, the bash completion, the examples, the editor files and the documents
# in place below DESTDIR and PREFIX (/usr/local when not given); make uninstall with the same
# values removes every one of them and Quorble's own folders, and leaves everything else: files
# that others put beside them, and the shared folders. cmake --install and
# the uninstall script do the same for a prefix given only at install time. The build for the
# install makes nothing that is not installed, and warns of nothing.
# Usage: QUORBLE_VERSION=VERSION install_test.sh SOURCE_DIR [FOLDER] (the version the build
# gives): with FOLDER, make install is run in the build package_build.sh made there for the
# packages (make deb's, which the package test checks warns of nothing), so that the project is
# compiled once for both tests; else in a build of its own, from nothing.
set -uo pipefail
source_dir=$(cd "$1" && pwd)
. "$source_dir/tests/install/expected_files.sh"
version=${QUORBLE_VERSION:?QUORBLE_VERSION must be the version the build gives}
unset MAKEFLAGS MFLAGS MAKELEVEL
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -ge 2 ]; then
  build=$2/build
  [ -f "$build/CMakeCache.txt" ] ||
    { echo "FAILED: no build in $2 (package_build.sh makes it)" >&2; exit 1; }
  # The packages are made already: whether make install makes the package's changelog again.
  rm -f "$build/debian/changelog.Debian.gz"
  compiled_by="the package build, whose warnings the package test checks"
else
  build=$work/build
  compiled_by="make install"
fi
make_in_source() { quietly make -C "$source_dir" --no-print-directory BUILD="$build" JOBS=2 "$@"; }

# Bytes as installed: the pages with the version written in and compressed with gzip -9n,
# everything else as in the tree.
installed_as_built() {  # installed_as_built ROOT PREFIX
  local root=$1 prefix=$2 page name section ok=0
  for page in "$source_dir"/man/*.[0-9]; do
    name=${page##*/}
    section=${name##*.}
    cmp -s <(built_page "$page" | gzip -9n) "$root/$prefix/share/man/man$section/$name.gz" ||
      { echo "  $name.gz is not the page, with its version, compressed with gzip -9n" >&2; ok=1; }
  done
  cmp -s "$source_dir/LICENSE" "$root/$prefix/share/doc/quorble/LICENSE" ||
    { echo "  LICENSE differs" >&2; ok=1; }
  for name in quorble quorble-print quorble-check; do
    cmp -s "$source_dir/completions/$name" \
      "$root/$prefix/share/bash-completion/completions/$name" ||
      { echo "  the completion for $name differs" >&2; ok=1; }
  done
  for page in "$source_dir"/examples/*.txt; do
    cmp -s "$page" "$root/$prefix/share/quorble/examples/${page##*/}" ||
      { echo "  ${page##*/} differs" >&2; ok=1; }
  done
  # The header with the version written in, as the pages.
  cmp -s <(built_page "$source_dir/lib/quorble.h.in") "$root/$prefix/include/quorble.h" ||
    { echo "  quorble.h is not lib/quorble.h.in with its version" >&2; ok=1; }
  return $ok
}

# quorble.pc names the prefix the files were installed to, and their folders below it.
pc_names_prefix() {  # pc_names_prefix ROOT PREFIX
  local lib pc
  lib=$(library_dir "$2")
  pc=$1/$lib/pkgconfig/quorble.pc
  same_list "$(printf '%s\n' "prefix=/$2" "libdir=\${prefix}/${lib#"$2"/}" \
                 'includedir=${prefix}/include')" \
    "$(grep -E '^(prefix|libdir|includedir)=' "$pc")" &&
    grep -qx "Version: $version" "$pc" && grep -qx 'Libs.private: -lstdc++ -lm' "$pc"
}

answers_version() {  # answers_version PROGRAM
  [ "$("$1" --version)" = "${1##*/} $version" ]
}

# Every installed page is headed with the release's version, and each program's page quotes what
# the program answers to --version.
pages_give_the_version() {  # pages_give_the_version ROOT PREFIX
  local root=$1 prefix=$2 page program answer ok=0
  for page in "$root/$prefix"/share/man/man[0-9]/*.gz; do
    gzip -dc "$page" | grep '^\.TH ' | grep -qF "\"Quorble $version\"" ||
      { echo "  ${page##*/} is not headed with Quorble $version" >&2; ok=1; }
  done
  for program in quorble quorble-print quorble-check quorble-lsp; do
    answer=$("$root/$prefix/bin/$program" --version)
    # The whole page first: grep -q stops reading at the first match, and the writer then dies
    # of SIGPIPE, which pipefail would take for the pipeline's failure.
    grep -qF "Print \"$answer\" and a line feed" <<<"$(gzip -dc \
      "$root/$prefix/share/man/man1/$program.1.gz" | groff -man -Tascii -P-cbou -rLL=200n \
      -rHY=0 2>/dev/null | tr -s ' \n' '  ')" ||
      { echo "  $program.1 does not say that --version prints \"$answer\"" >&2; ok=1; }
  done
  return $ok
}

# Under PREFIX=/usr, with files of other packages beside Quorble's.
root=$work/root
logged "$work/install.log" make -C "$source_dir" --no-print-directory BUILD="$build" JOBS=2 \
  install DESTDIR="$root" PREFIX=/usr
check "make install warns of nothing (compiled by $compiled_by)" no_warnings_in "$work/install.log"
check "make install builds no program or library that it does not install" \
  same_list "$(printf '%s\n' libquorble.so.$version quorble quorble-check quorble-lsp \
                 quorble-print)" \
  "$(find "$build" -maxdepth 1 -type f -executable -printf '%P\n' | LC_ALL=C sort)"
check "nor the package's changelog" test ! -e "$build/debian/changelog.Debian.gz"
check "install puts exactly its files under /usr" \
  same_list "$(expected_files "$source_dir" usr)" "$(files_below "$root")"
check "the installed files are the built ones" installed_as_built "$root" usr
check "quorble.pc names the prefix /usr" pc_names_prefix "$root" usr
check "the editor files are the tree's, Neovim's linked to Vim's" \
  editor_files_in_place "$source_dir" "$root" usr
for program in quorble quorble-print quorble-check quorble-lsp; do
  check "$program is installed executable and answers --version with $version" \
    answers_version "$root/usr/bin/$program"
done
check "the manual pages give the version" pages_give_the_version "$root" usr
# A Python program from the installed tree, with PYTHONPATH into it: quorble-print's texts.
python_texts() {  # python_texts ROOT PREFIX
  local root=$1 prefix=$2 example ok=0
  for example in "$root/$prefix"/share/quorble/examples/*.txt; do
    cmp -s <(PYTHONPATH="$root/$(python_folder "$prefix")" \
               LD_LIBRARY_PATH="$root/$(library_dir "$prefix")" PYTHONDONTWRITEBYTECODE=1 \
               /usr/bin/python3 "$source_dir/tests/python/print_texts.py" "$example" abc 50) \
      <("$root/$prefix/bin/quorble-print" -n 50 -s abc "$example") ||
      { echo "  the texts of ${example##*/} differ" >&2; ok=1; }
  done
  return $ok
}
check "a Python program writes quorble-print's texts with the installed module" \
  python_texts "$root" usr
check "the README installed is the users' part of README.md" \
  users_readme "$source_dir" "$root/usr/share/doc/quorble/README.md"
check "NEWS is installed as changelog.gz, the version's changes first" \
  news_installed "$source_dir" "$root/usr/share/doc/quorble/changelog.gz"
mkdir -p "$root/usr/share/doc/other"
touch "$root/usr/bin/other" "$root/usr/share/man/man1/other.1.gz" "$root/usr/share/doc/other/README"
make_in_source uninstall DESTDIR="$root" PREFIX=/usr
check "uninstall leaves only the other files" \
  same_list "$(printf '%s\n' usr/bin/other usr/share/doc/other/README usr/share/man/man1/other.1.gz)" \
  "$(files_below "$root")"
check "uninstall removes Quorble's own folders" \
  test ! -e "$root/usr/share/quorble" -a ! -e "$root/usr/share/doc/quorble"
check "uninstall keeps the shared folders" \
  test -d "$root/usr/bin" -a -d "$root/usr/share/man/man1" -a -d "$root/usr/share/man/man5" \
    -a -d "$root/usr/share/bash-completion/completions"

# The default prefix; a file of the user's own among the examples keeps its folder.
root=$work/default
make_in_source install DESTDIR="$root"
check "install puts exactly its files under /usr/local by default" \
  same_list "$(expected_files "$source_dir" usr/local)" "$(files_below "$root")"
check "quorble.pc names the prefix /usr/local" pc_names_prefix "$root" usr/local
echo "mine: {my own};" >"$root/usr/local/share/quorble/examples/mine.txt"
make_in_source uninstall DESTDIR="$root"
check "uninstall keeps a file of the user's own, and the folders it is in" \
  same_list usr/local/share/quorble/examples/mine.txt "$(files_below "$root")"

# A prefix given to cmake --install alone, and the uninstall script told the same prefix.
root=$work/cmake
quietly env DESTDIR="$root" cmake --install "$build" --prefix /opt/quorble
check "cmake --install puts the same files under another prefix" \
  same_list "$(expected_files "$source_dir" opt/quorble)" "$(files_below "$root")"
check "and the editor files, Neovim's linked to Vim's" \
  editor_files_in_place "$source_dir" "$root" opt/quorble
check "quorble.pc names that prefix" pc_names_prefix "$root" opt/quorble
quietly env DESTDIR="$root" cmake -DCMAKE_INSTALL_PREFIX=/opt/quorble -P "$build/uninstall.cmake"
check "the uninstall script removes them all" same_list "" "$(files_below "$root")"
check "and Quorble's folders under that prefix" test ! -e "$root/opt/quorble/share/quorble"

finish
