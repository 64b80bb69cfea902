// The wide generator (wide: true) against quorble-print --wide: every example for words and
// values, --start, the passes, random words, values and positions; seedValue and start as
// Numbers and BigInts; a random 64-bit seed; and start on the 16-bit generator.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import {describe, test} from 'node:test';

import {examples, FOX, printEntries, quorble, sourceDir, withSourceFile} from './support.mjs';

const {Grammar} = quorble;
const COUNT = 20;
const TOP = 2n ** 64n - 1n;
// The last start quorble-print and the module take.
const LAST_START = 2n ** 63n - 1n;
// Module options and quorble-print's for each: words (one longer than the 255 bytes the 16-bit
// seed keeps, whose last byte must count), values beyond 16 bits up to the largest, and starts
// as Numbers and BigInts.
const LONG_WORD = `${'x'.repeat(255)}y`;
const SEEDS = [
  [{seed: 'abc'}, ['-s', 'abc']],
  [{seed: 'café'}, ['-s', 'café']],
  [{seed: ''}, ['-s', '']],
  [{seed: LONG_WORD, start: 3}, ['-s', LONG_WORD, '--start', '3']],
  [{seedValue: 0}, ['--seed-value', '0']],
  [{seedValue: 65536, start: 1000}, ['--seed-value', '65536', '--start', '1000']],
  [{seedValue: Number.MAX_SAFE_INTEGER}, ['--seed-value', String(Number.MAX_SAFE_INTEGER)]],
  [
    {seedValue: TOP, start: LAST_START},
    ['--seed-value', String(TOP), '--start', String(LAST_START)]
  ],
  [{seed: 'abc', start: 2n ** 62n}, ['-s', 'abc', '--start', String(2n ** 62n)]],
];
const show = (options) => JSON.stringify(options, (_, v) => (typeof v === 'bigint' ? `${v}n` : v));

describe('wide texts equal quorble-print --wide\'s', () => {
  for (const path of examples) {
    test(path.replace(/.*\//, ''), () => {
      const grammar = Grammar.fromBytes(readFileSync(path));
      try {
        for (const [options, printOptions] of SEEDS) {
          const what = show(options);
          const expected = printEntries(['--wide', ...printOptions, '-n', String(COUNT), path]);
          const made = grammar.texts({...options, wide: true, n: COUNT, bytes: true});
          assert.deepEqual(made.map((text) => Buffer.from(text)), expected, what);
          const passes = grammar.texts({...options, wide: true, n: 3, passes: true, bytes: true});
          assert.deepEqual(
              passes.flatMap((entries) => [...entries.map((e) => Buffer.from(e)), Buffer.alloc(0)]),
              printEntries(['--wide', ...printOptions, '-n', '3', '--passes', path]),
              what,
          );
        }
        // A stream gives what texts() gives, and the 16-bit texts stay apart.
        const stream = grammar.stream({seed: 'abc', wide: true, start: 1000});
        assert.deepEqual(
            Array.from({length: COUNT}, () => stream.next()),
            grammar.texts({seed: 'abc', wide: true, start: 1000, n: COUNT}));
        stream.free();
      } finally {
        grammar.free();
      }
    });
  }

  test('the fixed texts of the definition', () => {
    const grammar = Grammar.fromString('s: {$n $n $n}; n: {a} | {b} | {c};');
    assert.deepEqual(grammar.texts({seed: 'abc', wide: true, n: 3}), ['b a b', 'b b b', 'b b b']);
    grammar.free();
  });

  test('random words, values and starts', () => {
    // A fixed sequence (xorshift64), so that a failure comes again.
    let state = 0x2545f4914f6cdd1dn;
    const next64 = () => {
      state ^= (state << 13n) & TOP;
      state ^= state >> 7n;
      state ^= (state << 17n) & TOP;
      return state;
    };
    const letters = 'aé z中\t😀Q';
    const story = readFileSync(join(sourceDir, 'bench/story-41.txt'));
    const grammar = Grammar.fromBytes(story);
    withSourceFile(story, (path) => {
      for (let i = 0; i < 12; ++i) {
        const value = next64();
        const start = i % 3 === 0 ? next64() >> 1n : next64() % 100000n;
        const chars = Array.from({length: Number(value % 12n)}, (_, k) => {
          return [...letters][Number((value >> BigInt(4 * k)) % 8n)];
        });
        const [options, printOptions] = i % 2 === 0 ?
            [{seedValue: value}, ['--seed-value', String(value)]] :
            [{seed: chars.join('')}, ['-s', chars.join('')]];
        const what = show({...options, start});
        assert.deepEqual(
            grammar.texts({...options, start, wide: true, n: 5, bytes: true})
                .map((text) => Buffer.from(text)),
            printEntries(['--wide', ...printOptions, '--start', String(start), '-n', '5', path]),
            what);
      }
    });
    grammar.free();
  });
});

describe('seedValue and start as Numbers and BigInts', () => {
  test('a safe integer and its BigInt give the same texts', () => {
    const grammar = Grammar.fromString(FOX);
    for (const wide of [false, true]) {
      for (const [value, start] of [[0, 0], [12345, 1000], [65535, Number.MAX_SAFE_INTEGER]]) {
        assert.deepEqual(
            grammar.texts({seedValue: BigInt(value), start: BigInt(start), wide, n: 10}),
            grammar.texts({seedValue: value, start, wide, n: 10}), show({value, start, wide}));
      }
    }
    grammar.free();
  });

  test('wide: false is the 16-bit generator, and the two differ', () => {
    const grammar = Grammar.fromBytes(readFileSync(examples[0]));
    assert.deepEqual(
        grammar.texts({seed: 'abc', wide: false, n: 50}), grammar.texts({seed: 'abc', n: 50}));
    assert.notDeepEqual(
        grammar.texts({seed: 'abc', wide: true, n: 50}), grammar.texts({seed: 'abc', n: 50}));
    grammar.free();
  });

  const grammar = Grammar.fromString(FOX);
  const wide = /^seedValue must be a whole number from 0 to 2\*\*64-1/;
  const narrow = /^seedValue must be a whole number from 0 to 65535 \(2\*\*64-1 with wide: true\)/;
  const start = /^start must be a whole number from 0 to 2\*\*63-1/;
  const cases = [
    ['a wide seedValue of 2**64', {seedValue: TOP + 1n, wide: true}, wide],
    ['a wide seedValue below 0', {seedValue: -1n, wide: true}, wide],
    ['a wide seedValue beyond the safe integers', {seedValue: 2 ** 53, wide: true}, wide],
    ['a fractional wide seedValue', {seedValue: 2.5, wide: true}, wide],
    ['a 16-bit seedValue of 65536 as a BigInt', {seedValue: 65536n}, narrow],
    ['a start of 2**63', {start: LAST_START + 1n}, start],
    ['a wide start below 0', {start: -1n, wide: true}, start],
    ['a start beyond the safe integers', {start: 2 ** 60, wide: true}, start],
    ['a start string', {start: '5'}, start],
  ];
  for (const [what, options, message] of cases) {
    test(what, () => {
      for (const call of [() => grammar.texts(options), () => grammar.stream(options)]) {
        assert.throws(call, (error) => error instanceof RangeError && message.test(error.message));
      }
    });
  }
  test('the last start and seed value are taken', () => {
    for (const options of [{start: LAST_START}, {start: LAST_START, wide: true, seedValue: TOP}]) {
      assert.equal(typeof grammar.texts(options)[0], 'string', show(options));
    }
  });
  test('wide not boolean', () => {
    assert.throws(() => grammar.texts({wide: 1}), (e) => e instanceof TypeError);
  });
});

describe('a random seed', () => {
  // The module's random values come from crypto.getRandomValues: given fixed ones, a stream
  // without a seed is that of the value, 64 bits of it under wide.
  const withRandom = (value, use) => {
    const {crypto} = globalThis;
    const kept = Object.getOwnPropertyDescriptor(crypto, 'getRandomValues');
    const asked = [];
    crypto.getRandomValues = (array) => {
      asked.push(array.constructor.name);
      return array.fill(array instanceof BigUint64Array ? value : Number(value & 0xffffn));
    };
    try {
      return [use(), asked];
    } finally {
      if (kept === undefined)
        delete crypto.getRandomValues;
      else
        Object.defineProperty(crypto, 'getRandomValues', kept);
    }
  };

  test('is 64 bits under wide, 16 bits otherwise', () => {
    const grammar = Grammar.fromBytes(readFileSync(examples[0]));
    const value = 0xfedcba9876543210n;
    assert.deepEqual(
        withRandom(value, () => grammar.texts({wide: true, n: 10})),
        [grammar.texts({seedValue: value, wide: true, n: 10}), ['BigUint64Array']]);
    assert.deepEqual(
        withRandom(value, () => grammar.texts({n: 10})),
        [grammar.texts({seedValue: 0x3210, n: 10}), ['Uint16Array']]);
    grammar.free();
  });

  test('differs from stream to stream', () => {
    const alternatives = Array.from({length: 1000}, (_, i) => `{${i}}`).join(' | ');
    const grammar = Grammar.fromString(`s: ${alternatives};`);
    const firsts = new Set(Array.from({length: 20}, () => grammar.texts({wide: true})[0]));
    assert.ok(firsts.size > 1, `20 random wide seeds all began with ${[...firsts]}`);
    grammar.free();
  });
});

describe('start on the 16-bit generator', () => {
  // Its stream comes round within 65,537 texts, so the library reaches any start after at most
  // one round: the same texts as making every one before it, and as quorble-print --start.
  test('beyond a round, the texts made one by one', () => {
    const grammar = Grammar.fromString(FOX);
    const start = 150000;
    for (const seed of [{seed: 'abc'}, {seedValue: 65535}]) {
      const stream = grammar.stream(seed);
      for (let i = 0; i < start; ++i) stream.next();
      assert.deepEqual(
          grammar.texts({...seed, start, n: 8}), Array.from({length: 8}, () => stream.next()),
          show(seed));
      stream.free();
    }
    grammar.free();
  });

  test('far out, quorble-print --start\'s', () => {
    const path = examples[0];
    const grammar = Grammar.fromBytes(readFileSync(path));
    for (const start of [10n ** 18n, LAST_START]) {
      assert.deepEqual(
          grammar.texts({seed: 'abc', start, n: 5, bytes: true}).map((t) => Buffer.from(t)),
          printEntries(['-s', 'abc', '--start', String(start), '-n', '5', path]), `start ${start}`);
    }
    grammar.free();
  });
});
