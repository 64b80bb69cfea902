// What the JavaScript module's tests share: the module under test, the native programs they
// compare it with, and the tree's sources. The wasm tree's ctest sets the environment; by hand:
//   QUORBLE_MODULE=build-wasm/package/quorble.mjs QUORBLE_PRINT=build-test/quorble-print \
//     QUORBLE_SOURCE_DIR=. node --test tests/js/
import {spawnSync} from 'node:child_process';
import {mkdtempSync, readdirSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {pathToFileURL} from 'node:url';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} must be set (see tests/js/support.mjs)`);
  return value;
}

export const quorble = await import(pathToFileURL(resolve(required('QUORBLE_MODULE'))).href);
export const sourceDir = resolve(required('QUORBLE_SOURCE_DIR'));
const printProgram = resolve(required('QUORBLE_PRINT'));

export const examples = readdirSync(join(sourceDir, 'examples'))
                            .filter((name) => name.endsWith('.txt'))
                            .sort()
                            .map((name) => join(sourceDir, 'examples', name));

// quorble-print ARGS...: its status, standard output (bytes) and standard error (text).
export function runPrint(args) {
  const run =
      spawnSync(printProgram, args, {env: {...process.env, LC_ALL: 'C.UTF-8'}, maxBuffer: 2 ** 30});
  if (run.error) throw run.error;
  return {status: run.status, stdout: run.stdout, stderr: run.stderr.toString()};
}

// What quorble-print -0 ARGS... writes, as its entries (Buffers); it must succeed.
export function printEntries(args) {
  const {status, stdout, stderr} = runPrint(['-0', ...args]);
  if (status !== 0) throw new Error(`quorble-print ${args.join(' ')}: status ${status}: ${stderr}`);
  const entries = [];
  let start = 0;
  for (let end = stdout.indexOf(0); end !== -1; end = stdout.indexOf(0, start)) {
    entries.push(stdout.subarray(start, end));
    start = end + 1;
  }
  return entries;
}

// Runs use(path) with source (a string or bytes) in a file of its own, removed afterwards.
export function withSourceFile(source, use) {
  const folder = mkdtempSync(join(tmpdir(), 'quorble-js-'));
  try {
    const path = join(folder, 'g.txt');
    writeFileSync(path, source);
    return use(path);
  } finally {
    rmSync(folder, {recursive: true, force: true});
  }
}

export const FOX = 's: {I saw $n.};\nn: {a fox} | {an owl};\n';
