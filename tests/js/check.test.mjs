// check(): quorble-check's table of findings (tests/check/findings: each source with what
// quorble-check writes for it), and the quick check without the start-state survey.
import assert from 'node:assert/strict';
import {readdirSync, readFileSync} from 'node:fs';
import {join} from 'node:path';
import {describe, test} from 'node:test';

import {quorble, sourceDir} from './support.mjs';

const {check} = quorble;
const findingsDir = join(sourceDir, 'tests/check/findings');
const cases = readdirSync(findingsDir)
                  .filter((name) => name.endsWith('.txt'))
                  .sort()
                  .map((name) => name.slice(0, -4));

// A line of quorble-check, "g.txt:LINE:COLUMN: SEVERITY: MESSAGE [KIND]" (no COLUMN for a whole
// line, no LINE for the whole source), as the fields check() gives (its columns count bytes, the
// program's the screen).
function writtenFinding(line) {
  const [, number, severity, message, kind] = line.match(
      /^g\.txt:(?:(\d+):(?:\d+:)?)? (error|warning): (.*) \[([a-z-]+)\]$/,
  );
  return {line: Number(number ?? 0), severity, kind, message};
}

const shown = (findings) =>
    findings.map(({line, severity, kind, message}) => ({line, severity, kind, message}));

describe('check() reports what quorble-check writes', () => {
  for (const name of cases) {
    test(name, () => {
      const source = readFileSync(join(findingsDir, `${name}.txt`));
      const expected = readFileSync(join(findingsDir, `${name}.expected`), 'utf8')
                           .split('\n')
                           .filter((line) => line !== '')
                           .map(writtenFinding);
      const findings = check(source);
      assert.deepEqual(shown(findings), expected);
      for (const finding of findings) {
        assert.deepEqual(
            Object.keys(finding),
            ['line', 'column', 'endLine', 'endColumn', 'severity', 'kind', 'message'],
        );
        for (const field of ['column', 'endLine', 'endColumn']) {
          assert.ok(Number.isInteger(finding[field]) && finding[field] >= 0, field);
        }
      }
      // A source that is UTF-8 gives the same as a string.
      const text = source.toString('utf8');
      if (Buffer.from(text).equals(source)) assert.deepEqual(check(text), findings);
    });
  }
});

describe('a quick check', () => {
  test('leaves out what only the survey of the start states finds', () => {
    const source = readFileSync(join(findingsDir, 'a-join-over-three-passes.txt'));
    const full = check(source);
    const quick = check(source, {quick: true});
    const kinds = (findings) => findings.map((finding) => finding.kind);
    assert.deepEqual(kinds(full), ['join']);
    // Without the survey no join brings "z" in, so nothing seems to use it.
    assert.deepEqual(kinds(quick), ['unused']);
    assert.match(quick[0].message, /"z" is never used/);
    assert.deepEqual(check(source, {quick: false}), full);
  });

  test('finds the reader\'s errors and the other warnings as the full one', () => {
    for (const name of ['syntax-error', 'a-duplicate-name', 'a-dollar-before-a-blank']) {
      const path = join(findingsDir, `${name}.txt`);
      const source = readFileSync(path);
      assert.deepEqual(check(source, {quick: true}), check(source), name);
    }
  });
});
