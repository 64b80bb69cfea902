// Memory stays flat: a million texts through one stream, many grammars and streams freed, and
// many never freed, which the FinalizationRegistry gives back once they are collected. The
// module's memory only ever grows, so a leak shows in the process's resident size.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import {describe, test} from 'node:test';
import v8 from 'node:v8';
import vm from 'node:vm';

import {quorble, sourceDir} from './support.mjs';

const {Grammar} = quorble;
v8.setFlagsFromString('--expose-gc');
const collectGarbage = vm.runInNewContext('gc');
const story = readFileSync(join(sourceDir, 'bench/story-41.txt'));
const MiB = 2 ** 20;

// The resident size once the garbage is collected and the finalizers have run.
async function settledSize() {
  for (let i = 0; i < 2; ++i) {
    collectGarbage();
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  return process.memoryUsage().rss;
}

describe('memory', () => {
  test('a million texts through one stream', async () => {
    const grammar = Grammar.fromBytes(story);
    const stream = grammar.stream({seed: 'abc'});
    let length = 0;
    for (let i = 0; i < 100_000; ++i) length += stream.next().length;
    const before = await settledSize();
    for (let i = 100_000; i < 1_000_000; ++i) length += stream.next().length;
    const grown = (await settledSize()) - before;
    // 900,000 texts: even 10 bytes kept of each would be more.
    assert.ok(grown < 8 * MiB, `grew by ${(grown / MiB).toFixed(1)} MiB`);
    assert.ok(length > 1_000_000);
    stream.free();
    grammar.free();
  });

  // A grammar of story-41 takes tens of KiB of the module's memory: thousands of them kept would
  // be hundreds of MiB.
  for (const freed of [true, false]) {
    test(`grammars and streams ${freed ? 'freed' : 'left to the collector'}`, async () => {
      const make = async (count) => {
        for (let i = 1; i <= count; ++i) {
          const grammar = Grammar.fromBytes(story);
          const stream = grammar.stream({passes: true});
          stream.next();
          if (freed) {
            stream.free();
            grammar.free();
          } else if (i % 250 === 0) {
            await settledSize();
          }
        }
      };
      await make(1000);
      const before = await settledSize();
      await make(4000);
      const grown = (await settledSize()) - before;
      assert.ok(grown < 24 * MiB, `grew by ${(grown / MiB).toFixed(1)} MiB`);
    });
  }
});
