'use strict';
// Test equipment for the page's trust boundary: origin A (the configured server, http, plus an https twin
// for mixed content) and origin B ("another site"), all on 127.0.0.1 with ports of their own. Pages of B
// report what native access they see to /report on B, so a test learns it even when B is never shown.
const http = require('node:http');
const os = require('node:os');
const https = require('node:https');
const { makeCertificates } = require('../../../testing/demo-server/lib/tls');

const HOST = '127.0.0.1';
// A 1x1 PNG for the passive mixed content.
const PIXEL = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64'
);

// What a page of B sends home: the three things only a trusted page may have.
const REPORT = `
<script>
  new Image().src = '/report?via=' + encodeURIComponent(location.search.slice(1) || location.pathname) +
    '&transport=' + (typeof qt !== 'undefined' && !!qt.webChannelTransport) +
    '&shell=' + (typeof window.NativeShell !== 'undefined') +
    '&info=' + (typeof window.kezInfo !== 'undefined');
</script>`;

function listen(server, host = HOST) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, host, () => resolve(server.address().port));
  });
}

// Loopback http counts as a secure origin to the browser engine, so insecure content needs another address
// of this machine; null when it has none.
function externalAddress() {
  for (const list of Object.values(os.networkInterfaces())) {
    for (const entry of list || []) {
      if (entry.family === 'IPv4' && !entry.internal) return entry.address;
    }
  }
  return null;
}

async function startHostileServers() {
  const state = { reports: [], requests: [] };
  const servers = [];
  const sockets = new Set();
  const tls = await makeCertificates();
  const origins = {};

  const send = (res, status, type, body, headers = {}) => {
    res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store', ...headers });
    res.end(body);
  };
  const page = (title, body) =>
    `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${title}</title></head>` +
    `<body style="background:#202020;color:#eee">${body}</body></html>`;

  function serverA(req, res) {
    const url = new URL(req.url, origins.a);
    const b = origins.b;
    switch (url.pathname) {
      case '/index.html':
      case '/second.html':
        return send(
          res,
          200,
          'text/html',
          page(
            `A ${url.pathname}`,
            `<h1>A</h1><a id="link" href="${b}/top.html?link">to B</a>` +
              `<a id="same" href="/second.html">to A</a>` +
              `<form id="form" method="get" action="${b}/top.html"><input name="form" value="1"></form>` +
              `<iframe id="frame" src="${b}/frame.html?frame" width="200" height="100"></iframe>`
          )
        );
      case '/redirect':
        return send(res, 302, 'text/plain', '', { Location: `${b}/top.html?redirect` });
      case '/blank-frame.html':
        // B's frame fills the top left corner; a click in it sends the top frame to about:blank.
        return send(
          res,
          200,
          'text/html',
          page(
            'A blank frame',
            `<iframe id="blanker" src="${b}/blanker.html" style="position:absolute;left:0;top:0;border:0" ` +
              'width="600" height="300"></iframe>'
          )
        );
      case '/sandboxed.html':
        // The server's own address, served as untrusted content: the document's origin is opaque.
        return send(res, 200, 'text/html', page('A sandboxed', '<p id="sandboxed">sandboxed</p>'), {
          'Content-Security-Policy': 'sandbox allow-scripts',
        });
      case '/open.html':
        // The pointer rests on one link while the page asks for another address.
        return send(
          res,
          200,
          'text/html',
          page(
            'A open',
            `<a id="hover" href="${b}/hovered.html" style="position:absolute;left:0;top:0;width:600px;height:300px;` +
              `display:block" onclick="window.open('${b}/requested.html'); return false;">open</a>`
          )
        );
      case '/mixed.html':
        // Served by the https twin: an http script (active) and an http image (passive).
        return send(
          res,
          200,
          'text/html',
          page(
            'A mixed',
            `<img id="pixel" src="${origins.bExternal}/pixel.png"><script src="${origins.bExternal}/insecure.js"></script>`
          )
        );
      default:
        return send(res, 404, 'text/plain', 'not found');
    }
  }

  function serverB(req, res) {
    const url = new URL(req.url, origins.b);
    state.requests.push({ path: url.pathname, query: url.search, time: Date.now() });
    switch (url.pathname) {
      case '/top.html':
      case '/frame.html':
        return send(res, 200, 'text/html', page('B', `<h1>B</h1>${REPORT}`));
      case '/System/Info/Public':
        // B passes for a media server, as a hostile page would set one up.
        return send(res, 200, 'application/json', '{"Id":"evil"}');
      case '/admin':
        return send(res, 200, 'text/html', page('B admin', '<p id="secret">secret</p>'));
      case '/blanker.html':
        return send(
          res,
          200,
          'text/html',
          page(
            'B blanker',
            '<a id="go" href="about:blank" target="_top" style="display:block;width:100%;height:300px">blank</a>'
          )
        );
      case '/report':
        state.reports.push(Object.fromEntries(url.searchParams));
        return send(res, 200, 'image/png', PIXEL);
      case '/pixel.png':
        return send(res, 200, 'image/png', PIXEL);
      case '/insecure.js':
        return send(
          res,
          200,
          'text/javascript',
          "window.insecureRan = true; new Image().src = '/report?via=insecure';"
        );
      default:
        return send(res, 404, 'text/plain', 'not found');
    }
  }

  const a = http.createServer(serverA);
  const aTls = https.createServer({ key: tls.key, cert: tls.cert }, serverA);
  const b = http.createServer(serverB);
  const bExternal = http.createServer(serverB);
  for (const s of [a, aTls, b, bExternal]) {
    s.on('connection', (socket) => {
      sockets.add(socket);
      socket.on('close', () => sockets.delete(socket));
    });
    servers.push(s);
  }
  origins.a = `http://${HOST}:${await listen(a)}`;
  origins.aTls = `https://${HOST}:${await listen(aTls)}`;
  origins.b = `http://${HOST}:${await listen(b)}`;
  const external = externalAddress();
  origins.bExternal = external ? `http://${external}:${await listen(bExternal, external)}` : null;
  if (!external) servers.pop();

  return {
    ...origins,
    state,
    reportsVia: (via) => state.reports.filter((r) => r.via === via),
    requestsTo: (path) => state.requests.filter((r) => r.path === path),
    async close() {
      for (const s of sockets) s.destroy();
      await Promise.all(servers.map((s) => new Promise((resolve) => s.close(() => resolve()))));
      await tls.remove();
    },
  };
}

// A server whose answers never end (or end after maxBytes): album art, a playlist, a subtitle file, media. Each
// body is written as fast as the client reads it; sent counts the bytes per path, stop() cuts every body.
// media: the bytes of a stream whose parts follow each other (MPEG-TS), sent again and again for a
// path ending in .ts.
async function startEndlessServer({ maxBytes = 2 * 1024 ** 3, media = null } = {}) {
  const sockets = new Set();
  const sent = {};
  const state = { stopped: false };
  const CHUNK = 256 * 1024;
  const bodies = {
    // A PNG header, then filler: a picture, by its first bytes.
    image: (n) => (n === 0 ? Buffer.concat([PIXEL, Buffer.alloc(CHUNK - PIXEL.length)]) : Buffer.alloc(CHUNK)),
    playlist: (n) => {
      let text = n === 0 ? '#EXTM3U\n' : '';
      for (let i = 0; text.length < CHUNK - 128; i++)
        text += `#EXTINF:10,entry ${n}-${i}\nhttp://${HOST}:9/e/${n}-${i}.mkv\n`;
      return Buffer.from(text);
    },
    subtitles: (n) => {
      let text = '';
      for (let i = 0; text.length < CHUNK - 128; i++) {
        const s = (n * 4096 + i) % 360000;
        const t = `${String(Math.floor(s / 3600)).padStart(2, '0')}:${String(Math.floor(s / 60) % 60).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;
        text += `${n * 4096 + i + 1}\n${t},000 --> ${t},500\nline ${i} of part ${n}\n\n`;
      }
      return Buffer.from(text);
    },
  };
  if (media) bodies.media = () => media;
  const kinds = [
    [/\.ts$/, 'media', 'video/mp2t'],
    [/^\/Items\/[^/]+\/Images\//, 'image', 'image/png'],
    [/\.m3u$/, 'playlist', 'audio/x-mpegurl'],
    [/\.srt$/, 'subtitles', 'application/x-subrip'],
  ];
  const server = http.createServer((req, res) => {
    const { pathname } = new URL(req.url, `http://${HOST}`);
    const kind = kinds.find(([re]) => re.test(pathname));
    if (!kind) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      return res.end('not found');
    }
    res.writeHead(200, { 'Content-Type': kind[2], 'Cache-Control': 'public, max-age=3600' });
    sent[pathname] = sent[pathname] || 0;
    let n = 0;
    const pump = () => {
      while (!state.stopped && sent[pathname] < maxBytes) {
        const chunk = bodies[kind[1]](n++);
        sent[pathname] += chunk.length;
        if (!res.write(chunk)) return res.once('drain', pump);
      }
      return res.end();
    };
    res.on('error', () => {});
    pump();
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  const url = `http://${HOST}:${await listen(server)}`;
  const stop = () => {
    state.stopped = true;
    for (const s of sockets) s.destroy();
  };
  return {
    url,
    sent,
    stop,
    close: async () => {
      stop();
      await new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

module.exports = { startHostileServers, startEndlessServer, externalAddress };
