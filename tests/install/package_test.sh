#!/usr/bin/env bash
# make deb builds quorble_VERSION-1_ARCH.deb: the install's files under /usr and the package's own
# copyright file and changelog.Debian.gz, stripped programs, the manual pages with the same bytes
# as make install gives them, Depends from dpkg-shlibdeps and a well-formed Maintainer; lintian,
# where it is installed, reports no error or warning and no needless section; the build warns of
# nothing.
# Usage: QUORBLE_VERSION=VERSION package_test.sh SOURCE_DIR (the version the build gives)
set -uo pipefail
source_dir=$(cd "$1" && pwd)
. "$source_dir/tests/install/expected_files.sh"
version=${QUORBLE_VERSION:?QUORBLE_VERSION must be the version the build gives}
unset MAKEFLAGS MFLAGS MAKELEVEL
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

logged "$work/build.log" make -C "$source_dir" --no-print-directory deb DEB_BUILD="$work/build" \
  DEB_OUT="$work/out" JOBS=2 || exit 1
check "the build with Debian's hardening flags warns of nothing" no_warnings_in "$work/build.log"
deb=$work/out/quorble_$version-1_$(dpkg --print-architecture).deb
if [ ! -f "$deb" ]; then
  echo "FAILED: no $deb; built: $(ls "$work/out")" >&2
  exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
check "the package is quorble $version-1" \
  test "$(field Package) $(field Version)" = "quorble $version-1"
check "the Maintainer field is a name and an address" \
  grep -Eq '^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+\.[^<>@ ]+>$' <<<"$(field Maintainer)"
check "Depends comes from the libraries the programs use" \
  grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<<"$(field Depends)"

listed=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||; /\/$/d; /^$/d' | LC_ALL=C sort)
check "the package holds the install's files under /usr and its own two" \
  same_list "$( (expected_files "$source_dir" usr
                 printf '%s\n' usr/share/doc/quorble/copyright usr/share/doc/quorble/changelog.Debian.gz) |
               LC_ALL=C sort)" "$listed"

root=$work/root
dpkg-deb -x "$deb" "$root"
unstripped=""
for program in "$root"/usr/bin/*; do
  if readelf -S "$program" | grep -Eq '\.(symtab|debug_info|comment)\b'; then
    unstripped+=" ${program##*/}"
  fi
done
check "the programs are stripped, of the compilers' notes too (not:$unstripped)" \
  test -z "$unstripped"
mismatched=""
for page in "$source_dir"/man/*.[0-9]; do
  name=${page##*/}
  cmp -s <(built_page "$page" | gzip -9n) "$root/usr/share/man/man${name##*.}/$name.gz" ||
    mismatched+=" $name"
done
check "the manual pages are the pages with their version, gzip -9n (not:$mismatched)" \
  test -z "$mismatched"
unloaded=""
for program in quorble quorble-print quorble-check; do
  bash -c '. "$1" && complete -p "$2"' bash "$root/usr/share/bash-completion/completions/$program" \
    "$program" >/dev/null 2>&1 || unloaded+=" $program"
done
check "bash loads the completion of each program (not:$unloaded)" test -z "$unloaded"
check "the copyright file is in the machine-readable format" \
  grep -q '^Format: .*copyright-format/1.0/' "$root/usr/share/doc/quorble/copyright"
check "the copyright file names the license of every file" \
  grep -q '^Files: \*$' "$root/usr/share/doc/quorble/copyright"
check "the README is the users' part of README.md" \
  users_readme "$source_dir" "$root/usr/share/doc/quorble/README.md"
check "the upstream changelog is NEWS, the version's changes first" \
  news_installed "$source_dir" "$root/usr/share/doc/quorble/changelog.gz"
gzip -dc "$root/usr/share/doc/quorble/changelog.Debian.gz" >"$work/changelog"
check "changelog.Debian.gz is a changelog of this version" \
  test "$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1)" = "$version-1"

# Every program is built with the C library's checking functions: each imports at least one of
# them (__memcpy_chk, say). lintian's hardening-no-fortify-functions, which it gives quorble and
# quorble-print, is not looked at: lintian counts no __memcpy_chk as a checking function, and the
# only calls it would count (read and poll) have sizes the compiler proves, or reads into a buffer
# whose size it cannot know, so none of them is left unchecked that could be checked.
unchecked=""
for program in "$root"/usr/bin/*; do
  nm -D --undefined-only "$program" | grep -Eq ' __[a-z0-9_]+_chk(@|$)' ||
    unchecked+=" ${program##*/}"
done
check "every program calls the C library's checking functions (not:$unchecked)" test -z "$unchecked"

# No hint of lintian matches the extended regular expression (the hints are shown when one does).
no_lintian_hint() {  # no_lintian_hint REGEX
  ! grep -E "$1" "$work/lintian.log" >&2
}
if command -v lintian >/dev/null; then
  lintian --pedantic -I "$deb" >"$work/lintian.log" 2>&1
  lintian_status=$?
  check "lintian reads the package and reports no error" test "$lintian_status" -eq 0
  check "lintian reports no warning either" no_lintian_hint '^[EW]: '
  check "lintian finds no needless section in the programs" \
    no_lintian_hint 'binary-has-unneeded-section'
else
  echo "lintian is not installed: the package's lint is left out"
fi

finish
