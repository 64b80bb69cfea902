// Columns of a source line: the checker counts them in bytes of the line's UTF-8, the editor in
// UTF-16 units, and quorble-check prints screen columns (from 1, a tab to the next multiple of 8
// plus one, a character its width). A line here is always well-formed text (a textarea's), so
// every character is a well-formed UTF-8 sequence.
import {WIDTHS} from './widths.js';

function utf8Length(code) {
  return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

/** The width of a character on a terminal, as the C library's wcwidth gives it (-1 as 1). */
export function characterWidth(code) {
  if (code < 0x80) return 1;
  let low = 0;
  let high = WIDTHS.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const [first, last, width] = WIDTHS[middle];
    if (code < first) {
      high = middle - 1;
    } else if (code > last) {
      low = middle + 1;
    } else {
      return width;
    }
  }
  return 1;
}

/** The UTF-16 offset in line of the byte column (from 1; a column past the end: the end). */
export function indexOfColumn(line, column) {
  let bytes = 0;
  let index = 0;
  while (index < line.length) {
    const code = line.codePointAt(index);
    // A lone surrogate goes out as U+FFFD, three bytes.
    const size = code >= 0xd800 && code <= 0xdfff ? 3 : utf8Length(code);
    if (bytes + size > column - 1) break;
    bytes += size;
    index += code > 0xffff ? 2 : 1;
  }
  return index;
}

/** The screen column of the UTF-16 offset in line (from 0), from 1. */
export function screenColumnOfIndex(line, index) {
  let shown = 1;
  for (let at = 0; at < index && at < line.length;) {
    const code = line.codePointAt(at);
    if (code === 9) {
      shown = Math.floor((shown - 1) / 8) * 8 + 9;
    } else {
      shown += characterWidth(code >= 0xd800 && code <= 0xdfff ? 0xfffd : code);
    }
    at += code > 0xffff ? 2 : 1;
  }
  return shown;
}

/** The screen column of the byte column (from 1), as quorble-check prints it. */
export function screenColumn(line, column) {
  return screenColumnOfIndex(line, indexOfColumn(line, column));
}
