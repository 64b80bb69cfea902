// Highlighting from a TextMate grammar (editors/textmate/quorble.tmLanguage.json, the one the
// editors use), tokenized as TextMate engines do: line by line, each line with its line feed, the
// earliest match first, the open rule's end before its patterns at the same place. The state at
// the start of each line is kept, so after an edit only the lines from the first changed one on
// are tokenized again, and only as far as they are shown.

// Expressions in the grammar keep to what JavaScript and Oniguruma both read; "m" makes "$"
// match before the line's own line feed, as there, "u" reads them by code point and "d" gives
// the places of the groups, for the captures.
function compile(source) {
  try {
    return new RegExp(source, 'gmud');
  } catch {
    return new RegExp(source, 'gmd');
  }
}

function lastName(names) {
  for (let i = names.length - 1; i >= 0; --i) {
    if (names[i]) return names[i];
  }
  return null;
}

export class Tokenizer {
  #grammar;
  #regexes = new Map();
  #rules = new Map();
  #lines = [];
  // #states[i]: the open rules at the start of line i, each {rule, end, name}; #tokens[i]: the
  // stretches of line i, once asked for.
  #states = [[]];
  #tokens = [];
  #kept = null;

  constructor(grammar) {
    this.#grammar = grammar;
  }

  #regex(source) {
    let regex = this.#regexes.get(source);
    if (regex === undefined) {
      regex = compile(source);
      this.#regexes.set(source, regex);
    }
    return regex;
  }

  // The rules of a patterns list, its includes resolved.
  #patterns(patterns) {
    let rules = this.#rules.get(patterns);
    if (rules !== undefined) return rules;
    rules = [];
    for (const rule of patterns) {
      if (rule.include === undefined) {
        rules.push(rule);
        continue;
      }
      const target = rule.include === '$self' ? this.#grammar :
                                                this.#grammar.repository[rule.include.slice(1)];
      if (target.patterns && target.begin === undefined && target.match === undefined) {
        rules.push(...this.#patterns(target.patterns));
      } else {
        rules.push(target);
      }
    }
    this.#rules.set(patterns, rules);
    return rules;
  }

  /**
   * Takes a new text. The lines before the first that changed keep their states; those after
   * the last that changed keep theirs too once tokenizing reaches one of them in the state it
   * had before.
   */
  setText(text) {
    const lines = text.split('\n');
    const old = this.#lines;
    let same = 0;
    while (same < lines.length && same < old.length && lines[same] === old[same]) ++same;
    let tail = 0;
    while (tail < lines.length - same && tail < old.length - same &&
           lines[lines.length - 1 - tail] === old[old.length - 1 - tail]) {
      ++tail;
    }
    // The unchanged end as it was: its first line's index now, and the shift to the old one.
    this.#kept = {
      from: lines.length - tail,
      shift: old.length - lines.length,
      states: this.#states,
      tokens: this.#tokens
    };
    this.#states = this.#states.slice(0, Math.min(this.#states.length, same + 1));
    this.#tokens = this.#tokens.slice(0, Math.min(this.#tokens.length, same));
    this.#lines = lines;
  }

  get lineCount() {
    return this.#lines.length;
  }

  line(index) {
    return this.#lines[index];
  }

  /**
   * The line's stretches as [{start, end, scope}], scope the innermost scope name (or null), in
   * UTF-16 offsets of the line; they cover it whole.
   */
  tokens(index) {
    while (this.#states.length <= index) {
      const at = this.#states.length - 1;
      if (this.#adoptKept(at)) continue;
      const {tokens, stack} = this.#tokenize(at, this.#states[at]);
      this.#tokens[at] = tokens;
      this.#states.push(stack);
    }
    this.#tokens[index] ??= this.#tokenize(index, this.#states[index]).tokens;
    return this.#tokens[index];
  }

  // At a line of the unchanged end that starts in the state it started in before, the states
  // and stretches from there on are the old ones.
  #adoptKept(at) {
    const kept = this.#kept;
    if (kept === null || at < kept.from) return false;
    const old = at + kept.shift;
    const before = kept.states[old];
    const now = this.#states[at];
    if (before === undefined || before.length !== now.length ||
        before.some((open, i) => open.rule !== now[i].rule)) {
      return false;
    }
    for (let i = old; i < kept.tokens.length && kept.tokens[i] !== undefined; ++i) {
      this.#tokens[i - kept.shift] = kept.tokens[i];
    }
    for (let i = old + 1; i < kept.states.length; ++i) this.#states.push(kept.states[i]);
    this.#kept = null;
    return this.#states.length > at + 1;
  }

  #tokenize(index, startStack) {
    const last = index === this.#lines.length - 1;
    const line = this.#lines[index] + (last ? '' : '\n');
    const stack = startStack.slice();
    const inner = new Array(line.length).fill(null);
    const paint = (start, end, names) => {
      const name = lastName(names);
      if (name) inner.fill(name, start, end);
    };
    const paintCaptures = (match, captures) => {
      if (!captures) return;
      for (const [group, capture] of Object.entries(captures)) {
        const span = match.indices[Number(group)];
        if (span) paint(span[0], span[1], [capture.name]);
      }
    };
    const base = () => stack.map((open) => open.name);
    let position = 0;
    while (position <= line.length) {
      const names = base();
      const top = stack.length > 0 ? stack[stack.length - 1] : null;
      const patterns = this.#patterns(top ? top.rule.patterns ?? [] : this.#grammar.patterns);
      let best = null;
      if (top) {
        const m = search(top.end, line, position);
        if (m) best = {start: m.index, kind: 'end', m};
      }
      for (const rule of patterns) {
        const m = search(this.#regex(rule.match ?? rule.begin), line, position);
        if (m && (best === null || m.index < best.start))
          best = {start: m.index, kind: 'rule', m, rule};
      }
      if (best === null) {
        paint(position, line.length, names);
        break;
      }
      const {m, rule, kind} = best;
      const end = m.index + m[0].length;
      paint(position, m.index, names);
      if (kind === 'end') {
        paint(m.index, end, names);
        paintCaptures(m, top.rule.endCaptures);
        stack.pop();
      } else if (rule.match !== undefined) {
        paint(m.index, end, [...names, rule.name]);
        paintCaptures(m, rule.captures);
      } else {
        paint(m.index, end, [...names, rule.name]);
        paintCaptures(m, rule.beginCaptures);
        stack.push({rule, end: this.#regex(rule.end), name: rule.name});
      }
      // A rule that matches nothing would never move on.
      if (end === position && kind !== 'end') break;
      position = end;
      if (position === line.length && kind !== 'end') break;
    }
    const tokens = [];
    const length = this.#lines[index].length;
    for (let start = 0; start < length;) {
      let end = start + 1;
      while (end < length && inner[end] === inner[start]) ++end;
      tokens.push({start, end, scope: inner[start]});
      start = end;
    }
    return {tokens, stack};
  }
}

// The first match at or after position, with the places of its groups.
function search(regex, line, position) {
  regex.lastIndex = position;
  return regex.exec(line);
}

/** The class of a stretch of the page's editor, from its innermost scope name. */
export function scopeClass(scope) {
  if (scope === null) return '';
  const classes = [
    ['invalid.', 'tm-invalid'],
    ['comment.block.skipped.', 'tm-skipped'],
    ['comment.', 'tm-comment'],
    ['punctuation.definition.comment.', 'tm-comment'],
    ['entity.name.', 'tm-name'],
    ['variable.other.reference.', 'tm-reference'],
    ['constant.character.escape.', 'tm-escape'],
    ['punctuation.definition.string.', 'tm-brace'],
    ['string.', 'tm-text'],
    ['punctuation.', 'tm-punctuation'],
  ];
  for (const [prefix, name] of classes) {
    if (scope.startsWith(prefix)) return name;
  }
  return '';
}
