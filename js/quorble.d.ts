// Quorble's engine and checker for JavaScript: quorble.mjs with its quorble.wasm, which it loads
// itself (in Node from the file beside it, in a browser from the URL beside its own).

/** The library's version, "MAJOR.MINOR" ("1.2"). */
export const version: string;

/**
 * A source that cannot be used as a grammar ("syntax", "unexpected-end",
 * "unterminated-comment", "too-many-templates", "too-long", "too-many-alternatives",
 * "no-templates"), a grammar asked for a text when its first template has no alternative
 * ("empty-start", message "No templates!"), or memory that ran out ("memory").
 */
export class QuorbleError extends Error {
  constructor(message: string, kind: string, line?: number);
  readonly name: 'QuorbleError';
  /** The C library's kind name, or "empty-start". */
  readonly kind: string;
  /** The source line, from 1; 0 where none. */
  readonly line: number;
}

/** How a stream of texts is seeded and what it gives. */
export interface TextOptions {
  /** The seed word, as typed at quorble's seed prompt: a string (taken as UTF-8) or its bytes. */
  seed?: string|Uint8Array;
  /**
   * The seed value (quorble-print --seed-value): 0 to 65535, under wide 0 to 2**64-1 (a BigInt
   * above Number.MAX_SAFE_INTEGER). Without seed or seedValue: a random seed.
   */
  seedValue?: number|bigint;
  /**
   * The 64-bit generator of quorble-print --wide, in place of the 16-bit one of the seed prompt:
   * its streams never come round, and a word's seed is the FNV-1a hash of all its bytes.
   */
  wide?: boolean;
  /** How many texts: texts() gives 1 without it, a stream is endless without it. */
  n?: number;
  /**
   * The position of the first text, from 0 (quorble-print --start), up to 2**63-1. Under wide
   * it is reached at once; under the 16-bit generator after at most one round of the stream's
   * cycle (some 65,536 texts made and dropped).
   */
  start?: number|bigint;
  /** Each text as the array of what quorble-print --passes writes for it. */
  passes?: boolean;
  /** Uint8Arrays with the exact bytes instead of strings. */
  bytes?: boolean;
}

// What a text is for the options given: a string, a Uint8Array with bytes: true, an array of
// them with passes: true (either, where a flag is not known until run time).
// clang-format off
type Text<O extends TextOptions> =
    O extends {bytes: true} ? Uint8Array :
    O extends {bytes: false} ? string :
    O extends {bytes: boolean} ? string | Uint8Array :
    string;
type Passes<O extends TextOptions, T> =
    O extends {passes: true} ? T[] :
    O extends {passes: false} ? T :
    O extends {passes: boolean} ? T | T[] :
    T;
// clang-format on
type Item<O extends TextOptions> = Passes<O, Text<O>>;

/** The stream of texts from one seed; iterable. */
export class TextStream<T = string> implements Iterable<T> {
  private constructor();
  /** The next text, or undefined once the n texts asked for have been given. */
  next(): T|undefined;
  [Symbol.iterator](): Iterator<T>;
  /** Gives the stream's memory back now; the stream cannot be used afterwards. */
  free(): void;
}

/** One of the texts Grammar.all() gives. */
export interface AllText<T> {
  text: T;
  /** How many of the 65536 start states give the text. */
  count: number;
  /** The lowest of them. */
  state: number;
}

/** A source of templates, read and made ready to run. */
export class Grammar {
  private constructor();
  /** Throws QuorbleError when the source cannot be used. */
  static fromString(source: string): Grammar;
  static fromBytes(source: Uint8Array): Grammar;
  /** The first n texts from the seed (n: 1 when not given). */
  texts<O extends TextOptions>(options?: O): Item<O>[];
  stream<O extends TextOptions>(options?: O): TextStream<Item<O>>;
  /**
   * Every distinct text the grammar can give, as quorble-print --all writes them, in the order
   * of the lowest of the generator's 65536 start states that gives each.
   */
  all(): AllText<string>[];
  all(options: {bytes: true}): AllText<Uint8Array>[];
  all(options?: {bytes?: boolean}): AllText<string|Uint8Array>[];
  /**
   * Gives the grammar's memory back now (once its streams are freed too); the grammar cannot be
   * used afterwards.
   */
  free(): void;
}

/** One thing quorble-check reports. Columns count bytes of the line, from 1; 0 where unknown. */
export interface Finding {
  line: number;
  column: number;
  endLine: number;
  /** The end, excluded. */
  endColumn: number;
  severity: 'error'|'warning';
  /** "undefined-name", ... as quorble-check names it. */
  kind: string;
  message: string;
}

/** What quorble-check reports of a source (its text or its bytes, never a path). */
export function check(source: string|Uint8Array, options?: {quick?: boolean}): Finding[];
