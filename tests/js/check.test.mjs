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

// A line of quorble-check, "g.txt:LINE:COLUMN: SEVERITY: MESSAGE [KIND]" (COLUMN, the screen
// column, only for a finding with a stretch; LINE only for one about a line), as the fields
// check() gives, with the screen column as shown.
function writtenFinding(line) {
  const [, number, shown, severity, message, kind] =
      line.match(/^g\.txt:(?:(\d+):(?:(\d+):)?)? (error|warning): (.*) \[([a-z-]+)\]$/);
  return {line: Number(number ?? 0), shown: Number(shown ?? 0), severity, kind, message};
}

// The screen column quorble-check writes for byte column `column` of line `line`: from 1, a tab
// to the next multiple of 8 plus one, any other byte 1; undefined where a byte before it is not
// ASCII (a character's width is the terminal's).
function asciiScreenColumn(source, line, column) {
  let at = 0;
  for (let n = 1; n < line && at < source.length; ++at) {
    if (source[at] === 0x0a) ++n;
  }
  let shown = 1;
  for (const end = at + column - 1; at < end && at < source.length; ++at) {
    if (source[at] >= 0x80) return undefined;
    shown = source[at] === 0x09 ? Math.floor((shown - 1) / 8) * 8 + 9 : shown + 1;
  }
  return shown;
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
      assert.deepEqual(shown(findings), expected.map(({shown, ...finding}) => finding));
      findings.forEach((finding, i) => {
        assert.deepEqual(
            Object.keys(finding),
            ['line', 'column', 'endLine', 'endColumn', 'severity', 'kind', 'message']);
        // A column where quorble-check writes one, the same where it can be told here.
        const {line, column, endLine, endColumn} = finding;
        assert.equal(line > 0 && column > 0, expected[i].shown > 0, `finding ${i}`);
        if (expected[i].shown > 0) {
          const screen = asciiScreenColumn(source, line, column);
          if (screen !== undefined) assert.equal(screen, expected[i].shown, `finding ${i}`);
          assert.ok(endLine > line || (endLine === line && endColumn >= column), `finding ${i}`);
        }
      });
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
