// The end of quorble.mjs, after the code emcc writes: the module's interface (quorble.d.ts) over
// libquorble's C interface (quorble.h) and the few gatherers of js/quorble_js.cpp.
//
// Memory: a Grammar and a TextStream each own C objects in the module's memory, given back by
// free() at once, or once the object is collected (a FinalizationRegistry) when free() was never
// called. A grammar's C object lives on while a stream drawn from it does, so a freed grammar
// never pulls the table from under a stream.
await quorbleReady;

// What the module calls: the C interface and the gatherers of js/quorble_js.cpp (cmake/wasm.cmake
// exports the same list).
const C_FUNCTIONS = [
  'malloc',
  'free',
  'quorble_version',
  'quorble_error_kind_name',
  'quorble_grammar_read',
  'quorble_grammar_free',
  'quorble_texts_from_word',
  'quorble_texts_from_value',
  'quorble_wide_seed',
  'quorble_texts_from_wide',
  'quorble_texts_seek',
  'quorble_texts_next',
  'quorble_texts_free',
  'quorble_js_passes_new',
  'quorble_js_passes_free',
  'quorble_js_passes_count',
  'quorble_js_passes_text',
  'quorble_js_passes_size',
  'quorble_js_texts_next_passes',
  'quorble_js_all_texts',
  'quorble_js_all_free',
  'quorble_js_all_result',
  'quorble_js_all_count',
  'quorble_js_all_text',
  'quorble_js_all_size',
  'quorble_js_all_states',
  'quorble_js_all_lowest_state',
  'quorble_js_check',
  'quorble_js_findings_free',
  'quorble_js_findings_result',
  'quorble_js_findings_count',
  'quorble_js_finding_number',
  'quorble_js_finding_kind',
  'quorble_js_finding_message',
];
// Looked up at each call: emcc's code first puts a wrapper in Module that replaces itself with
// the compiled function at its first call.
const c = {};
for (const name of C_FUNCTIONS) {
  if (typeof Module[`_${name}`] !== 'function') {
    throw new Error(`quorble.wasm does not export ${name}`);
  }
  Object.defineProperty(c, name, {get: () => Module[`_${name}`]});
}

// The module's memory as bytes; a new view whenever the memory has grown.
const heap = () => Module.HEAPU8;
const utf8 = new TextEncoder();
// Not fatal: each ill-formed subsequence becomes one U+FFFD.
const fromUtf8 = new TextDecoder();

const SEVERITY_ERROR = 1;
const CHECK_QUICK = 1;
// quorble_error: int kind, int os_error, uint32_t line, char message[256].
const ERROR_SIZE = 12 + 256;
const MAX_SEED_VALUE = 65535;
const SEED_RANGE = `${MAX_SEED_VALUE} (2**64-1 with wide: true)`;
// The wide generator's seeds: 64 bits. A stream's first position: as quorble-print --start
// takes it, so that every host takes the same starts.
const MAX_WIDE_VALUE = 2n ** 64n - 1n;
const WIDE_RANGE = '2**64-1 (a BigInt above 2**53-1)';
const MAX_START = 2n ** 63n - 1n;
const START_RANGE = '2**63-1 (a BigInt above 2**53-1)';

/** A source that cannot be used as a grammar, or a grammar that cannot make a text. */
export class QuorbleError extends Error {
  /**
   * @param {string} message the reader's own words ("syntax error")
   * @param {string} kind the C library's kind name ("syntax", ...), or "empty-start"
   * @param {number} line the source line, from 1; 0 where none
   */
  constructor(message, kind, line = 0) {
    super(message);
    this.name = 'QuorbleError';
    this.kind = kind;
    this.line = line;
  }
}

const outOfMemory = () => new QuorbleError('out of memory', 'memory');
// What quorble writes when the first template has no alternative to start from.
const emptyStart = () => new QuorbleError('No templates!', 'empty-start');

// A copy of size bytes of the module's memory at address (a new array filled is quicker than
// slice()).
function copyOut(address, size) {
  const copy = new Uint8Array(size);
  copy.set(heap().subarray(address, address + size));
  return copy;
}

// A text the library made, at address: decoded, or a copy of its bytes.
function madeText(address, size, asBytes) {
  return asBytes ? copyOut(address, size) :
                   fromUtf8.decode(heap().subarray(address, address + size));
}

// The zero-terminated text at address, decoded.
function cString(address) {
  const bytes = heap();
  return fromUtf8.decode(bytes.subarray(address, bytes.indexOf(0, address)));
}

// Memory for size bytes (at least one), or a QuorbleError "memory".
function allocate(size) {
  const address = c.malloc(Math.max(size, 1));
  if (address === 0) throw outOfMemory();
  return address;
}

// Runs use(address, size) over a copy of bytes in the module's memory.
function withBytes(bytes, use) {
  const address = allocate(bytes.length);
  try {
    heap().set(bytes, address);
    return use(address, bytes.length);
  } finally {
    c.free(address);
  }
}

// A source or a seed word as bytes: a string as UTF-8, a Uint8Array as it is.
function asBytes(value, what) {
  if (typeof value === 'string') return utf8.encode(value);
  if (value instanceof Uint8Array) return value;
  throw new TypeError(`${what} must be a string or a Uint8Array`);
}

function checkOptions(options, known, call) {
  if (options === undefined) return {};
  if (options === null || typeof options !== 'object') {
    throw new TypeError(`the options of ${call} must be an object`);
  }
  for (const name of Object.keys(options)) {
    if (!known.includes(name)) throw new TypeError(`${call} has no option "${name}"`);
  }
  return options;
}

function checkBoolean(value, name) {
  if (value !== undefined && typeof value !== 'boolean') {
    throw new TypeError(`${name} must be true or false`);
  }
  return value === true;
}

// The C objects of one grammar, shared by the Grammar and the streams drawn from it (what the
// finalizers hold, so it must not hold them).
class GrammarRecord {
  constructor(address) {
    this.address = address;
    this.streams = 0;
    this.freed = false;
  }
  // Gives the grammar back once it is freed and no stream needs it.
  release() {
    if (this.freed && this.streams === 0 && this.address !== 0) {
      c.quorble_grammar_free(this.address);
      this.address = 0;
    }
  }
}

// The C objects of one stream.
class StreamRecord {
  constructor(grammar, texts, out, passes) {
    this.grammar = grammar;
    this.texts = texts;
    this.out = out;        // const char *text, size_t size
    this.passes = passes;  // 0 without passes
  }
  release() {
    if (this.texts === 0) return;
    c.quorble_texts_free(this.texts);
    c.free(this.out);
    if (this.passes !== 0) c.quorble_js_passes_free(this.passes);
    this.texts = 0;
    this.grammar.streams -= 1;
    this.grammar.release();
  }
}

const grammarsLeft = new FinalizationRegistry((record) => {
  record.freed = true;
  record.release();
});
const streamsLeft = new FinalizationRegistry((record) => record.release());

const STREAM_OPTIONS = ['seed', 'seedValue', 'n', 'start', 'passes', 'bytes', 'wide'];

// value as a BigInt when it is a whole number from 0 to max (a BigInt): a BigInt, or a Number
// that is a safe integer (a larger one may already have lost its last digits); else a RangeError
// that names the range as range.
function wholeValue(value, max, name, range) {
  let whole = -1n;
  if (typeof value === 'bigint') whole = value;
  if (Number.isSafeInteger(value)) whole = BigInt(value);
  if (whole < 0n || whole > max) {
    throw new RangeError(`${name} must be a whole number from 0 to ${range}`);
  }
  return whole;
}

// The seed's stream of record, as quorble-print seeds it (with --wide where wide): from the
// word's bytes, the value, or a random value.
function openTexts(record, options, wide) {
  const {seed, seedValue} = options;
  if (seed !== undefined && seedValue !== undefined) {
    throw new TypeError('give seed or seedValue, not both');
  }
  let texts;
  if (seed !== undefined) {
    const word = asBytes(seed, 'seed');
    texts = withBytes(word, (address, size) => {
      return wide ? c.quorble_texts_from_wide(record.address, c.quorble_wide_seed(address, size)) :
                    c.quorble_texts_from_word(record.address, address, size);
    });
  } else if (wide) {
    const value = seedValue === undefined ?
        quorbleCrypto.getRandomValues(new BigUint64Array(1))[0] :
        wholeValue(seedValue, MAX_WIDE_VALUE, 'seedValue', WIDE_RANGE);
    texts = c.quorble_texts_from_wide(record.address, value);
  } else {
    const value = seedValue === undefined ?
        quorbleCrypto.getRandomValues(new Uint16Array(1))[0] :
        Number(wholeValue(seedValue, BigInt(MAX_SEED_VALUE), 'seedValue', SEED_RANGE));
    texts = c.quorble_texts_from_value(record.address, value);
  }
  if (texts === 0) throw outOfMemory();
  return texts;
}

// How many texts: a whole number from 0, or Infinity; fallback when not given.
function textCount(n, fallback) {
  if (n === undefined) return fallback;
  if (n === Infinity || (Number.isSafeInteger(n) && n >= 0)) return n;
  throw new RangeError('n must be a whole number from 0 (or Infinity)');
}

// The position of the first text, from 0, as a BigInt.
function textStart(start) {
  if (start === undefined) return 0n;
  return wholeValue(start, MAX_START, 'start', START_RANGE);
}

const CONSTRUCTING = Symbol('quorble internal');

/**
 * The stream of texts from one seed: next() gives one text after another, as quorble-print
 * writes them for that seed; iterable.
 */
export class TextStream {
  #record;
  #bytes;
  #left;

  constructor(token, grammar, options) {
    if (token !== CONSTRUCTING) throw new TypeError('a TextStream comes from Grammar.stream()');
    const passes = checkBoolean(options.passes, 'passes');
    const wide = checkBoolean(options.wide, 'wide');
    this.#bytes = checkBoolean(options.bytes, 'bytes');
    this.#left = textCount(options.n, Infinity);
    const start = textStart(options.start);
    const texts = openTexts(grammar, options, wide);
    let out = 0;
    let gathered = 0;
    try {
      // At once under wide; under the 16-bit generator the library makes and drops the texts
      // before start, at most one round of the stream's cycle.
      if (start > 0n && c.quorble_texts_seek(texts, start) !== 1) throw outOfMemory();
      out = allocate(8);
      if (passes) {
        gathered = c.quorble_js_passes_new();
        if (gathered === 0) throw outOfMemory();
      }
    } catch (error) {
      c.quorble_texts_free(texts);
      if (out !== 0) c.free(out);
      throw error;
    }
    grammar.streams += 1;
    this.#record = new StreamRecord(grammar, texts, out, gathered);
    streamsLeft.register(this, this.#record, this);
  }

  /**
   * The next text: a string (bytes: a Uint8Array; passes: an array of them, what quorble-print
   * --passes writes for the text), or undefined once the n texts asked for have been given.
   * Throws QuorbleError "empty-start" when the first template has no alternative.
   */
  next() {
    const record = this.#record;
    if (record.texts === 0) throw new Error('this TextStream has been freed');
    if (this.#left === 0) return undefined;
    const out = record.out;
    const result = record.passes === 0 ?
        c.quorble_texts_next(record.texts, out, out + 4) :
        c.quorble_js_texts_next_passes(record.texts, record.passes, out, out + 4);
    if (result === 0) throw emptyStart();
    if (result < 0) throw outOfMemory();
    this.#left -= 1;
    if (record.passes === 0) {
      const words = Module.HEAPU32;
      return this.#text(words[out >> 2], words[(out >> 2) + 1]);
    }
    const count = c.quorble_js_passes_count(record.passes);
    const passes = [];
    for (let i = 0; i < count; ++i) {
      const address = c.quorble_js_passes_text(record.passes, i);
      passes.push(this.#text(address, c.quorble_js_passes_size(record.passes, i)));
    }
    return passes;
  }

  #text(address, size) {
    return madeText(address, size, this.#bytes);
  }

  /** Iterates over the texts next() gives. */
  [Symbol.iterator]() {
    return {
      next: () => {
        const value = this.next();
        return value === undefined ? {value, done: true} : {value, done: false};
      },
      [Symbol.iterator]() {
        return this;
      },
    };
  }

  /** Gives the stream's memory back now; the stream cannot be used afterwards. */
  free() {
    streamsLeft.unregister(this);
    this.#record.release();
  }
}

/** A source of templates, read and made ready to run; read-only. */
export class Grammar {
  #record;

  constructor(token, address) {
    if (token !== CONSTRUCTING) {
      throw new TypeError('a Grammar comes from Grammar.fromString() or Grammar.fromBytes()');
    }
    this.#record = new GrammarRecord(address);
    grammarsLeft.register(this, this.#record, this);
  }

  /** The grammar of a source given as text (taken as UTF-8). */
  static fromString(source) {
    if (typeof source !== 'string') throw new TypeError('the source must be a string');
    return Grammar.fromBytes(utf8.encode(source));
  }

  /** The grammar of a source given as its bytes. */
  static fromBytes(source) {
    if (!(source instanceof Uint8Array)) throw new TypeError('the source must be a Uint8Array');
    const error = allocate(ERROR_SIZE);
    try {
      const address = withBytes(source, (bytes, size) => {
        return c.quorble_grammar_read(bytes, size, error);
      });
      if (address !== 0) return new Grammar(CONSTRUCTING, address);
      const words = Module.HEAPU32;
      const kind = cString(c.quorble_error_kind_name(words[error >> 2]));
      throw new QuorbleError(cString(error + 12), kind, words[(error >> 2) + 2]);
    } finally {
      c.free(error);
    }
  }

  #live() {
    if (this.#record.freed) throw new Error('this Grammar has been freed');
    return this.#record;
  }

  /**
   * The first n texts (1 when n is not given) from the seed, as an array: options as stream()
   * takes them.
   */
  texts(options) {
    options = checkOptions(options, STREAM_OPTIONS, 'texts()');
    const n = textCount(options.n, 1);
    if (n === Infinity) throw new RangeError('texts() needs a finite n; stream() is endless');
    const stream = new TextStream(CONSTRUCTING, this.#live(), options);
    try {
      const texts = [];
      for (let i = 0; i < n; ++i) texts.push(stream.next());
      return texts;
    } finally {
      stream.free();
    }
  }

  /**
   * The stream of texts from a seed: seed (a word: a string, taken as UTF-8, or a Uint8Array) or
   * seedValue (0 to 65535; under wide 0 to 2**64-1), else a random seed; wide: the 64-bit
   * generator of quorble-print --wide; n texts (without n, endless); start: the position of the
   * first text, 0 to 2**63-1, as quorble-print --start takes it (under wide reached at once, else
   * after at most one round of the stream's cycle); passes: each text as what quorble-print
   * --passes writes for it; bytes: Uint8Arrays instead of strings. seedValue and start are
   * Numbers (safe integers) or BigInts.
   */
  stream(options) {
    options = checkOptions(options, STREAM_OPTIONS, 'stream()');
    return new TextStream(CONSTRUCTING, this.#live(), options);
  }

  /**
   * Every distinct text the grammar can give, as quorble-print --all writes them: an array of
   * {text, count, state}, where count is how many of the generator's 65536 start states give
   * the text and state the lowest of them, in the order of that state. bytes: each text a
   * Uint8Array instead of a string.
   */
  all(options) {
    const {bytes} = checkOptions(options, ['bytes'], 'all()');
    const wantBytes = checkBoolean(bytes, 'bytes');
    const all = c.quorble_js_all_texts(this.#live().address);
    if (all === 0) throw outOfMemory();
    try {
      const result = c.quorble_js_all_result(all);
      if (result === 0) throw emptyStart();
      if (result < 0) throw outOfMemory();
      const count = c.quorble_js_all_count(all);
      // As bytes, the texts share one copy, each a view of its own part.
      const base = c.quorble_js_all_text(all, 0);
      const last = count - 1;
      const end = c.quorble_js_all_text(all, last) + c.quorble_js_all_size(all, last);
      const block = wantBytes ? copyOut(base, end - base) : undefined;
      const texts = [];
      for (let i = 0; i < count; ++i) {
        const address = c.quorble_js_all_text(all, i);
        const size = c.quorble_js_all_size(all, i);
        texts.push({
          text: wantBytes ? block.subarray(address - base, address - base + size) :
                            madeText(address, size, false),
          count: c.quorble_js_all_states(all, i) >>> 0,
          state: c.quorble_js_all_lowest_state(all, i) >>> 0,
        });
      }
      return texts;
    } finally {
      c.quorble_js_all_free(all);
    }
  }

  /**
   * Gives the grammar's memory back now (once the streams drawn from it are freed too); the
   * grammar cannot be used afterwards.
   */
  free() {
    grammarsLeft.unregister(this);
    this.#record.freed = true;
    this.#record.release();
  }
}

/**
 * What quorble-check reports of a source (a string, taken as UTF-8, or a Uint8Array; never a
 * path): an array of {line, column, endLine, endColumn, severity, kind, message}, in its order.
 * quick: without the start-state survey.
 */
export function check(source, options) {
  const {quick} = checkOptions(options, ['quick'], 'check()');
  const flags = checkBoolean(quick, 'quick') ? CHECK_QUICK : 0;
  const findings = withBytes(asBytes(source, 'the source'), (address, size) => {
    return c.quorble_js_check(address, size, flags);
  });
  if (findings === 0) throw outOfMemory();
  try {
    if (c.quorble_js_findings_result(findings) < 0) throw outOfMemory();
    const count = c.quorble_js_findings_count(findings);
    const found = [];
    for (let i = 0; i < count; ++i) {
      const number = (field) => c.quorble_js_finding_number(findings, i, field) >>> 0;
      found.push({
        line: number(1),
        column: number(2),
        endLine: number(3),
        endColumn: number(4),
        severity: number(0) === SEVERITY_ERROR ? 'error' : 'warning',
        kind: cString(c.quorble_js_finding_kind(findings, i)),
        message: cString(c.quorble_js_finding_message(findings, i)),
      });
    }
    return found;
  } finally {
    c.quorble_js_findings_free(findings);
  }
}

/** The library's version, "MAJOR.MINOR". */
export const version = cString(c.quorble_version());
