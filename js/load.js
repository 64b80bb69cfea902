// The start of quorble.mjs, before the code emcc writes: where the compiled library comes from.
// In Node the module reads quorble.wasm from the file beside it; in a browser the compiled code
// fetches it from the URL beside the module's own. The code emcc writes is built for the web
// alone (its Node support would look for CommonJS names an ES module has not); a Node program
// gets the same code with the bytes already read.
const quorbleWasmUrl = new URL('quorble.wasm', import.meta.url);
const quorbleInNode =
    typeof process === 'object' && process !== null && typeof process.versions?.node === 'string';
// Random seeds: the Web Crypto API, a global from Node 19 on and in every browser.
const quorbleCrypto =
    globalThis.crypto ?? (quorbleInNode ? (await import('node:crypto')).webcrypto : undefined);
let quorbleStarted;
const quorbleReady = new Promise((resolve, reject) => {
  quorbleStarted = {resolve, reject};
});
// emcc's code takes this object for its own (it declares `var Module` too).
var Module = {
  wasmBinary: quorbleInNode ? (await import('node:fs')).readFileSync(quorbleWasmUrl) : undefined,
  locateFile: () => quorbleWasmUrl.href,
  onRuntimeInitialized: () => quorbleStarted.resolve(),
  onAbort: (what) => quorbleStarted.reject(new Error(`quorble.wasm could not start: ${what}`)),
  // The library writes nothing; should the runtime ever, it must not reach a page's console.
  print: () => {},
  printErr: () => {},
};
