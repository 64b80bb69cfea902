// QuorbleError: every kind of source error with quorble-print's line and words, a first template
// without alternatives, and memory that runs out; and a module whose wasm cannot be loaded.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {copyFileSync, mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {describe, test} from 'node:test';

import {FOX, quorble, runPrint, withSourceFile} from './support.mjs';

const {Grammar, QuorbleError, check} = quorble;

const repeat = (count, make) => Array.from({length: count}, (_, i) => make(i)).join('');

describe('a source that cannot be used', () => {
  const cases = [
    ['syntax', 'noun: {fox};\n\nnoun {fox};\n'],
    ['unexpected-end', 'a: {x};\nb: {y} |\n {unfinished'],
    ['unterminated-comment', 'a: {x};\n/* a remark\nthat never ends'],
    ['too-many-templates', repeat(257, (i) => `t${i}: {x};\n`)],
    ['too-long', `a: {x};\nlong: {${'y'.repeat(4096)}};\n`],
    ['too-many-alternatives', `a: {x}${repeat(32767, () => ' | {x}')};`],
    ['no-templates', '/* only a remark */\n'],
    ['no-templates', ''],
  ];
  for (const [kind, source] of cases) {
    test(`${kind}${source === '' ? ' (an empty source)' : ''}`, () => {
      // quorble-print: FILE:LINE: WORDS, or FILE: WORDS where no line is named.
      const said = withSourceFile(source, (path) => {
        const {status, stderr} = runPrint(['-s', 'abc', path]);
        assert.equal(status, 1);
        assert.ok(stderr.startsWith(`quorble-print: ${path}:`), stderr);
        const [, line, words] = stderr.slice(path.length + 16).match(/^(?:(\d+):)? (.*)\n$/);
        return {line: Number(line ?? 0), words};
      });
      for (const read
               of [() => Grammar.fromString(source),
                  () => Grammar.fromBytes(Buffer.from(source))]) {
        assert.throws(read, (error) => {
          assert.ok(error instanceof QuorbleError && error instanceof Error);
          assert.equal(error.name, 'QuorbleError');
          assert.equal(error.kind, kind);
          assert.equal(error.line, said.line);
          assert.equal(error.message, said.words);
          return true;
        });
      }
    });
  }
});

describe('a first template without alternatives', () => {
  const source = 'start:;\nn: {a fox};\n';
  const expectEmptyStart = (call) => assert.throws(call, (error) => {
    assert.ok(error instanceof QuorbleError);
    assert.deepEqual([error.kind, error.message, error.line], ['empty-start', 'No templates!', 0]);
    return true;
  });

  test('is a grammar that throws once a text is asked for', () => {
    const grammar = Grammar.fromString(source);
    expectEmptyStart(() => grammar.texts());
    expectEmptyStart(() => grammar.texts({seed: 'abc', n: 3, passes: true}));
    const stream = grammar.stream({seedValue: 4});
    expectEmptyStart(() => stream.next());
    expectEmptyStart(() => [...stream]);
    assert.deepEqual(grammar.texts({n: 0}), []);
    stream.free();
    grammar.free();
  });

  test('quorble-print refuses it too, and quorble-check names it empty-start', () => {
    withSourceFile(source, (path) => assert.equal(runPrint([path]).status, 1));
    const errors = check(source).filter((finding) => finding.severity === 'error');
    assert.deepEqual(
        errors.map((finding) => [finding.kind, finding.line]),
        [['empty-start', 1]],
    );
  });
});

describe('memory that runs out', () => {
  // More than the module's 2 GiB of memory can hold; the pages are never touched, so the
  // machine does not give them.
  const huge = new Uint8Array(2 ** 31 + 4096);
  const expectMemory = (call) =>
      assert.throws(call, (error) => error instanceof QuorbleError && error.kind === 'memory');

  test('is the error memory, and the module goes on', () => {
    expectMemory(() => Grammar.fromBytes(huge));
    expectMemory(() => check(huge));
    const grammar = Grammar.fromString(FOX);
    assert.deepEqual(
        grammar.texts({seed: 'abc', n: 3}), ['I saw a fox.', 'I saw a fox.', 'I saw an owl.']);
    grammar.free();
  });
});

describe('a quorble.wasm that cannot be loaded', () => {
  // Missing, or not wasm: importing the module fails with the reason, and the program goes on.
  for (const [what, wasm] of [['missing', undefined], ['not wasm', 'garbage']]) {
    test(what, () => {
      const folder = mkdtempSync(join(tmpdir(), 'quorble-js-'));
      try {
        copyFileSync(resolve(process.env.QUORBLE_MODULE), join(folder, 'quorble.mjs'));
        if (wasm !== undefined) writeFileSync(join(folder, 'quorble.wasm'), wasm);
        writeFileSync(join(folder, 'use.mjs'), `
          try {
            await import('./quorble.mjs');
          } catch (error) {
            console.log(error.message);
          }
          setTimeout(() => console.log('went on'), 50);`);
        const run = spawnSync(process.execPath, [join(folder, 'use.mjs')], {encoding: 'utf8'});
        assert.equal(run.status, 0, run.stderr);
        const [reason, after] = run.stdout.trim().split('\n');
        assert.match(reason, /quorble\.wasm could not be loaded: /);
        assert.match(reason, wasm === undefined ? /ENOENT/ : /CompileError/);
        assert.equal(after, 'went on');
      } finally {
        rmSync(folder, {recursive: true, force: true});
      }
    });
  }
});
