// Streams, freeing and the options: next() and for..of, n, what a freed object does, and the
// mistakes a caller can make.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {FOX, quorble} from './support.mjs';

const {Grammar, TextStream, check} = quorble;

describe('streams', () => {
  test('next() gives the texts texts() gives, one after another, endlessly without n', () => {
    const grammar = Grammar.fromString(FOX);
    const expected = grammar.texts({seed: 'abc', n: 2000});
    const stream = grammar.stream({seed: 'abc'});
    assert.deepEqual(
        Array.from({length: 2000}, () => stream.next()),
        expected,
    );
    stream.free();
    grammar.free();
  });

  test('for..of gives n texts and ends; next() then gives undefined', () => {
    const grammar = Grammar.fromString(FOX);
    for (const n of [0, 1, 7]) {
      const stream = grammar.stream({seed: 'abc', n});
      assert.deepEqual([...stream], grammar.texts({seed: 'abc', n}), `n ${n}`);
      assert.equal(stream.next(), undefined);
      stream.free();
    }
    grammar.free();
  });

  test('a loop that breaks leaves the stream where it stopped', () => {
    const grammar = Grammar.fromString(FOX);
    const expected = grammar.texts({seedValue: 9, n: 6, passes: true});
    const stream = grammar.stream({seedValue: 9, passes: true});
    const seen = [];
    for (const text of stream) {
      seen.push(text);
      if (seen.length === 4) break;
    }
    seen.push(stream.next());
    for (const text of stream) {
      seen.push(text);
      break;
    }
    assert.deepEqual(seen, expected);
    stream.free();
    grammar.free();
  });
});

describe('start', () => {
  test('leaves out the texts before it, with passes and bytes too', () => {
    const grammar = Grammar.fromString(FOX);
    for (const start of [0, 1, 999]) {
      for (const options of [{seed: 'abc'}, {seedValue: 70, passes: true}, {bytes: true}]) {
        const seeded = options.seed === undefined && options.seedValue === undefined ?
            {...options, seedValue: 12} :
            options;
        assert.deepEqual(
            grammar.texts({...seeded, start, n: 5}),
            grammar.texts({...seeded, n: start + 5}).slice(start),
            `start ${start}, ${JSON.stringify(seeded)}`);
      }
    }
    grammar.free();
  });

  test('on a first template without alternatives, throws once a text is asked for', () => {
    const grammar = Grammar.fromString('start:;\nn: {x};');
    const stream = grammar.stream({start: 10});
    assert.throws(() => stream.next(), (error) => error.kind === 'empty-start');
    stream.free();
    grammar.free();
  });
});

describe('free', () => {
  test('a freed stream or grammar refuses to be used; freeing again does nothing', () => {
    const grammar = Grammar.fromString(FOX);
    const stream = grammar.stream({seed: 'abc'});
    stream.free();
    stream.free();
    assert.throws(() => stream.next(), /freed/);
    assert.throws(() => [...stream], /freed/);
    grammar.free();
    grammar.free();
    assert.throws(() => grammar.texts(), /freed/);
    assert.throws(() => grammar.stream(), /freed/);
  });

  test('a stream goes on after its grammar was freed', () => {
    const grammar = Grammar.fromString(FOX);
    const expected = grammar.texts({seed: 'owl', n: 10});
    const stream = grammar.stream({seed: 'owl'});
    const first = stream.next();
    grammar.free();
    assert.deepEqual([first, ...Array.from({length: 9}, () => stream.next())], expected);
    stream.free();
  });
});

describe('mistakes of the caller', () => {
  const grammar = Grammar.fromString(FOX);
  const cases = [
    ['an unknown option', () => grammar.texts({seedvalue: 3}), TypeError, /no option "seedvalue"/],
    ['options that are no object', () => grammar.stream('abc'), TypeError, /must be an object/],
    ['seed and seedValue', () => grammar.texts({seed: 'a', seedValue: 1}), TypeError, /not both/],
    ['a seed of another type', () => grammar.texts({seed: 5}), TypeError, /seed must be/],
    ['seedValue below 0', () => grammar.texts({seedValue: -1}), RangeError, /0 to 65535/],
    ['seedValue above 65535', () => grammar.stream({seedValue: 65536}), RangeError, /0 to 65535/],
    ['a fractional seedValue', () => grammar.texts({seedValue: 1.5}), RangeError, /0 to 65535/],
    ['a seedValue string', () => grammar.texts({seedValue: '5'}), RangeError, /0 to 65535/],
    ['a negative n', () => grammar.texts({n: -1}), RangeError, /whole number/],
    ['a negative start', () => grammar.texts({start: -1}), RangeError, /start must be/],
    ['a fractional start', () => grammar.stream({start: 0.5}), RangeError, /start must be/],
    ['a fractional n', () => grammar.stream({n: 2.5}), RangeError, /whole number/],
    ['texts() of endless n', () => grammar.texts({n: Infinity}), RangeError, /finite n/],
    ['passes not boolean', () => grammar.texts({passes: 1}), TypeError, /true or false/],
    ['bytes not boolean', () => grammar.stream({bytes: 'yes'}), TypeError, /true or false/],
    ['fromString of bytes', () => Grammar.fromString(new Uint8Array(2)), TypeError, /string/],
    ['fromBytes of a string', () => Grammar.fromBytes(FOX), TypeError, /Uint8Array/],
    ['check() of a number', () => check(5), TypeError, /string or a Uint8Array/],
    ['check() with an unknown option', () => check(FOX, {fast: true}), TypeError, /"fast"/],
    ['check() quick not boolean', () => check(FOX, {quick: 1}), TypeError, /true or false/],
    ['new Grammar()', () => new Grammar(), TypeError, /fromString/],
    ['new TextStream()', () => new TextStream(), TypeError, /Grammar.stream/],
  ];
  for (const [what, call, type, message] of cases) {
    test(what, () => assert.throws(
             call, (error) => error instanceof type && message.test(error.message)));
  }
  test('a stream of an endless n is fine', () => {
    const stream = grammar.stream({seed: 'abc', n: Infinity});
    assert.equal(typeof stream.next(), 'string');
    stream.free();
  });
});
