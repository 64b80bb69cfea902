#!/usr/bin/env bash
# The npm package as a user gets it: PACKAGE (the folder make wasm writes) packed with npm pack,
# the tarball installed with npm into a scratch project, offline, and a script there that imports
# "quorble" writes the first texts of every example for three seeds, compared byte for byte with
# what QUORBLE_PRINT writes; the tarball holds the package's files and no other, and the module's
# version is the programs'.
# Usage: package_test.sh PACKAGE QUORBLE_PRINT SOURCE_DIR
set -uo pipefail
package=$(cd "$1" && pwd)
print=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
source_dir=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# npm's cache in the scratch folder, so that nothing is left in the home folder.
npm_quietly() {
  npm --cache "$work/cache" --offline --no-audit --no-fund --loglevel=error "$@" >"$work/npm.log" 2>&1 ||
    { cat "$work/npm.log" >&2; return 1; }
}

mkdir "$work/pack" "$work/project"
(cd "$work/pack" && npm_quietly pack "$package") || { fail "npm pack"; exit 1; }
tarball=$(ls "$work"/pack/quorble-*.tgz)
expected_files=$(printf 'package/%s\n' LICENSE README.md package.json quorble.d.ts quorble.mjs \
                   quorble.wasm)
[ "$(tar -tzf "$tarball" | sort)" = "$expected_files" ] ||
  fail "the tarball holds $(tar -tzf "$tarball" | tr '\n' ' ')"

cd "$work/project" || exit 1
printf '{ "name": "scratch", "private": true, "type": "module" }\n' >package.json
npm_quietly install "$tarball" || { fail "npm install of the tarball"; exit 1; }
cat >texts.mjs <<'SCRIPT'
// node texts.mjs SOURCE SEED COUNT: the texts as quorble-print -s SEED -n COUNT SOURCE writes them.
import { readFileSync } from "node:fs";
import { Grammar } from "quorble";

const [source, seed, count] = process.argv.slice(2);
const grammar = Grammar.fromBytes(readFileSync(source));
for (const text of grammar.stream({ seed, n: Number(count), bytes: true })) {
  process.stdout.write(text);
  process.stdout.write("\n");
}
SCRIPT
# The module's version is the programs'; the package's is that as npm writes versions.
version=$("$print" --version | head -n 1)
version=${version#quorble-print }
shown=$(node --input-type=module -e '
  import { createRequire } from "node:module";
  import { version } from "quorble";
  console.log(version, createRequire(import.meta.url)("quorble/package.json").version);' 2>&1)
[ "$shown" = "$version $version.0" ] ||
  fail "the installed package says its version is '$shown' where quorble-print says $version"

for example in "$source_dir"/examples/*.txt; do
  for seed in abc "héllo" ""; do
    node texts.mjs "$example" "$seed" 40 >"$work/js.out" || fail "texts.mjs $example '$seed'"
    "$print" -s "$seed" -n 40 "$example" >"$work/print.out"
    cmp -s "$work/js.out" "$work/print.out" ||
      fail "the installed package's texts of $(basename "$example") for '$seed' are not quorble-print's"
  done
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "the installed package writes quorble-print's texts for every example"
