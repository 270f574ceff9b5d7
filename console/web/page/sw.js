// SPDX-License-Identifier: MIT
// The page's service worker: it keeps the page's three files, so that a page once loaded from a
// server loads again with the server gone. Each file is fetched from the server first (a new
// build replaces the kept one), and taken from the kept copies when the server cannot be reached.
'use strict';
const kCache = 'zunktriv-{{BUILD}}';
const kFiles = ['./', 'index.html', 'zunktriv.js', 'zunktriv.wasm'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(
      names.filter((n) => n.startsWith('zunktriv-') && n !== kCache).map((n) => caches.delete(n))))
      .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(fetch(event.request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      caches.open(kCache).then((cache) => cache.put(event.request, copy));
    }
    return response;
  }).catch(() => caches.match(event.request, {ignoreSearch: true}).then(
      (kept) => kept || Response.error())));
});
