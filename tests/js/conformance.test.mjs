// The conformance cases (tests/conformance, whose README tells the format) through the
// JavaScript module: every case's output must be the expected file quorble-print wrote, byte
// for byte. A setting this runner does not know fails its case.
import assert from 'node:assert/strict';
import {readdirSync, readFileSync} from 'node:fs';
import {join} from 'node:path';
import {describe, test} from 'node:test';

import {quorble, sourceDir} from './support.mjs';

const {Grammar} = quorble;
const casesDir = join(sourceDir, 'tests/conformance/cases');
// As a BigInt, which the module takes for seed values and starts of any size.
const wholeNumber = (text) => {
  if (!/^\d+$/.test(text)) throw new Error(`"${text}" is not a whole number`);
  return BigInt(text);
};

// The settings file as stream() options and the count; the seed word's bytes as they stand in
// the file.
function readSettings(bytes) {
  const options = {};
  let count;
  let lineStart = 0;
  while (lineStart < bytes.length) {
    let end = bytes.indexOf(0x0a, lineStart);
    if (end === -1) end = bytes.length;
    const line = bytes.subarray(lineStart, end);
    lineStart = end + 1;
    if (line.length === 0 || line[0] === 0x23) continue;
    const blank = line.indexOf(0x20);
    const key = line.subarray(0, blank === -1 ? line.length : blank).toString();
    const raw = blank === -1 ? undefined : line.subarray(blank + 1);
    if (raw === undefined) throw new Error(`the setting "${key}" has no value`);
    const value = raw.toString();
    switch (key) {
      case 'seed': options.seed = new Uint8Array(raw); break;
      case 'seed-value': options.seedValue = wholeNumber(value); break;
      case 'count': count = Number(wholeNumber(value)); break;
      case 'start': options.start = wholeNumber(value); break;
      case 'passes':
        if (value !== 'yes' && value !== 'no') throw new Error(`passes "${value}"`);
        options.passes = value === 'yes';
        break;
      case 'generator':
        if (value !== 'narrow' && value !== 'wide') {
          throw new Error(`the generator "${value}" is not known here`);
        }
        options.wide = value === 'wide';
        break;
      default: throw new Error(`the setting "${key}" is not known here`);
    }
  }
  if ((options.seed === undefined) === (options.seedValue === undefined)) {
    throw new Error('a case has exactly one of seed and seed-value');
  }
  if (count === undefined) throw new Error('a case needs a count');
  return {options, count};
}

// What the case's settings make, written as quorble-print writes it.
function caseOutput(dir) {
  const {options, count} = readSettings(readFileSync(join(dir, 'settings')));
  const grammar = Grammar.fromBytes(readFileSync(join(dir, 'source.txt')));
  const stream = grammar.stream({...options, bytes: true});
  try {
    const parts = [];
    const lineFeed = Buffer.from('\n');
    for (let i = 0; i < count; ++i) {
      const made = stream.next();
      for (const text of options.passes ? made : [made]) parts.push(text, lineFeed);
      if (options.passes) parts.push(lineFeed);
    }
    return Buffer.concat(parts);
  } finally {
    stream.free();
    grammar.free();
  }
}

describe('conformance cases', () => {
  const cases = readdirSync(casesDir).sort();
  for (const name of cases) {
    test(name, () => {
      const dir = join(casesDir, name);
      const made = caseOutput(dir);
      const expected = readFileSync(join(dir, 'expected'));
      // Byte for byte: Latin-1 gives each byte a character of its own, and a difference shows
      // as text.
      assert.equal(made.toString('latin1'), expected.toString('latin1'));
    });
  }
});
