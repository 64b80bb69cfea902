#!/usr/bin/env bash
# make deb builds four packages from one build, each NAME_VERSION-1_ARCH.deb with its share of
# the install's files under /usr and its own copyright file and changelog.Debian.gz: quorble (the
# programs, stripped, their pages, the completion, the examples, the editor files, the documents;
# Depends from dpkg-shlibdeps, and not on the library), libquorble1 (the shared library,
# stripped, with its shlibs, its symbols and the ldconfig trigger), libquorble-dev (the header,
# the .so link, the static library, quorble.pc and quorble(3); it depends on libquorble1 of its
# version) and python3-quorble (the Python module, stripped, and its stub; it depends on
# libquorble1 and on the python3 it was built for). The manual pages have the bytes make install
# gives them; lintian, where it is installed, reports no error and, besides the two empty scripts
# of libquorble1 (see below), no warning; the build warns of nothing. As root, and where none of
# the four is installed already, the four are installed with dpkg -i, the first example of
# quorble(3) is built against them with pkg-config and run, /usr/bin/python3 imports the module
# and writes quorble-print's texts with it, dpkg -r leaves none of their files, and dpkg -P none
# of their records.
# Usage: QUORBLE_VERSION=VERSION package_test.sh SOURCE_DIR [FOLDER] (the version the build
# gives): with FOLDER, the packages package_build.sh made there (the build the install test
# shares), else make deb is run here.
set -uo pipefail
source_dir=$(cd "$1" && pwd)
. "$source_dir/tests/install/expected_files.sh"
version=${QUORBLE_VERSION:?QUORBLE_VERSION must be the version the build gives}
unset MAKEFLAGS MFLAGS MAKELEVEL
work=$(mktemp -d)
installed_here=no
cleanup() {
  if [ "$installed_here" = yes ]; then
    dpkg_retrying -P python3-quorble libquorble-dev libquorble1 quorble >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ $# -ge 2 ]; then
  out=$2/out
  build_log=$2/build.log
  [ -f "$build_log" ] || { echo "FAILED: no build in $2 (package_build.sh makes it)" >&2; exit 1; }
else
  out=$work/out
  build_log=$work/build.log
  logged "$build_log" make -C "$source_dir" --no-print-directory deb DEB_BUILD="$work/build" \
    DEB_OUT="$out" JOBS=2 || exit 1
fi
check "the build with Debian's hardening flags warns of nothing" no_warnings_in "$build_log"
arch=$(dpkg --print-architecture)
packages=(quorble libquorble1 libquorble-dev python3-quorble)
declare -A deb
for package in "${packages[@]}"; do
  deb[$package]=$out/${package}_$version-1_$arch.deb
  if [ ! -f "${deb[$package]}" ]; then
    echo "FAILED: no ${deb[$package]}; built: $(ls "$out")" >&2
    exit 1
  fi
done

field() { dpkg-deb -f "${deb[$1]}" "$2"; }
# A control file of a package, such as its shlibs.
control_file() { dpkg-deb --ctrl-tarfile "${deb[$1]}" | tar -xO "./$2" 2>/dev/null; }
for package in "${packages[@]}"; do
  check "the package is $package $version-1, from the source quorble" \
    test "$(field "$package" Package) $(field "$package" Version) $(field "$package" Source)" = \
         "$package $version-1 quorble"
  check "$package's Maintainer field is a name and an address" \
    grep -Eq '^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+\.[^<>@ ]+>$' <<<"$(field "$package" Maintainer)"
done
sections=$(for package in "${packages[@]}"; do field "$package" Section; done)
check "the sections are text, libs, libdevel and python" \
  test "$(echo $sections)" = "text libs libdevel python"
check "quorble's Depends come from the libraries the programs use, and not libquorble1" \
  grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<<"$(field quorble Depends)"
check "quorble does not depend on libquorble1" \
  test -z "$(field quorble Depends | grep libquorble)"
check "libquorble1's Depends come from the libraries it uses" \
  grep -Eq '(^|, )libstdc\+\+6 \(>= [0-9.]+\)' <<<"$(field libquorble1 Depends)"
check "libquorble-dev depends on libquorble1 of its version" \
  test "$(field libquorble-dev Depends)" = "libquorble1 (= $version-1)"
python_version=$(python_of_build '"%d.%d" % sys.version_info[:2]')
next_python=${python_version%.*}.$((${python_version#*.} + 1))
python_depends="libquorble1 (>= $version-1), python3 (>= $python_version~), python3 (<< $next_python)"
depends_first() {  # depends_first PACKAGE DEPENDS: whether PACKAGE's Depends begin with these
  local depends
  depends=$(field "$1" Depends)
  [ "$depends" = "$2" ] || [ "${depends#"$2, "}" != "$depends" ] ||
    { echo "  $1 depends on $depends" >&2; return 1; }
}
check "python3-quorble depends on libquorble1 as its shlibs says, and on python3 $python_version" \
  depends_first python3-quorble "$python_depends"
check "and on the libraries the module uses" \
  grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<<"$(field python3-quorble Depends)"

# Each package's files: its share of the install's under /usr, and its own two documents.
listed() {  # listed PACKAGE
  dpkg-deb --fsys-tarfile "${deb[$1]}" | tar -t | sed 's|^\./||; /\/$/d; /^$/d' | LC_ALL=C sort
}
own_documents() {  # own_documents PACKAGE
  printf '%s\n' "usr/share/doc/$1/copyright" "usr/share/doc/$1/changelog.Debian.gz"
}
check "quorble holds the programs' files under /usr and its own two" \
  same_list "$( (program_files "$source_dir" usr; own_documents quorble) | LC_ALL=C sort)" \
  "$(listed quorble)"
check "libquorble1 holds the shared library and its own two" \
  same_list "$( (library_files usr; own_documents libquorble1) | LC_ALL=C sort)" \
  "$(listed libquorble1)"
check "libquorble-dev holds what a program is built with and its own two" \
  same_list "$( (development_files usr; own_documents libquorble-dev) | LC_ALL=C sort)" \
  "$(listed libquorble-dev)"
check "python3-quorble holds the module, its stub and its own two" \
  same_list "$( (python_files usr; own_documents python3-quorble) | LC_ALL=C sort)" \
  "$(listed python3-quorble)"

root=$work/root
for package in "${packages[@]}"; do dpkg-deb -x "${deb[$package]}" "$root"; done
lib=$root/$(library_dir usr)
unstripped=""
python_module=$root/$(python_files usr | grep '\.so$')
for file in "$root"/usr/bin/* "$lib/libquorble.so.$version" "$python_module"; do
  # The whole listing first: grep -q stops reading at the first match, and the writer then dies
  # of SIGPIPE, which pipefail would take for the pipeline's failure.
  if grep -Eq '\.(symtab|debug_info|comment)\b' <<<"$(readelf -S "$file")"; then
    unstripped+=" ${file##*/}"
  fi
done
check "the programs, the library and the module are stripped, of the compilers' notes too \
(not:$unstripped)" \
  test -z "$unstripped"
check "the static library has no debugging sections" \
  test -z "$(readelf -S "$lib/libquorble.a" | grep -E '\.debug_')"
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
for package in "${packages[@]}"; do
  check "$package's copyright file is in the machine-readable format" \
    grep -q '^Format: .*copyright-format/1.0/' "$root/usr/share/doc/$package/copyright"
  check "$package's copyright file names the license of every file" \
    grep -q '^Files: \*$' "$root/usr/share/doc/$package/copyright"
  gzip -dc "$root/usr/share/doc/$package/changelog.Debian.gz" >"$work/changelog"
  check "$package's changelog.Debian.gz is a changelog of this version" \
    test "$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1)" = "$version-1"
done
check "the editor files are the tree's, Neovim's linked to Vim's" \
  editor_files_in_place "$source_dir" "$root" usr
check "the README is the users' part of README.md" \
  users_readme "$source_dir" "$root/usr/share/doc/quorble/README.md"
check "the upstream changelog is NEWS, the version's changes first" \
  news_installed "$source_dir" "$root/usr/share/doc/quorble/changelog.gz"

# libquorble1's control files: what dpkg needs to know of a shared library.
check "libquorble1's shlibs names the library for libquorble1 of this version" \
  test "$(control_file libquorble1 shlibs)" = "libquorble 1 libquorble1 (>= $version-1)"
exported=$(nm -D --defined-only "$lib/libquorble.so.$version" |
           awk -v version="$version" '{ print " " $3 "@Base " version }' | LC_ALL=C sort)
check "its symbols name every function the library exports, from $version" \
  same_list "$(printf '%s\n' 'libquorble.so.1 libquorble1 #MINVER#' \
                 '* Build-Depends-Package: libquorble-dev'; echo "$exported")" \
  "$(control_file libquorble1 symbols)"
check "its triggers have ldconfig run" \
  test "$(control_file libquorble1 triggers)" = "activate-noawait ldconfig"

# Every program is built with the C library's checking functions: each imports at least one of
# them (__memcpy_chk, say). lintian's hardening-no-fortify-functions, which it gives quorble and
# quorble-print, is not looked at: lintian counts no __memcpy_chk as a checking function, and the
# only calls it would count (read and poll) have sizes the compiler proves, or reads into a buffer
# whose size it cannot know, so none of them is left unchecked that could be checked.
unchecked=""
for program in "$root"/usr/bin/*; do
  grep -Eq ' __[a-z0-9_]+_chk(@|$)' <<<"$(nm -D --undefined-only "$program")" ||
    unchecked+=" ${program##*/}"
done
check "every program calls the C library's checking functions (not:$unchecked)" test -z "$unchecked"

# No hint of lintian matches the extended regular expression (the hints are shown when one does).
no_lintian_hint() {  # no_lintian_hint REGEX
  ! grep -E "$1" "$work/lintian.log" >&2
}
if command -v lintian >/dev/null; then
  lintian --pedantic -I "${deb[@]}" >"$work/lintian.log" 2>&1
  lintian_status=$?
  check "lintian reads the packages and reports no error" test "$lintian_status" -eq 0
  # CPack writes a postinst and a postrm that run ldconfig for a package with a shared library,
  # where Debian wants the trigger; libquorble1 brings its own, empty, in their place, which
  # lintian notes.
  check "lintian reports no warning but libquorble1's empty postinst and postrm" \
    same_list "" "$(grep -E '^[EW]: ' "$work/lintian.log" |
                    grep -vxE 'W: libquorble1: maintainer-script-empty \[post(inst|rm)\]')"
  check "lintian finds no needless section in the programs or the library" \
    no_lintian_hint 'binary-has-unneeded-section'
else
  echo "lintian is not installed: the packages' lint is left out"
fi

# Installed and removed for real, one such test on the machine at a time, retrying while another
# program holds dpkg's lock.
dpkg_retrying() {  # dpkg_retrying DPKG_ARGUMENT...
  local tries=0 log
  log=$(mktemp)
  until dpkg "$@" >"$log" 2>&1; do
    if ! grep -q 'lock' "$log" || [ $((tries += 1)) -ge 60 ]; then
      cat "$log" >&2
      rm -f "$log"
      return 1
    fi
    sleep 2
  done
  rm -f "$log"
}
installed_already=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
                    grep ' installed$')
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the packages are not installed with dpkg -i"
elif [ -n "$installed_already" ]; then
  echo "already installed, and so not installed again nor removed here: $installed_already"
else
  exec 9>/tmp/quorble-package-test.lock
  flock 9
  installed_here=yes
  check "dpkg -i installs the four packages" \
    dpkg_retrying -i "${deb[quorble]}" "${deb[libquorble1]}" "${deb[libquorble-dev]}" \
    "${deb[python3-quorble]}"
  check "the ldconfig trigger put libquorble.so.1 in the loader's cache" \
    grep -q 'libquorble\.so\.1 ' <<<"$(ldconfig -p)"
  gzip -dc /usr/share/man/man3/quorble.3.gz | awk '
    /^\.SH / { examples = $2 == "EXAMPLES" }
    examples && /^\.EX/ { n++; next }
    examples && /^\.EE/ { if (n == 1) exit; next }
    examples && n == 1 { print }' |
    sed 's/\\(aq/'"'"'/g; s/\\-/-/g; s/\\&//g; s/\\e/\\/g' >"$work/texts.c"
  check "the first example of quorble(3) builds against the packages with pkg-config" \
    quietly cc -std=c99 -Wall -Wextra -Werror -o "$work/texts" "$work/texts.c" \
    $(pkg-config --cflags --libs quorble)
  check "and writes what quorble-print writes" \
    cmp -s <("$work/texts" /usr/share/quorble/examples/poem.txt abc 5) \
    <(quorble-print -n 5 -s abc /usr/share/quorble/examples/poem.txt)
  # Debian's python3 finds the module without PYTHONPATH, and its texts are the programs'.
  check "/usr/bin/python3 imports quorble, of version $version" \
    test "$(cd / && /usr/bin/python3 -c 'import quorble; print(quorble.__version__)')" = "$version"
  check "and writes quorble-print's texts with it" \
    cmp -s <(cd / && PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 \
               "$source_dir/tests/python/print_texts.py" /usr/share/quorble/examples/poem.txt abc 20) \
    <(quorble-print -n 20 -s abc /usr/share/quorble/examples/poem.txt)
  check "dpkg -r removes the four packages" \
    dpkg_retrying -r python3-quorble libquorble-dev libquorble1 quorble
  left=""
  for package in "${packages[@]}"; do
    for file in $(listed "$package"); do
      [ -e "/$file" ] || [ -L "/$file" ] && left+=" /$file"
    done
  done
  check "and leaves none of their files (left:$left)" test -z "$left"
  check "nor libquorble.so.1 in the loader's cache" \
    test -z "$(ldconfig -p | grep 'libquorble\.so\.1 ')"
  # libquorble1 stays known to dpkg after -r, for its postrm to be run at a purge.
  check "dpkg -P forgets the four" dpkg_retrying -P python3-quorble libquorble-dev libquorble1 quorble
  installed_here=no
  check "so that dpkg knows none of them" \
    test -z "$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null |
               grep -v ' un *$')"
  flock -u 9
fi

finish
