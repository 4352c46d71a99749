// The page's service worker: the page, the program and the plotting library kept in the browser's
// cache, so that the page opens without the network once it has been seen. The network comes
// first (a new build is seen at once); the cache answers when it does not.
'use strict';
var CACHE = 'avalanche-page-2';
var KEPT = ['./', 'index.html', 'page.css', 'page.js', 'plots.js', 'explain.css', 'explain.js', 'lessons.js',
            'lessons/index.json', 'program.js', 'program.wasm', 'uPlot.iife.min.js', 'uPlot.min.css',
            'manifest.webmanifest', 'icon.svg', 'icon-192.png', 'icon-512.png'];
// Kept when they are there (the guide beside the page only when the build found it).
var OPTIONAL = ['guide.md', 'uPlot.LICENSE.txt'];

self.addEventListener('install', function(e) {
  e.waitUntil(caches.open(CACHE).then(function(cache) {
    return cache.addAll(KEPT).then(function() {
      return Promise.all(OPTIONAL.map(function(name) { return cache.add(name).catch(function() {}); }));
    }).then(function() {
      // And the lessons the list names.
      return cache.match('lessons/index.json').then(function(r) { return r.json(); }).then(function(index) {
        return Promise.all((index.lessons || []).map(function(l) {
          return cache.add('lessons/' + encodeURIComponent(l.file)).catch(function() {});
        }));
      }).catch(function() {});
    });
  }).then(function() { return self.skipWaiting(); }));
});

self.addEventListener('activate', function(e) {
  e.waitUntil(caches.keys().then(function(names) {
    return Promise.all(names.filter(function(n) { return n !== CACHE; }).map(function(n) { return caches.delete(n); }));
  }).then(function() { return self.clients.claim(); }));
});

self.addEventListener('fetch', function(e) {
  var request = e.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  // The page under any address (?seed=7 ...) is one page.
  var key = request.mode === 'navigate' ? 'index.html' : request;
  e.respondWith(fetch(request).then(function(response) {
    if (response.ok && response.type === 'basic') {
      var copy = response.clone();
      e.waitUntil(caches.open(CACHE).then(function(cache) { return cache.put(key, copy); }));
    }
    return response;
  }, function() {
    return caches.match(key, {ignoreSearch: true}).then(function(kept) { return kept || Response.error(); });
  }));
});
