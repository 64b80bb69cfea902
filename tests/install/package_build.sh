#!/usr/bin/env bash
# The one Release build the package test and the install test share: make deb, as a user runs it
# (Debian's hardening flags, the prefix /usr, from an empty folder), into FOLDER/build, its packages
# into FOLDER/out and its output into FOLDER/build.log. The package test packs nothing of its own
# then, and the install test installs from FOLDER/build, so that the project is compiled in Release
# once rather than twice. FOLDER is made anew.
# Usage: package_build.sh SOURCE_DIR FOLDER
set -uo pipefail
source_dir=$(cd "$1" && pwd)
folder=$2
unset MAKEFLAGS MFLAGS MAKELEVEL
rm -rf "$folder"
mkdir -p "$folder" || exit 1
if ! make -C "$source_dir" --no-print-directory deb DEB_BUILD="$folder/build" \
       DEB_OUT="$folder/out" JOBS=2 >"$folder/build.log" 2>&1; then
  cat "$folder/build.log" >&2
  echo "FAILED: make deb" >&2
  exit 1
fi
echo "make deb built $(cd "$folder/out" && echo *.deb)"
