// The playground's engine work, off the page's thread: each Worker of this script loads the
// JavaScript module and answers one kind of request at a time.
//
//   {type: 'check', version, source, quick}   -> {type: 'findings', version, quick, findings, ms}
//   {type: 'texts', run, source, seed, wide, want}
//                                             -> {type: 'texts', run, from, texts, passes, error}
//
// A texts request for the run the worker is on carries on where its stream stands; one for
// another run starts a new stream at text 0. A long request gives way between texts to a newer
// one, so "another" and a changed source never wait for a list they no longer want.
import {check, Grammar, QuorbleError, version} from './quorble.mjs';

// Whether the module has a wide generator (an option it does not know is a TypeError).
function hasWide() {
  const grammar = Grammar.fromString('s: {x};');
  try {
    grammar.stream({seedValue: 0, n: 0, wide: false}).free();
    return true;
  } catch (error) {
    if (error instanceof TypeError) return false;
    throw error;
  } finally {
    grammar.free();
  }
}

const decoder = new TextDecoder();
// How long a texts request works before it looks for a newer one, in milliseconds.
const SLICE = 15;

let latest = 0;      // the run of the newest texts request received
let current = null;  // {run, source, grammar, stream, made}

function describe(error) {
  if (error instanceof QuorbleError)
    return {kind: error.kind, line: error.line, message: error.message};
  return {kind: 'internal', line: 0, message: String(error?.message ?? error)};
}

function openRun(request) {
  if (current !== null && current.run === request.run) return current;
  if (current !== null) {
    current.stream?.free();
    if (current.source !== request.source) current.grammar?.free();
  }
  const kept = current !== null && current.source === request.source ? current.grammar : null;
  current =
      {run: request.run, source: request.source, grammar: kept, stream: null, made: 0, error: null};
  try {
    current.grammar ??= Grammar.fromString(request.source);
    const options = {seed: request.seed, passes: true, bytes: true};
    if (request.wide) options.wide = true;
    current.stream = current.grammar.stream(options);
  } catch (error) {
    current.error = describe(error);
  }
  return current;
}

// Yields to the worker's event loop, where a newer request may be waiting.
const pause = () => new Promise((resolve) => setTimeout(resolve, 0));

async function makeTexts(request) {
  const run = openRun(request);
  const from = run.made;
  const texts = [];
  let passes = null;
  let error = run.error;
  let sliceStart = performance.now();
  while (error === null && run.made < request.want) {
    let made;
    try {
      made = run.stream.next();
    } catch (thrown) {
      error = describe(thrown);
      run.error = error;
      break;
    }
    run.made += 1;
    passes = made;
    texts.push(made[made.length - 1]);
    if (performance.now() - sliceStart > SLICE) {
      await pause();
      if (latest !== request.run || current !== run) return;  // a newer run took over
      sliceStart = performance.now();
    }
  }
  postMessage({
    type: 'texts',
    run: request.run,
    want: request.want,
    from,
    texts: texts.map((bytes) => ({text: decoder.decode(bytes), bytes})),
    passes: passes === null ? null : passes.map((bytes) => decoder.decode(bytes)),
    error,
  });
}

// Texts requests one after another, each given way to by a newer one.
let queue = Promise.resolve();

onmessage = ({data: request}) => {
  if (request.type === 'check') {
    const start = performance.now();
    let findings;
    try {
      findings = check(request.source, {quick: request.quick});
    } catch (error) {
      findings = [{
        line: 0,
        column: 0,
        endLine: 0,
        endColumn: 0,
        severity: 'error',
        kind: 'internal',
        message: describe(error).message
      }];
    }
    postMessage({
      type: 'findings',
      version: request.version,
      quick: request.quick,
      findings,
      ms: performance.now() - start
    });
  } else if (request.type === 'texts') {
    latest = request.run;
    queue = queue.then(() => (latest === request.run ? makeTexts(request) : undefined));
  }
};

postMessage({type: 'ready', version, wide: hasWide()});
