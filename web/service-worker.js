// Keeps the playground working without a network once it has been loaded: every file of the
// page is stored at the first visit, and each request goes to the network first, falling back to
// the stored copy (so a rebuilt page is seen at once while the server is there).
const CACHE = 'quorble-playground';
const FILES = [
  './',
  'index.html',
  'playground.css',
  'playground.js',
  'textmate.js',
  'columns.js',
  'widths.js',
  'worker.js',
  'quorble.mjs',
  'quorble.wasm',
  'quorble.tmLanguage.json',
];

self.addEventListener('install', (event) => {
  event.waitUntil(
      caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(request, response.clone());
      return response;
    } catch (error) {
      const kept = await cache.match(request, {ignoreSearch: true});
      if (kept) return kept;
      throw error;
    }
  })());
});
