#!/usr/bin/env bash
# libquorble as a user's C program meets it: installed from BUILD below a scratch DESTDIR, a C99
# program (c_client.c) built with the flags pkg-config gives for that tree, once against the
# shared library and once statically (pkg-config --static), and what it writes compared byte for
# byte with what the installed programs write: the first 20 texts of every example for four words
# and two seed values, and their passes; every error of the reader, a missing file and a folder;
# quorble-check's table of findings (tests/check/findings), quick and cancelled checks aside.
# Besides: the header is C99 and C++ and declares only names that begin with quorble_ or
# QUORBLE_; the shared library exports exactly the functions of the header under its SONAME,
# the static one defines no other name; the programs do not use the library; and the example
# programs of quorble(3), cut out of the installed page, build and write what the programs write.
# Usage: QUORBLE_VERSION=VERSION api_test.sh SOURCE_DIR BUILD (BUILD: a test build, built)
set -uo pipefail
source_dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
. "$source_dir/tests/install/expected_files.sh"
version=${QUORBLE_VERSION:?QUORBLE_VERSION must be the version the build gives}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

root=$work/root
quietly env DESTDIR="$root" cmake --install "$build" || exit 1
pc=$(cd "$root" && find . -name quorble.pc -printf '%P\n')
if [ -z "$pc" ]; then
  echo "FAILED: the install has no quorble.pc" >&2
  exit 1
fi
libdir=$root/${pc%/pkgconfig/quorble.pc}
bindir=$(dirname "$(find "$root" -path "*/bin/quorble-print")")
include=$(dirname "$(find "$root" -name quorble.h)")
export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/${pc%/quorble.pc}
export LD_LIBRARY_PATH=$libdir
c99=(cc -std=c99 -Wall -Wextra -Werror)

# The header on its own.
check "quorble.h includes only <stddef.h> and <stdint.h>" \
  same_list "$(printf '%s\n' '#include <stddef.h>' '#include <stdint.h>')" \
  "$(grep '^[[:space:]]*#[[:space:]]*include' "$include/quorble.h")"
printf '#include <quorble.h>\nint main(void) { return QUORBLE_VERSION_MAJOR * 0; }\n' \
  >"$work/header.c"
check "quorble.h is C99" quietly "${c99[@]}" -pedantic -c -o "$work/header.o" "$work/header.c" \
  $(pkg-config --cflags quorble)
cp "$work/header.c" "$work/header.cpp"
check "quorble.h is C++" quietly c++ -std=c++11 -Wall -Wextra -Werror -pedantic -c \
  -o "$work/header.o" "$work/header.cpp" $(pkg-config --cflags quorble)
# The names the header declares at file scope: its text without comments or directives, the
# parameter lists and the members of its structs taken out; enum constants stay.
header_names() {
  gcc -fpreprocessed -dD -E -P -x c "$include/quorble.h" | grep -v '^[[:space:]]*#' | tr '\n' ' ' |
    sed -E ':a; s/\([^()]*\)//g; ta; s/struct ([A-Za-z_]+) *\{[^{}]*\}/struct \1/g' |
    grep -oE '[A-Za-z_][A-Za-z0-9_]*' | grep -vxE \
      'const|char|int|unsigned|long|void|volatile|size_t|uint32_t|uint64_t|typedef|struct|enum|'\
'extern|C' |
    sort -u
}
check "every name quorble.h declares begins with quorble_ or QUORBLE_" \
  same_list "" "$(header_names | grep -vE '^(quorble_|QUORBLE_)')"
check "and so does every macro it defines" \
  same_list "" "$(grep -oE '^[[:space:]]*#[[:space:]]*define[[:space:]]+[A-Za-z_0-9]+' \
                    "$include/quorble.h" | awk '{ print $NF }' | grep -vE '^QUORBLE_')"
check "quorble.h gives the version $version" \
  test "$(printf '#include <quorble.h>\nQUORBLE_VERSION_MAJOR.QUORBLE_VERSION_MINOR\n' |
          cpp -P $(pkg-config --cflags quorble) | tail -1 | tr -d ' ')" = "$version"

# The libraries.
functions=$(grep -oE '\bquorble_[a-z_]+\(' "$include/quorble.h" | tr -d '(' | sort -u)
shared=$libdir/libquorble.so.$version
check "libquorble.so is a link to libquorble.so.1, a link to libquorble.so.$version" \
  test "$(readlink "$libdir/libquorble.so")" = libquorble.so.1 -a \
       "$(readlink "$libdir/libquorble.so.1")" = "libquorble.so.$version" -a -f "$shared"
check "its SONAME is libquorble.so.1" \
  grep -q 'Library soname: \[libquorble.so.1\]$' <<<"$(readelf -d "$shared")"
check "it exports the functions of quorble.h and nothing else" \
  same_list "$functions" "$(nm -D --defined-only "$shared" | awk '{ print $3 }' | sort)"
check "libquorble.a defines the same names, and others only as weak copies of the C++ library's" \
  same_list "$functions" \
  "$(nm -g --defined-only "$libdir/libquorble.a" | awk 'NF == 3 && $2 !~ /^[VWu]$/ { print $3 }' |
     sort)"
for program in quorble quorble-print quorble-check; do
  check "$program does not use the library" \
    test -z "$(readelf -d "$bindir/$program" | grep -i quorble)"
done

# The C program, against either library.
quietly "${c99[@]}" -o "$work/client" "$source_dir/tests/library/c_client.c" \
  $(pkg-config --cflags --libs quorble) || exit 1
quietly "${c99[@]}" -static -o "$work/client-static" "$source_dir/tests/library/c_client.c" \
  $(pkg-config --cflags --static --libs quorble) || exit 1
check "the program built with pkg-config --libs uses libquorble.so.1" \
  grep -q 'Shared library: \[libquorble.so.1\]' <<<"$(readelf -d "$work/client")"
check "the one built with pkg-config --static no shared library at all" \
  test -z "$(readelf -d "$work/client-static" | grep NEEDED)"

# Whether PROGRAM ARGS writes what the command COMMAND writes, byte for byte; said when not.
same_output() {  # same_output PROGRAM "ARGS" "COMMAND" (ARGS and COMMAND as the shell reads them)
  if ! cmp -s <(eval "\"$1\" $2" </dev/null) <(eval "$3" </dev/null); then
    echo "  ${1##*/} $2 writes other bytes than $3" >&2
    return 1
  fi
}
print=$bindir/quorble-print
for client in client client-static; do
  for example in "$source_dir"/examples/*.txt; do
    differ=""
    for seed in "word abc" "word xyz" "word café" "word ''" "value 0" "value 65535" \
                "wide-word abc" "wide-word ''" "wide-value 18446744073709551615"; do
      case ${seed% *} in
        word) option=-s ;;
        value) option=--seed-value ;;
        wide-word) option="--wide -s" ;;
        wide-value) option="--wide --seed-value" ;;
      esac
      same_output "$work/$client" "texts '$example' $seed 20" \
        "'$print' -n 20 $option ${seed#* } '$example'" || differ+=" $seed;"
      same_output "$work/$client" "texts '$example' $seed 20 passes" \
        "'$print' --passes -n 20 $option ${seed#* } '$example'" || differ+=" $seed passes;"
      # Seeking: on, back to the start, and far on.
      for start in 3 0 70000; do
        same_output "$work/$client" "texts '$example' $seed 5 from 9 from $start" \
          "'$print' -n 5 --start $start $option ${seed#* } '$example'" ||
          differ+=" $seed from $start;"
      done
    done
    check "$client: the texts and passes of ${example##*/} are quorble-print's (not:$differ)" \
      test -z "$differ"
  done
done

# The reader's errors. Each source, the kind the library gives it, and the programs' words.
many_templates=$(for i in $(seq 0 256); do echo "t$i: {x};"; done)
many_alternatives="a: {x}$(printf '|{}%.0s' $(seq 32767));"
error_case() {  # error_case NAME KIND BYTES
  printf '%s' "$3" >"$work/$1.txt"
  echo "$1 $2"
}
{
  error_case syntax syntax $'a: {x};\n\nnoun {fox};\n'
  error_case end unexpected-end $'a: {x};\nb: {y}\n\n\n'
  error_case comment unterminated-comment $'a: {x};\n/* open\n\n'
  error_case templates too-many-templates "$many_templates"
  error_case long too-long $'a: {x};\n'"$(printf 'n%.0s' $(seq 4096))"$': {y};\n'
  error_case alternatives too-many-alternatives "$many_alternatives"
  error_case empty no-templates ""
  error_case remark no-templates $'/* nothing yet */\n'
} >"$work/cases"
mkdir "$work/folder"
printf '%s\n' "missing open" "folder open" >>"$work/cases"
while read -r name kind; do
  source=$work/$name.txt
  [ "$name" = folder ] && source=$work/folder
  expected=$("$print" "$source" 2>&1 >/dev/null </dev/null)
  for how in error error-bytes; do
    [ "$how" = error-bytes ] && [ "$kind" = open ] && continue
    got_kind=$("$work/client" "$how" "$source" 2>"$work/message" </dev/null)
    check "$how $name: kind $kind, and quorble-print's line and message" \
      test "${got_kind% *} $(cat "$work/message")" = "$kind $expected"
  done
done <"$work/cases"
printf 'start ;\nn: {x};\n' >"$work/no-start.txt"
"$work/client" texts "$work/no-start.txt" word abc 1 >"$work/out" 2>"$work/err"
check "a first template without alternatives gives no text, where quorble says No templates!" \
  test "$?:$(cat "$work/out"):$(cat "$work/err")" = "1::No templates!"

# quorble-check's table of findings: the same lines, with carriage returns too; quick, the same
# but for the joins (and a template that only a join brings in is then unused).
for source in "$source_dir"/tests/check/findings/*.txt; do
  name=${source##*/}
  expected=${source%.txt}.expected
  check "$name: the findings of quorble-check" \
    cmp -s <("$work/client" check g.txt "$source") "$expected"
  check "$name with carriage returns: the same" \
    cmp -s <("$work/client" check g.txt "$source" crlf) "$expected"
  "$work/client" check g.txt "$source" quick >"$work/quick"
  if grep -q '\[join\]' "$expected"; then
    check "$name, quick: no join, and every other finding" \
      test -z "$(grep '\[join\]' "$work/quick"; grep -vF '[join]' "$expected" |
                 grep -vxFf "$work/quick")"
  else
    check "$name, quick: the findings of quorble-check" cmp -s "$work/quick" "$expected"
  fi
done

# The examples of quorble(3): each program of its EXAMPLES, as the installed page shows it.
page=$(find "$root" -name quorble.3.gz)
gzip -dc "$page" | awk '
  /^\.SH / { examples = $2 == "EXAMPLES" }
  examples && /^\.EX/ { n++; file = dir "/example" n ".c"; next }
  examples && /^\.EE/ { file = ""; next }
  file != "" { print > file }' dir="$work"
for example in "$work"/example*.c; do
  sed -i 's/\\(aq/'"'"'/g; s/\\-/-/g; s/\\&//g; s/\\e/\\/g' "$example"
  check "${example##*/} of quorble(3) builds as C99 with pkg-config's flags" \
    quietly "${c99[@]}" -o "${example%.c}" "$example" $(pkg-config --cflags --libs quorble)
done
check "quorble(3) has its two examples" test -x "$work/example1" -a -x "$work/example2"
for example in "$source_dir"/examples/*.txt; do
  check "its texts.c writes the texts quorble-print writes for ${example##*/}" \
    same_output "$work/example1" "'$example' abc 5" "'$print' -n 5 -s abc '$example'"
done
"$work/example1" "$work/syntax.txt" abc 5 >"$work/out" 2>"$work/err"
check "and for a source with an error, its line" \
  test "$?:$(cat "$work/out"):$(cat "$work/err")" = "1::$work/syntax.txt:3: syntax error"
for name in a-name-mistyped a-noun-and-its-plural syntax-error a-cycle-with-a-way-out; do
  source=$source_dir/tests/check/findings/$name.txt
  "$work/example2" <"$source" >"$work/mine"
  mine=$?
  "$bindir/quorble-check" - <"$source" >"$work/theirs"
  theirs=$?
  check "its check.c reports what quorble-check - reports for $name, with its status" \
    test "$mine $(od -An -c "$work/mine")" = "$theirs $(od -An -c "$work/theirs")"
done

finish
