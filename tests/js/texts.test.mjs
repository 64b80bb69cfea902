// The texts of the JavaScript module against quorble-print's: every example for words and
// values, the passes, every text (--all), the exact bytes and their decoding, and the seeds.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {describe, test} from 'node:test';

import {examples, FOX, printEntries, quorble, runPrint, withSourceFile} from './support.mjs';

const {Grammar} = quorble;
const COUNT = 30;
// quorble-print's seed option for each: the words as UTF-8, as the module takes a string.
const SEEDS = [
  [{seed: 'abc'}, ['-s', 'abc']],
  [{seed: 'héllo wörld'}, ['-s', 'héllo wörld']],
  [{seed: ''}, ['-s', '']],
  [{seedValue: 0}, ['--seed-value', '0']],
  [{seedValue: 65535}, ['--seed-value', '65535']],
];

describe('texts equal quorble-print\'s', () => {
  for (const path of examples) {
    test(path.replace(/.*\//, ''), () => {
      const grammar = Grammar.fromBytes(readFileSync(path));
      try {
        for (const [seed, printSeed] of SEEDS) {
          const what = JSON.stringify(seed);
          const expected = printEntries([...printSeed, '-n', String(COUNT), path]);
          const bytes = grammar.texts({...seed, n: COUNT, bytes: true});
          assert.deepEqual(bytes.map((text) => Buffer.from(text)), expected, what);
          assert.ok(bytes.every((text) => text instanceof Uint8Array));
          const decoder = new TextDecoder();
          assert.deepEqual(
              grammar.texts({...seed, n: COUNT}),
              expected.map((text) => decoder.decode(text)),
              what,
          );
          // --passes: each text's entries, then an empty one.
          const passes = grammar.texts({...seed, n: 5, passes: true, bytes: true});
          assert.deepEqual(
              passes.flatMap((entries) => [...entries.map((e) => Buffer.from(e)), Buffer.alloc(0)]),
              printEntries([...printSeed, '-n', '5', '--passes', path]),
              what,
          );
        }
      } finally {
        grammar.free();
      }
    });
  }
});

describe('bytes and their decoding', () => {
  // Not UTF-8: a lone 0xff, a sequence cut short, an encoded surrogate.
  const alternative = Buffer.from([
    0x61,
    0xff,
    0x62,
    0xe2,
    0x82,
    0x63,
    0xed,
    0xa0,
    0x80,
    0x64,
    0xc3,
    0xa9,
  ]);
  const source = Buffer.concat([Buffer.from('x: {'), alternative, Buffer.from('};')]);

  test('bytes: true gives the exact bytes, quorble-print\'s', () => {
    const grammar = Grammar.fromBytes(source);
    const [text] = grammar.texts({seed: 'abc', bytes: true});
    assert.deepEqual(Buffer.from(text), alternative);
    withSourceFile(
        source,
        (path) => assert.deepEqual([Buffer.from(text)], printEntries(['-s', 'abc', path])),
    );
    grammar.free();
  });

  test('strings have a U+FFFD for each ill-formed subsequence', () => {
    const grammar = Grammar.fromBytes(source);
    assert.deepEqual(grammar.texts({seedValue: 1}), ['a\uFFFDb\uFFFDc\uFFFD\uFFFD\uFFFDdé']);
    assert.deepEqual(grammar.texts({seedValue: 1, passes: true}), [
      ['a\uFFFDb\uFFFDc\uFFFD\uFFFD\uFFFDdé'],
    ]);
    grammar.free();
  });

  test('a source given as a string is taken as UTF-8', () => {
    const grammar = Grammar.fromString('s: {grüße, $n};\nn: {née};');
    assert.deepEqual(Buffer.from(grammar.texts({bytes: true})[0]), Buffer.from('grüße, née'));
    grammar.free();
  });
});

describe('seeds', () => {
  test('a word\'s bytes give the seed: a string as UTF-8, a Uint8Array as it is', () => {
    const grammar = Grammar.fromString(FOX);
    const word = new Uint8Array([0xff, 0xff, 0x01, 0x00]);
    assert.deepEqual(grammar.texts({seed: word, n: 20}), grammar.texts({seedValue: 511, n: 20}));
    assert.deepEqual(
        grammar.texts({seed: 'é', n: 20}),
        grammar.texts({seed: new Uint8Array([0xc3, 0xa9]), n: 20}),
    );
    grammar.free();
  });

  test('without a seed, each stream draws a random one', () => {
    const alternatives = Array.from({length: 1000}, (_, i) => `{${i}}`).join(' | ');
    const grammar = Grammar.fromString(`s: ${alternatives};`);
    const firsts = new Set(Array.from({length: 20}, () => grammar.texts()[0]));
    assert.ok(firsts.size > 1, `20 random seeds all began with ${[...firsts]}`);
    const stream = grammar.stream();
    assert.equal(typeof stream.next(), 'string');
    stream.free();
    grammar.free();
  });
});

describe('all() gives what quorble-print --all --counts writes', () => {
  for (const path of examples) {
    test(path.replace(/.*\//, ''), () => {
      const grammar = Grammar.fromBytes(readFileSync(path));
      const all = grammar.all({bytes: true});
      // Each entry: the count, a tab, the text, and the zero byte -0 ends it with.
      const made = Buffer.concat(
          all.flatMap(({text, count}) => [Buffer.from(`${count}\t`), text, Buffer.alloc(1)]));
      const {stdout} = runPrint(['-0', '--all', '--counts', path]);
      if (!made.equals(stdout)) assert.equal(made.toString('latin1'), stdout.toString('latin1'));
      assert.equal(all.reduce((sum, {count}) => sum + count, 0), 65536);
      // The state is the lowest that gives the text (a seed value below 65535 starts there), so
      // the one before it gives another.
      const states = all.map(({state}) => state);
      assert.deepEqual(states, [...states].sort((a, b) => a - b));
      for (const {text, state} of all.filter(({state}) => state < 65535).slice(0, 50)) {
        const [first] = grammar.texts({seedValue: state, bytes: true});
        assert.deepEqual(first, text, `state ${state}`);
        if (state > 0) {
          const [before] = grammar.texts({seedValue: state - 1, bytes: true});
          assert.notDeepEqual(before, text, `state ${state - 1}`);
        }
      }
      grammar.free();
    });
  }
  test('texts are strings unless bytes: true', () => {
    const grammar = Grammar.fromBytes(Buffer.from('s: {\xff$n};\nn: {a} | {\xc3\xa9};', 'latin1'));
    const decoder = new TextDecoder();
    assert.deepEqual(
        grammar.all(),
        grammar.all({bytes: true}).map((t) => ({...t, text: decoder.decode(t.text)})));
    assert.deepEqual(grammar.all().map(({text}) => text), ['\ufffda', '\ufffdé']);
    grammar.free();
  });

  test('a first template without alternatives gives empty-start', () => {
    const grammar = Grammar.fromString('start:;\nn: {x};');
    assert.throws(() => grammar.all(), (error) => error.kind === 'empty-start');
    grammar.free();
  });
});
