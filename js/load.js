// The start of quorble.mjs, before the code emcc writes: where the compiled library comes from.
// The module compiles quorble.wasm itself, from the file beside it in Node and from the URL
// beside its own in a browser, and hands emcc's code the instance (its instantiateWasm hook);
// emcc's code is built for the web alone, whose Node support would look for CommonJS names an
// ES module has not. Importing the module fails, with the reason, when the wasm cannot be had;
// nothing else is left behind.
const quorbleWasmUrl = new URL('quorble.wasm', import.meta.url);
const quorbleInNode =
    typeof process === 'object' && process !== null && typeof process.versions?.node === 'string';
// Random seeds: the Web Crypto API, a global from Node 19 on and in every browser.
const quorbleCrypto = globalThis.crypto ??
    (quorbleInNode ? (await import(/* webpackIgnore: true */ 'node:crypto')).webcrypto : undefined);

async function quorbleInstance(imports) {
  if (quorbleInNode) {
    const {readFile} = await import(/* webpackIgnore: true */ 'node:fs/promises');
    return (await WebAssembly.instantiate(await readFile(quorbleWasmUrl), imports)).instance;
  }
  const response = await fetch(quorbleWasmUrl, {credentials: 'same-origin'});
  if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
  // Compiled as it arrives where the server names it as wasm, as the streaming compiler needs.
  if (typeof WebAssembly.instantiateStreaming === 'function' &&
      response.headers.get('Content-Type')?.startsWith('application/wasm')) {
    return (await WebAssembly.instantiateStreaming(response, imports)).instance;
  }
  return (await WebAssembly.instantiate(await response.arrayBuffer(), imports)).instance;
}

let quorbleStarted;
const quorbleReady = new Promise((resolve, reject) => {
  quorbleStarted = {resolve, reject};
});
// emcc's code takes this object for its own (it declares `var Module` too).
var Module = {
  instantiateWasm(imports, receiveInstance) {
    quorbleInstance(imports).then((instance) => receiveInstance(instance)).catch((error) => {
      quorbleStarted.reject(new Error(`${quorbleWasmUrl.href} could not be loaded: ${error}`));
    });
    return {};  // the instance comes later
  },
  onRuntimeInitialized: () => quorbleStarted.resolve(),
  // The library writes nothing; should the runtime ever, it must not reach a page's console.
  print: () => {},
  printErr: () => {},
};
