// The playground page: a template editor, the findings of quorble-check beside it, and the texts
// of a seed word as quorble shows them, one after another.
//
// The engine runs in three Workers (worker.js), each with its own copy of the JavaScript module:
// the quick check (every change, at once), the survey of the start states (the full check, a
// moment after the typing stops; a newer change ends a running one), and the texts. The page's
// own thread only highlights and draws.
//
// For tests and for users' own scripts the page keeps its element ids (source, seed, another,
// wide, count, download, texts, passes, findings) and window.quorblePlayground:
//   setSource(text)  sets the editor's text; a Promise resolved once texts, passes and the quick
//                    findings of that text are drawn
//   getSource()      the editor's text
import {indexOfColumn, screenColumn, screenColumnOfIndex} from './columns.js';
import {scopeClass, Tokenizer} from './textmate.js';

// What the seed prompt of quorble keeps of a typed word: whole characters, up to 255 bytes.
const MAX_SEED_BYTES = 255;
const MAX_COUNT = 1000;
// The survey waits for a pause in the typing this long, in milliseconds.
const SURVEY_DELAY = 300;
// Lines drawn above and below the editor's visible ones.
const SPARE_LINES = 10;
const STORAGE_KEY = 'quorble-playground';

const FIRST_SOURCE = `/* A tiny source: the first template is where every text starts. */
story: {The $animal $verb.} | {A $animal once $verb.};
animal: {fox} | {owl} | {marsh $animal};
verb: {sang} | {slept all winter};
`;

const utf8 = new TextEncoder();
const byId = (id) => document.getElementById(id);

// The longest beginning of word, in whole characters, that fits in MAX_SEED_BYTES bytes.
function seedPrompted(word) {
  if (utf8.encode(word).length <= MAX_SEED_BYTES) return word;
  let kept = '';
  let size = 0;
  for (const character of word) {
    const length = utf8.encode(character).length;
    if (size + length > MAX_SEED_BYTES) break;
    kept += character;
    size += length;
  }
  return kept;
}

function plural(n, one, many) {
  return `${n} ${n === 1 ? one : many}`;
}

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

// One Worker of worker.js; restart() replaces it by a fresh one (the way to stop its work).
class Engine {
  constructor(onMessage, onFailure) {
    this.onMessage = onMessage;
    this.onFailure = onFailure;
    this.ready = null;
    this.restart();
  }

  restart() {
    this.worker?.terminate();
    const worker = new Worker(new URL('worker.js', import.meta.url), {type: 'module'});
    this.worker = worker;
    this.ready = new Promise((resolve) => {
      worker.onmessage = ({data}) => {
        if (data.type === 'ready') {
          resolve(data);
        } else {
          this.onMessage(data);
        }
      };
    });
    worker.onerror = (event) => {
      event.preventDefault();
      if (this.worker === worker) this.onFailure(event.message || 'the engine could not start');
    };
  }

  async post(message) {
    const worker = this.worker;
    await this.ready;
    if (this.worker === worker) worker.postMessage(message);
  }
}

// The editor: a textarea over a highlighted copy of its text, of which only the lines in view
// are drawn, with the findings marked in it and the line numbers beside it.
class EditorView {
  constructor(textarea, lines, gutter, tokenizer) {
    this.textarea = textarea;
    this.lines = lines;
    this.gutter = gutter;
    this.tokenizer = tokenizer;
    this.marks = new Map();       // line index -> [{start, end, severity}] (start === end: a point)
    this.wholeLines = new Map();  // line index -> severity
    this.frame = 0;
    // Line index -> {tokens, marks, whole, node}: a line drawn again only when its stretches or
    // its marks changed.
    this.drawn = new Map();
    this.lineHeight = parseFloat(getComputedStyle(textarea).lineHeight) || 20;
    this.characterWidth = this.#measureCharacter();
    textarea.addEventListener('scroll', () => this.schedule());
    new ResizeObserver(() => this.schedule()).observe(textarea);
  }

  #measureCharacter() {
    const probe = element('span', '', 'x'.repeat(100));
    probe.style.cssText = 'position:absolute;visibility:hidden;white-space:pre';
    this.lines.appendChild(probe);
    const width = probe.getBoundingClientRect().width / 100;
    probe.remove();
    return width || 8;
  }

  textChanged() {
    this.tokenizer.setText(this.textarea.value);
    this.render();
  }

  // Findings as marks: a stretch underlined, a place without width as a bar, a line without
  // a column shaded whole.
  setFindings(findings) {
    this.marks = new Map();
    this.wholeLines = new Map();
    const count = this.tokenizer.lineCount;
    const add = (index, start, end, severity) => {
      if (!this.marks.has(index)) this.marks.set(index, []);
      this.marks.get(index).push({start, end, severity});
    };
    for (const finding of findings) {
      const first = finding.line - 1;
      if (first < 0 || first >= count) continue;
      if (finding.column === 0) {
        if (this.wholeLines.get(first) !== 'error') this.wholeLines.set(first, finding.severity);
        continue;
      }
      const text = this.tokenizer.line(first);
      const start = indexOfColumn(text, finding.column);
      const last = Math.min(finding.endLine || finding.line, count) - 1;
      if (finding.endColumn === 0 || last < first) {
        add(first, start, start, finding.severity);
        continue;
      }
      for (let index = first; index <= last; ++index) {
        const line = this.tokenizer.line(index);
        const from = index === first ? start : 0;
        const to = index === last ? indexOfColumn(line, finding.endColumn) : line.length;
        add(index, from, Math.max(from, to), finding.severity);
      }
    }
    this.render();
  }

  schedule() {
    if (this.frame === 0) {
      this.frame = requestAnimationFrame(() => {
        this.frame = 0;
        this.render();
      });
    }
  }

  render() {
    const {scrollTop, scrollLeft, clientHeight} = this.textarea;
    const count = this.tokenizer.lineCount;
    const first = Math.max(0, Math.floor(scrollTop / this.lineHeight) - SPARE_LINES);
    const last =
        Math.min(count - 1, Math.ceil((scrollTop + clientHeight) / this.lineHeight) + SPARE_LINES);
    const lines = document.createDocumentFragment();
    const numbers = document.createDocumentFragment();
    const drawn = new Map();
    for (let index = first; index <= last; ++index) {
      const whole = this.wholeLines.get(index);
      const tokens = this.tokenizer.tokens(index);
      const marks = this.marks.get(index);
      let line = this.drawn.get(index);
      if (line === undefined || line.tokens !== tokens || line.marks !== marks ||
          line.whole !== whole) {
        line = {tokens, marks, whole, node: this.#line(index, tokens, marks ?? [])};
        if (whole) line.node.classList.add(`whole-${whole}`);
      }
      drawn.set(index, line);
      const number = element('div', '', String(index + 1));
      const severity = whole ?? marks?.[0]?.severity;
      if (severity) number.className = `line-${severity}`;
      lines.appendChild(line.node);
      numbers.appendChild(number);
    }
    this.drawn = drawn;
    this.lines.replaceChildren(lines);
    this.gutter.replaceChildren(numbers);
    const top = first * this.lineHeight - scrollTop;
    this.lines.style.transform = `translate(${- scrollLeft}px, ${top}px)`;
    this.gutter.style.transform = `translateY(${top}px)`;
    // Room for the widest number the source can reach, so the gutter does not grow as it scrolls.
    this.gutter.parentElement.style.minWidth = `${Math.max(3, String(count).length) + 2.5}ch`;
  }

  // One line, cut where its highlighting or its marks change.
  #line(index, tokens, marks) {
    const text = this.tokenizer.line(index);
    const cuts = new Set([0, text.length]);
    for (const token of tokens) cuts.add(token.start);
    for (const mark of marks) {
      cuts.add(Math.min(mark.start, text.length));
      cuts.add(Math.min(mark.end, text.length));
    }
    const places = [...cuts].sort((a, b) => a - b);
    const line = element('div', 'hl-line');
    let token = 0;
    for (let i = 0; i < places.length; ++i) {
      const start = places[i];
      for (const mark of marks) {
        if (mark.start === mark.end && Math.min(mark.start, text.length) === start) {
          line.appendChild(element('span', `point-${mark.severity}`));
        }
      }
      if (i + 1 === places.length) break;
      const end = places[i + 1];
      while (token + 1 < tokens.length && tokens[token].end <= start) ++token;
      const classes = [scopeClass(tokens[token]?.scope ?? null)];
      const covering =
          marks.filter((mark) => mark.start <= start && mark.end >= end && mark.end > mark.start);
      if (covering.length > 0) {
        classes.push(
            covering.some((mark) => mark.severity === 'error') ? 'mark-error' : 'mark-warning');
      }
      line.appendChild(element('span', classes.filter(Boolean).join(' '), text.slice(start, end)));
    }
    if (text.length === 0) line.appendChild(document.createTextNode('\u200b'));
    return line;
  }

  // The cursor at byte column `column` (from 1; 0: the line's start) of line (from 1), in view.
  goTo(line, column) {
    const textarea = this.textarea;
    const lines = textarea.value.split('\n');
    const index = Math.min(Math.max(line, 1), lines.length) - 1;
    let offset = 0;
    for (let i = 0; i < index; ++i) offset += lines[i].length + 1;
    const within = column > 0 ? indexOfColumn(lines[index], column) : 0;
    textarea.focus({preventScroll: true});
    textarea.setSelectionRange(offset + within, offset + within);
    const top = index * this.lineHeight;
    if (top < textarea.scrollTop ||
        top + 2 * this.lineHeight > textarea.scrollTop + textarea.clientHeight) {
      textarea.scrollTop = Math.max(0, top - textarea.clientHeight / 3);
    }
    const x = (screenColumnOfIndex(lines[index], within) - 1) * this.characterWidth;
    if (x < textarea.scrollLeft ||
        x + 4 * this.characterWidth > textarea.scrollLeft + textarea.clientWidth) {
      textarea.scrollLeft = Math.max(0, x - textarea.clientWidth / 2);
    }
    this.render();
  }

  // The cursor's line and screen column, from 1.
  cursor() {
    const before = this.textarea.value.slice(0, this.textarea.selectionStart);
    const lineStart = before.lastIndexOf('\n') + 1;
    const line = before.length - before.replaceAll('\n', '').length + 1;
    return {line, column: screenColumnOfIndex(before.slice(lineStart), before.length - lineStart)};
  }
}

class Playground {
  constructor(grammar) {
    this.source = byId('source');
    this.seed = byId('seed');
    this.another = byId('another');
    this.wide = byId('wide');
    this.count = byId('count');
    this.download = byId('download');
    this.textsList = byId('texts');
    this.passesList = byId('passes');
    this.findingsList = byId('findings');
    this.status = byId('status');
    this.editor = new EditorView(
        this.source, byId('highlight-lines'), byId('gutter-lines'), new Tokenizer(grammar));

    // The source: its version goes up with every change.
    this.version = 0;
    this.changedAt = performance.now();
    // Findings: the quick ones at once, the survey's once the typing pauses.
    this.quickBusy = false;
    this.quickPending = false;
    this.quickDrawn = -1;
    this.surveyDrawn = -1;
    this.surveyBusy = false;
    this.surveyTimer = 0;
    // Texts: a run is one seed's stream of one source and generator, from text 0.
    this.run = 0;
    this.runVersion = 0;
    this.want = 0;
    this.texts = [];
    this.textsDrawn = -1;
    this.downloadUrl = null;
    this.waiters = [];
    this.saveTimer = 0;

    const failed = (message) => this.#failed(message);
    this.checker = new Engine((data) => this.#quickFindings(data), failed);
    this.surveyor = new Engine((data) => this.#surveyFindings(data), failed);
    this.generator = new Engine((data) => this.#madeTexts(data), failed);
  }

  async start() {
    const saved = this.#saved();
    this.source.value = saved.source ?? FIRST_SOURCE;
    this.seed.value = seedPrompted(saved.seed ?? '');
    this.count.value = String(this.#countOf(saved.count) ?? 1);
    this.editor.textChanged();
    this.#showCursor();

    this.source.addEventListener('input', () => this.#sourceChanged());
    this.source.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        this.#another();
      }
    });
    document.addEventListener('selectionchange', () => this.#showCursor());
    this.source.addEventListener('keyup', () => this.#showCursor());
    this.seed.addEventListener('input', () => {
      const kept = seedPrompted(this.seed.value);
      if (kept !== this.seed.value) this.seed.value = kept;
      this.#newRun();
      this.#save();
    });
    this.count.addEventListener('input', () => {
      if (this.#countOf(this.count.value) !== null) {
        this.#newRun();
        this.#save();
      }
    });
    // A count out of range becomes the nearest one once it is entered; an empty field means 1.
    this.count.addEventListener('change', () => {
      if (this.count.value === '' || this.#countOf(this.count.value) !== null) return;
      this.count.value = String(this.#clampedCount());
      this.#newRun();
    });
    byId('controls').addEventListener('submit', (event) => event.preventDefault());
    this.another.addEventListener('click', () => this.#another());
    this.wide.addEventListener('change', () => this.#newRun());

    const ready = await this.generator.ready;
    this.status.textContent = `Quorble ${ready.version}`;
    if (!ready.wide) byId('wide-label').remove();
    this.#sourceChanged();
  }

  setSource(text) {
    this.source.value = text;
    this.#sourceChanged();
    return this.#drawn(this.version);
  }

  getSource() {
    return this.source.value;
  }

  // --- the source and its findings

  #sourceChanged() {
    this.version += 1;
    this.changedAt = performance.now();
    // The check first: the Worker runs it while this thread highlights.
    this.#requestQuick();
    this.editor.textChanged();
    this.#scheduleSurvey();
    this.#newRun();
    this.#save();
  }

  #requestQuick() {
    if (this.quickBusy) {
      this.quickPending = true;
      return;
    }
    this.quickBusy = true;
    this.checker.post(
        {type: 'check', version: this.version, source: this.source.value, quick: true});
  }

  #quickFindings(data) {
    this.quickBusy = false;
    if (data.version === this.version) {
      // The survey's findings, once there, hold the quick ones too.
      if (this.surveyDrawn !== this.version) this.#drawFindings(data.findings, true);
      this.quickDrawn = data.version;
      this.quickMs = performance.now() - this.changedAt;
      this.#summarise();
      this.#settle();
    }
    if (this.quickPending) {
      this.quickPending = false;
      this.#requestQuick();
    }
  }

  #scheduleSurvey() {
    clearTimeout(this.surveyTimer);
    // A survey of an older source is of no use: its Worker is stopped and a new one started.
    if (this.surveyBusy) {
      this.surveyor.restart();
      this.surveyBusy = false;
    }
    this.findingsList.setAttribute('aria-busy', 'true');
    const version = this.version;
    this.surveyTimer = setTimeout(() => {
      this.surveyBusy = true;
      this.surveyStart = performance.now();
      this.surveyor.post({type: 'check', version, source: this.source.value, quick: false});
    }, SURVEY_DELAY);
  }

  #surveyFindings(data) {
    this.surveyBusy = false;
    if (data.version !== this.version) return;
    this.surveyDrawn = data.version;
    this.surveyMs = data.ms;
    this.#drawFindings(data.findings, false);
    this.findingsList.setAttribute('aria-busy', 'false');
    this.#summarise();
  }

  #drawFindings(findings, quick) {
    this.findingsList.dataset.version = String(this.version);
    this.findingsList.dataset.survey = quick ? 'pending' : 'done';
    const lines = this.source.value.split('\n');
    // The same findings as those drawn, on lines that read the same: nothing to draw again.
    const shown = JSON.stringify(findings.map((finding) => [finding, lines[finding.line - 1]]));
    if (shown === this.findingsShown) return;
    this.findingsShown = shown;
    const items = findings.map((finding) => {
      const button = element('button', `finding ${finding.severity}`);
      button.type = 'button';
      const text = lines[finding.line - 1] ?? '';
      // quorble-check prints the screen column where the module counts bytes.
      const shown = finding.line > 0 && finding.column > 0 ? screenColumn(text, finding.column) : 0;
      button.dataset.line = String(finding.line);
      button.dataset.column = String(shown);
      button.dataset.kind = finding.kind;
      const where = finding.line === 0 ? 'source' :
          shown > 0                    ? `${finding.line}:${shown}` :
                                         `${finding.line}`;
      button.append(
          element('span', 'where', where), element('span', 'message', finding.message),
          element('span', 'kind', `${finding.severity} · ${finding.kind}`));
      button.addEventListener('click', () => this.editor.goTo(finding.line, finding.column));
      const item = element('li');
      item.appendChild(button);
      return item;
    });
    this.findingsList.replaceChildren(...items);
    this.findings = findings;
    this.editor.setFindings(findings);
  }

  #summarise() {
    const findings = this.findings ?? [];
    const errors = findings.filter((finding) => finding.severity === 'error').length;
    const warnings = findings.length - errors;
    const parts = [
      errors > 0 ? plural(errors, 'error', 'errors') : '',
      warnings > 0 ? plural(warnings, 'warning', 'warnings') : ''
    ].filter(Boolean);
    const survey = this.surveyDrawn === this.version ? `survey ${Math.round(this.surveyMs)} ms` :
                                                       'survey to come';
    byId('findings-summary').textContent =
        `${parts.join(', ') || 'none'} · quick ${Math.round(this.quickMs ?? 0)} ms · ${survey}`;
  }

  // --- texts

  #countOf(value) {
    const n = Number(value);
    return Number.isInteger(n) && n >= 1 && n <= MAX_COUNT ? n : null;
  }

  #clampedCount() {
    const n = Math.round(Number(this.count.value));
    return Number.isFinite(n) ? Math.min(Math.max(n, 1), MAX_COUNT) : 1;
  }

  // From text 0 again: a new source, seed word, generator or count.
  #newRun() {
    this.run += 1;
    this.runVersion = this.version;
    this.texts = [];
    this.want = this.#countOf(this.count.value) ?? this.#clampedCount();
    // The old texts stay until the new ones replace them, so the lists do not flicker.
    this.replaceTexts = true;
    this.#requestTexts();
  }

  #another() {
    if (this.textsDrawn !== this.runVersion || this.error) return;
    this.want += this.#countOf(this.count.value) ?? this.#clampedCount();
    this.#requestTexts();
  }

  #requestTexts() {
    this.textsDrawn = -1;
    this.error = null;
    this.another.disabled = true;
    this.generator.post({
      type: 'texts',
      run: this.run,
      source: this.source.value,
      seed: this.seed.value,
      wide: this.wide.isConnected && this.wide.checked,
      want: this.want,
    });
  }

  #madeTexts(data) {
    if (data.run !== this.run || data.from !== this.texts.length) return;
    const items = data.texts.map(({text}, i) => {
      const item = element('li');
      item.append(element('span', 'index', String(data.from + i)), element('div', 'text', text));
      return item;
    });
    if (this.replaceTexts) {
      this.replaceTexts = false;
      this.textsList.replaceChildren();
      this.passesList.replaceChildren();
      byId('texts-notice').textContent = '';
    }
    this.textsList.append(...items);
    this.texts.push(...data.texts);
    this.textsList.scrollTop = this.textsList.scrollHeight;
    if (data.passes !== null) {
      this.passesList.replaceChildren(...data.passes.map((pass, i) => {
        const item = element('li');
        item.append(
            element('span', 'label', i === 0 ? 'start' : `pass ${i}`),
            element('div', 'pass', pass));
        return item;
      }));
    }
    if (data.error) {
      this.error = data.error;
      byId('texts-notice').textContent = this.#errorText(data.error);
    }
    if (data.want === this.want && (this.texts.length >= this.want || data.error)) {
      this.textsDrawn = this.runVersion;
      this.another.disabled = Boolean(data.error);
      byId('texts-summary').textContent =
          this.texts.length > 0 ? plural(this.texts.length, 'text', 'texts') : '';
      this.#offerDownload();
      this.#settle();
    }
  }

  // quorble-print's words for a source it cannot use.
  #errorText(error) {
    if (error.kind === 'empty-start') return 'No templates! The first template has no alternative.';
    if (error.kind === 'no-templates') return 'No text: the source defines no template.';
    if (error.line > 0) return `No text: the source stops at line ${error.line}: ${error.message}.`;
    return `No text: ${error.message}.`;
  }

  // The texts shown, as quorble-print writes them: each followed by a line feed.
  #offerDownload() {
    if (this.downloadUrl !== null) URL.revokeObjectURL(this.downloadUrl);
    this.downloadUrl = null;
    if (this.texts.length === 0) {
      this.download.removeAttribute('href');
      this.download.setAttribute('aria-disabled', 'true');
      return;
    }
    const parts = [];
    for (const {bytes} of this.texts) parts.push(bytes, '\n');
    this.downloadUrl = URL.createObjectURL(new Blob(parts, {type: 'text/plain'}));
    this.download.href = this.downloadUrl;
    this.download.removeAttribute('aria-disabled');
  }

  // --- the rest

  #drawn(version) {
    return new Promise((resolve) => {
      this.waiters.push({version, resolve});
      this.#settle();
    });
  }

  #settle() {
    const done = Math.min(this.quickDrawn, this.textsDrawn);
    this.waiters = this.waiters.filter((waiter) => {
      if (waiter.version > done) return true;
      waiter.resolve();
      return false;
    });
  }

  #showCursor() {
    const {line, column} = this.editor.cursor();
    byId('cursor').textContent = `line ${line}, column ${column}`;
  }

  #failed(message) {
    this.status.textContent = `The engine stopped: ${message}`;
    this.status.classList.add('failed');
  }

  #saved() {
    try {
      return JSON.parse(localStorage.getItem(STORAGE_KEY)) ?? {};
    } catch {
      return {};
    }
  }

  // The source, seed and count kept for the next visit, a moment after the last change.
  #save() {
    clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => {
      try {
        localStorage.setItem(STORAGE_KEY, JSON.stringify({
          source: this.source.value,
          seed: this.seed.value,
          count: this.count.value,
        }));
      } catch {
        // Storage may be off or full; the page works without it.
      }
    }, 500);
  }
}

async function main() {
  let playground;
  const ready = (async () => {
    const response = await fetch(new URL('quorble.tmLanguage.json', import.meta.url));
    playground = new Playground(await response.json());
    await playground.start();
  })();
  window.quorblePlayground = {
    setSource: async (text) => {
      await ready;
      return playground.setSource(text);
    },
    getSource: () => byId('source').value,
  };
  // Offline once loaded: a service worker keeps every file (where the browser allows one).
  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register(new URL('service-worker.js', import.meta.url)).catch(() => {});
  }
  try {
    await ready;
  } catch (error) {
    byId('status').textContent = `The playground could not start: ${error.message}`;
  }
}

main();
