// node bench/js_bench.mjs MODULE SOURCE COUNT [QUORBLE-PRINT]
//
// Texts per second of the JavaScript module (MODULE: the quorble.mjs that make wasm builds, in
// build-wasm/package) over SOURCE, COUNT texts from the seed word "abc", each run timed as a
// whole: next() of a stream giving strings, then Uint8Arrays; and, given the path of a native
// quorble-print, that program writing the same COUNT texts to /dev/null, with the module's share
// of its rate. The best of three runs each. Figures only; nothing here fails on a slow machine.
//
//   node bench/js_bench.mjs build-wasm/package/quorble.mjs /work/shared/bench/story-41.txt \
//     1000000 build-test/quorble-print
import {spawnSync} from 'node:child_process';
import {readFileSync} from 'node:fs';
import {resolve} from 'node:path';
import {pathToFileURL} from 'node:url';

const [modulePath, source, countText, printProgram] = process.argv.slice(2);
const count = Number(countText);
if (!modulePath || !source || !Number.isSafeInteger(count) || count < 1) {
  console.error('usage: node bench/js_bench.mjs MODULE SOURCE COUNT [QUORBLE-PRINT]');
  process.exit(2);
}
const {Grammar} = await import(pathToFileURL(resolve(modulePath)).href);
const RUNS = 3;
const SEED = 'abc';

// The best rate of RUNS runs of run(), which makes count texts.
function bestRate(run) {
  let best = 0;
  for (let i = 0; i < RUNS; ++i) {
    const start = process.hrtime.bigint();
    run();
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    best = Math.max(best, count / seconds);
  }
  return best;
}

const grammar = Grammar.fromBytes(readFileSync(source));
const streamed = (bytes) => () => {
  const stream = grammar.stream({seed: SEED, bytes});
  let length = 0;
  for (let i = 0; i < count; ++i) length += stream.next().length;
  stream.free();
  return length;
};

const show = (what, rate) => console.log(`${what.padEnd(32)} ${Math.round(rate)} texts/s`);
const strings = bestRate(streamed(false));
show('module, strings', strings);
show('module, bytes (Uint8Array)', bestRate(streamed(true)));
if (printProgram) {
  const native = bestRate(() => {
    const run = spawnSync(printProgram, ['-s', SEED, '-n', String(count), source], {
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    if (run.status !== 0) throw new Error(`${printProgram} ended with status ${run.status}`);
  });
  show('native quorble-print', native);
  console.log(`module (strings) / native: ${(strings / native).toFixed(2)}`);
}
grammar.free();
