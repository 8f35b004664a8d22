'use strict';
// The demo media server: a small stand-in for a personal media server on 127.0.0.1.
const http = require('node:http');
const https = require('node:https');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');
const library = require('./library');
const { renderImage } = require('./images');
const { ensureMedia, defaultMediaDir, mediaFiles, srtToVtt, subtitleFile } = require('./media');
const { makeCertificates } = require('./tls');

const HOST = '127.0.0.1';
const DEFAULT_PORT = 8321;
const WEB_DIR = path.resolve(__dirname, '..', 'web');
const MAX_DELAY_MS = 120000;
const MAX_THROTTLE_BPS = 1 << 30;
const MAX_LOGGED_REQUESTS = 5000;
const LAST_MODIFIED = 'Mon, 01 Jan 2024 00:00:00 GMT';

const CSP_VALUE =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
  "media-src 'self' blob:; connect-src 'self'; object-src 'none'; frame-ancestors 'none'";

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.mkv': 'video/x-matroska',
  '.webm': 'video/webm',
  '.mp3': 'audio/mpeg',
  '.flac': 'audio/flac',
  '.m4a': 'audio/mp4',
  '.srt': 'application/x-subrip; charset=utf-8',
  '.vtt': 'text/vtt; charset=utf-8',
};

// Answers of "/bad-info/<variant>/System/Info/Public": each is not a valid public system information.
const BAD_INFO = {
  'empty-id': { type: 'json', body: JSON.stringify({ Id: '', ServerName: library.SERVER_NAME }) },
  'number-id': { type: 'json', body: JSON.stringify({ Id: 42, ServerName: library.SERVER_NAME }) },
  'no-id': { type: 'json', body: JSON.stringify({ ServerName: library.SERVER_NAME }) },
  array: { type: 'json', body: JSON.stringify([{ Id: library.SERVER_ID }]) },
  'not-json': { type: 'text', body: '<html><body>Not a media server</body></html>' },
};

function send(res, status, body, headers = {}) {
  const data = Buffer.isBuffer(body) ? body : Buffer.from(String(body));
  res.writeHead(status, { 'Content-Length': data.length, ...headers });
  res.end(data);
}

function sendJson(res, status, value, headers = {}) {
  send(res, status, JSON.stringify(value), { 'Content-Type': 'application/json; charset=utf-8', ...headers });
}

function notFound(res, what = 'Not found') {
  sendJson(res, 404, { error: what });
}

function queryValue(query, name) {
  if (query.has(name)) return query.get(name);
  for (const [k, v] of query) if (k.toLowerCase() === name.toLowerCase()) return v;
  return null;
}

// Serves a file with byte ranges, as media players and HTML media elements ask for them.
// A throttled body goes out in tenths of a second's worth of bytes, each after its share of the second.
function pipeThrottled(file, start, end, res, bytesPerSecond) {
  const chunk = Math.max(1, Math.floor(bytesPerSecond / 10));
  const stream = fs.createReadStream(file, { start, end, highWaterMark: chunk });
  let timer = null;
  stream.on('data', (data) => {
    stream.pause();
    res.write(data);
    timer = setTimeout(() => stream.resume(), Math.round((data.length / bytesPerSecond) * 1000));
  });
  stream.on('end', () => res.end());
  stream.on('error', () => res.destroy());
  res.on('close', () => {
    clearTimeout(timer);
    stream.destroy();
  });
}

async function sendFile(req, res, file, extraHeaders = {}, { bytesPerSecond = 0 } = {}) {
  let stat;
  try {
    stat = await fsp.stat(file);
  } catch {
    return notFound(res, 'No such file');
  }
  const type = TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream';
  const headers = {
    'Content-Type': type,
    'Accept-Ranges': 'bytes',
    'Last-Modified': stat.mtime.toUTCString(),
    ...extraHeaders,
  };
  let start = 0,
    end = stat.size - 1,
    status = 200;
  const range = req.headers.range;
  if (range) {
    const m = /^bytes=(\d*)-(\d*)$/.exec(range.trim());
    if (!m || (m[1] === '' && m[2] === '')) {
      return send(res, 416, '', { 'Content-Range': `bytes */${stat.size}` });
    }
    if (m[1] === '') {
      start = Math.max(0, stat.size - Number(m[2]));
    } else {
      start = Number(m[1]);
      if (m[2] !== '') end = Math.min(end, Number(m[2]));
    }
    if (start > end || start >= stat.size) {
      return send(res, 416, '', { 'Content-Range': `bytes */${stat.size}` });
    }
    status = 206;
    headers['Content-Range'] = `bytes ${start}-${end}/${stat.size}`;
  }
  headers['Content-Length'] = end - start + 1;
  res.writeHead(status, headers);
  if (req.method === 'HEAD') return res.end();
  if (bytesPerSecond > 0) return pipeThrottled(file, start, end, res, bytesPerSecond);
  const stream = fs.createReadStream(file, { start, end });
  stream.on('error', () => res.destroy());
  res.on('close', () => stream.destroy());
  stream.pipe(res);
}

// Waits ms milliseconds (at most MAX_DELAY_MS) unless the client leaves first; answers whether to go on.
async function holdBack(res, ms) {
  await new Promise((resolve) => {
    const timer = setTimeout(resolve, Math.min(ms, MAX_DELAY_MS));
    res.on('close', () => {
      clearTimeout(timer);
      resolve();
    });
  });
  return !(res.destroyed || res.writableEnded);
}

function safeJoin(dir, rel) {
  let decoded;
  try {
    decoded = decodeURIComponent(rel);
  } catch {
    return null;
  }
  if (decoded.includes('\0')) return null;
  const full = path.resolve(dir, '.' + path.posix.normalize('/' + decoded));
  return full === dir || full.startsWith(dir + path.sep) ? full : null;
}

class DemoServer {
  constructor(options = {}) {
    this.options = options;
    this.mediaDir = path.resolve(options.mediaDir || defaultMediaDir());
    this.requests = [];
    this.flakyCounts = new Map();
    this.sockets = new Set();
    this.servers = [];
    this.httpPort = null;
    this.httpsPort = null;
    this.tls = null;
    this.log = options.log || (() => {});
    // Holds back every image answer by this many milliseconds (also settable while running).
    this.imageDelayMs = Number(options.imageDelayMs) || 0;
  }

  ensureMedia() {
    return ensureMedia(this.mediaDir);
  }

  get url() {
    return `http://${HOST}:${this.httpPort}`;
  }

  get httpsUrl() {
    return this.httpsPort ? `https://${HOST}:${this.httpsPort}` : null;
  }

  get webClientUrl() {
    return `${this.url}/web/index.html`;
  }

  get caFile() {
    return this.tls ? this.tls.caFile : null;
  }

  clearRequests() {
    this.requests.length = 0;
  }

  // Requests seen so far whose path (without query) matches: a string (exact) or a RegExp.
  requestsTo(pattern) {
    return this.requests.filter((r) => (typeof pattern === 'string' ? r.path === pattern : pattern.test(r.path)));
  }

  async start() {
    const port = this.options.port ?? DEFAULT_PORT;
    const httpServer = http.createServer((req, res) => this.onRequest(req, res, 'http'));
    this.httpPort = await this.listen(httpServer, port);
    if (this.options.https) {
      this.tls = await makeCertificates();
      const httpsServer = https.createServer({ key: this.tls.key, cert: this.tls.cert }, (req, res) =>
        this.onRequest(req, res, 'https')
      );
      this.httpsPort = await this.listen(httpsServer, this.options.httpsPort ?? 0);
    }
    if (this.options.prepareMedia) {
      this.ensureMedia().catch((err) => this.log(`media generation failed: ${err.message}`));
    }
    return this;
  }

  listen(server, port) {
    return new Promise((resolve, reject) => {
      server.on('connection', (socket) => {
        this.sockets.add(socket);
        socket.on('close', () => this.sockets.delete(socket));
      });
      server.on('secureConnection', (socket) => {
        this.sockets.add(socket);
        socket.on('close', () => this.sockets.delete(socket));
      });
      server.once('error', reject);
      server.listen(port, HOST, () => {
        server.removeListener('error', reject);
        this.servers.push(server);
        resolve(server.address().port);
      });
    });
  }

  async close() {
    const closed = this.servers.map((s) => new Promise((r) => s.close(() => r())));
    for (const socket of this.sockets) socket.destroy();
    await Promise.all(closed);
    this.servers = [];
    if (this.tls) await this.tls.remove();
  }

  onRequest(req, res, scheme) {
    const url = new URL(req.url, `${scheme}://${HOST}`);
    const ctx = { scheme, headers: {}, prefix: '', entry: null };
    if (url.pathname !== '/_demo/requests') {
      ctx.entry = {
        time: Date.now(),
        scheme,
        method: req.method,
        url: req.url,
        path: url.pathname,
        query: Object.fromEntries(url.searchParams),
        headers: req.headers,
      };
      this.requests.push(ctx.entry);
      if (this.requests.length > MAX_LOGGED_REQUESTS)
        this.requests.splice(0, this.requests.length - MAX_LOGGED_REQUESTS);
    }
    this.log(`${scheme} ${req.method} ${req.url}`);
    Promise.resolve(this.route(req, res, url.pathname, url.searchParams, ctx)).catch((err) => {
      this.log(`error serving ${req.url}: ${err.stack || err}`);
      if (!res.headersSent) sendJson(res, 500, { error: String(err.message || err) });
      else res.destroy();
    });
  }

  async route(req, res, pathname, query, ctx) {
    if (pathname === '/_demo/requests') {
      if (req.method === 'DELETE') {
        this.clearRequests();
        return send(res, 204, '');
      }
      if (req.method === 'GET' || req.method === 'HEAD') return sendJson(res, 200, this.requests);
      return send(res, 405, 'Method not allowed', { Allow: 'GET, HEAD, DELETE' });
    }
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      return send(res, 405, 'Method not allowed', { Allow: 'GET, HEAD' });
    }
    let m;
    // Behaviour prefixes: each applies and hands the rest of the path on, so they can be combined
    // and a base address derived from ".../web/..." keeps them for "/System/Info/Public".
    if ((m = /^\/slow\/(\d+)(\/.*)$/.exec(pathname))) {
      if (!(await holdBack(res, Number(m[1])))) return undefined;
      return this.route(req, res, m[2], query, { ...ctx, prefix: ctx.prefix + `/slow/${m[1]}` });
    }
    if ((m = /^\/throttle\/(\d+)(\/.*)$/.exec(pathname))) {
      const rate = Number(m[1]);
      if (rate < 1 || rate > MAX_THROTTLE_BPS)
        return send(res, 400, `Throttle must be 1 to ${MAX_THROTTLE_BPS} bytes per second`);
      return this.route(req, res, m[2], query, {
        ...ctx,
        prefix: ctx.prefix + `/throttle/${m[1]}`,
        bytesPerSecond: rate,
      });
    }
    if ((m = /^\/fail\/(\d{3})(\/.*)?$/.exec(pathname))) {
      const status = Number(m[1]);
      if (status < 400 || status > 599) return send(res, 400, 'Failure status must be 400 to 599');
      return sendJson(res, status, { error: `Demo failure ${status}` }, ctx.headers);
    }
    if ((m = /^\/hang(\/.*)?$/.exec(pathname))) {
      return undefined; // never answered; the socket is destroyed when the client leaves or the server closes
    }
    if ((m = /^\/hang-info(\/.*)$/.exec(pathname))) {
      // Only the server information never answers: the pages before it are served.
      if (m[1] === '/System/Info/Public') return undefined;
      return this.route(req, res, m[1], query, { ...ctx, prefix: ctx.prefix + '/hang-info' });
    }
    if ((m = /^\/endless(\/.*)?$/.exec(pathname))) {
      // A body that never ends (no length announced), until the client leaves or 1 GiB has gone out.
      res.writeHead(200, {
        'Content-Type': 'application/json; charset=utf-8',
        'Cache-Control': 'no-cache',
        ...ctx.headers,
      });
      // The log tells how much went out and whether the client left before the end.
      const entry = ctx.entry || {};
      const chunk = Buffer.alloc(64 * 1024, 0x20);
      let sent = 0;
      entry.bodyBytes = 0;
      entry.clientLeft = false;
      const pump = () => {
        while (!res.destroyed && sent < 1 << 30) {
          sent += chunk.length;
          entry.bodyBytes = sent;
          if (!res.write(chunk)) return void res.once('drain', pump);
        }
        res.end();
      };
      res.on('close', () => {
        if (!res.writableFinished) entry.clientLeft = true;
        sent = 1 << 30;
      });
      return pump();
    }
    if ((m = /^\/big\/(\d+)(\/.*)$/.exec(pathname))) {
      // An otherwise valid answer of exactly that many bytes: blanks before the server information, or a
      // comment inside any other page.
      const size = Number(m[1]);
      if (size > 1 << 28) return send(res, 400, 'Size must be at most 256 MiB');
      const info = m[2] === '/System/Info/Public';
      const tail = info ? `{"Id":"${library.SERVER_ID}"}` : '<!DOCTYPE html><html><body><p>Big page</p></body></html>';
      const body = info
        ? ' '.repeat(Math.max(0, size - tail.length)) + tail
        : `<!--${'x'.repeat(Math.max(0, size - tail.length - 7))}-->` + tail;
      return send(res, 200, body, {
        'Content-Type': info ? 'application/json; charset=utf-8' : 'text/html; charset=utf-8',
        'Cache-Control': 'no-cache',
        ...ctx.headers,
      });
    }
    if ((m = /^\/flaky\/(\d+)(\/.*)$/.exec(pathname))) {
      const key = ctx.prefix + pathname;
      const seen = this.flakyCounts.get(key) || 0;
      this.flakyCounts.set(key, seen + 1);
      if (seen < Number(m[1])) return sendJson(res, 503, { error: `Demo flaky failure ${seen + 1} of ${m[1]}` });
      return this.route(req, res, m[2], query, { ...ctx, prefix: ctx.prefix + `/flaky/${m[1]}` });
    }
    if ((m = /^\/bad-info\/([a-z-]+)(\/.*)$/.exec(pathname))) {
      const variant = BAD_INFO[m[1]];
      if (!variant) return notFound(res, 'Unknown bad-info variant');
      if (m[2] === '/System/Info/Public') {
        const type = variant.type === 'json' ? 'application/json; charset=utf-8' : 'text/html; charset=utf-8';
        return send(res, 200, variant.body, { 'Content-Type': type, 'Cache-Control': 'no-cache', ...ctx.headers });
      }
      return this.route(req, res, m[2], query, { ...ctx, prefix: ctx.prefix + `/bad-info/${m[1]}` });
    }
    if ((m = /^\/csp(\/.*)$/.exec(pathname))) {
      return this.route(req, res, m[1], query, {
        ...ctx,
        prefix: ctx.prefix + '/csp',
        headers: { ...ctx.headers, 'Content-Security-Policy': CSP_VALUE },
      });
    }
    if ((m = /^\/csp-report-only(\/.*)$/.exec(pathname))) {
      return this.route(req, res, m[1], query, {
        ...ctx,
        prefix: ctx.prefix + '/csp-report-only',
        headers: { ...ctx.headers, 'content-Security-Policy-Report-Only': CSP_VALUE },
      });
    }
    const search = query.toString() ? `?${query}` : '';
    if ((m = /^\/(redirect|moved)(\/.*)$/.exec(pathname))) {
      const status = m[1] === 'moved' ? 301 : 302;
      return send(res, status, '', { Location: ctx.prefix + m[2] + search, ...ctx.headers });
    }
    if ((m = /^\/to-(https|http)(\/.*)$/.exec(pathname))) {
      const port = m[1] === 'https' ? this.httpsPort : this.httpPort;
      if (!port) return notFound(res, 'No https server running');
      return send(res, 302, '', { Location: `${m[1]}://${HOST}:${port}${ctx.prefix}${m[2]}${search}`, ...ctx.headers });
    }
    return this.routeApi(req, res, pathname, query, ctx);
  }

  async routeApi(req, res, pathname, query, ctx) {
    let m;
    if (pathname === '/') return send(res, 302, '', { Location: ctx.prefix + '/web/index.html' });
    if (pathname === '/web') return send(res, 301, '', { Location: ctx.prefix + '/web/' });
    if ((m = /^\/web\/(.*)$/.exec(pathname))) {
      const file = safeJoin(WEB_DIR, m[1] === '' ? 'index.html' : m[1]);
      if (!file) return notFound(res);
      return sendFile(req, res, file, { 'Cache-Control': 'no-cache', ...ctx.headers }, ctx);
    }
    if (pathname === '/pages/plain.html') {
      return send(
        res,
        200,
        '<!DOCTYPE html><html><head><title>Plain page</title></head><body><p>Plain page</p></body></html>',
        { 'Content-Type': 'text/html; charset=utf-8', ...ctx.headers }
      );
    }
    if (pathname === '/System/Info/Public') {
      return sendJson(
        res,
        200,
        {
          Id: library.SERVER_ID,
          ServerName: library.SERVER_NAME,
          Version: library.SERVER_VERSION,
          ProductName: 'Zephyrion Demo Media Server',
          OperatingSystem: process.platform,
          LocalAddress: `${ctx.scheme}://${HOST}:${ctx.scheme === 'https' ? this.httpsPort : this.httpPort}${ctx.prefix}`,
          StartupWizardCompleted: true,
        },
        { 'Cache-Control': 'no-cache', ...ctx.headers }
      );
    }
    if (pathname === '/Items') {
      const parentId = queryValue(query, 'ParentId');
      if (parentId && !library.getItem(parentId)) return notFound(res, 'No such parent');
      const items = library.listItems({ parentId });
      return sendJson(res, 200, { Items: items, TotalRecordCount: items.length, StartIndex: 0 }, ctx.headers);
    }
    if ((m = /^\/Items\/([^/]+)$/.exec(pathname))) {
      const item = library.getItem(decodeURIComponent(m[1]));
      return item ? sendJson(res, 200, item, ctx.headers) : notFound(res, 'No such item');
    }
    if ((m = /^\/Items\/([^/]+)\/Images\/(Primary|Backdrop)(?:\/(\d+))?$/.exec(pathname))) {
      // Image addresses are formed at the server's root, where no /slow prefix reaches them.
      if (this.imageDelayMs > 0 && !(await holdBack(res, this.imageDelayMs))) return undefined;
      return this.sendImage(req, res, decodeURIComponent(m[1]), m[2], m[3], query, ctx);
    }
    if ((m = /^\/(Videos|Audio)\/([^/]+)\/stream(?:\.([a-z0-9]+))?$/.exec(pathname))) {
      return this.sendStream(req, res, m[1], decodeURIComponent(m[2]), m[3], ctx);
    }
    if ((m = /^\/Videos\/([^/]+)\/Subtitles\/(\d+)\/Stream\.(srt|vtt)$/.exec(pathname))) {
      return this.sendSubtitle(req, res, decodeURIComponent(m[1]), Number(m[2]), m[3], ctx);
    }
    if ((m = /^\/media\/([^/]+)$/.exec(pathname))) {
      const name = decodeURIComponent(m[1]);
      if (!mediaFiles().includes(name)) return notFound(res, 'No such media file');
      const dir = await this.ensureMedia();
      return sendFile(req, res, path.join(dir, name), ctx.headers, ctx);
    }
    return notFound(res);
  }

  sendImage(req, res, id, kind, index, query, ctx) {
    if (kind === 'Primary' && index !== undefined) return notFound(res, 'No such image');
    if (kind === 'Backdrop' && index !== undefined && index !== '0') return notFound(res, 'No such image');
    const info = library.imageInfo(id, kind);
    if (!info) return notFound(res, 'No such image');
    const tag = queryValue(query, 'tag');
    // A tag names one version of the image: an out-of-date tag finds nothing.
    if (tag !== null && tag !== info.tag) return notFound(res, 'Image tag does not match');
    let maxWidth = null;
    const mw = queryValue(query, 'maxWidth');
    if (mw !== null) {
      if (!/^\d+$/.test(mw) || Number(mw) < 1)
        return sendJson(res, 400, { error: 'maxWidth must be a positive integer' });
      maxWidth = Number(mw);
    }
    const etag = `"${info.tag}"`;
    const headers = {
      'Content-Type': 'image/png',
      ETag: etag,
      'Last-Modified': LAST_MODIFIED,
      'Cache-Control': tag !== null ? 'public, max-age=31536000' : 'no-cache',
      ...ctx.headers,
    };
    if (req.headers['if-none-match'] === etag) {
      res.writeHead(304, headers);
      return res.end();
    }
    const { png } = renderImage(kind, info, maxWidth);
    return send(res, 200, png, headers);
  }

  async sendStream(req, res, kind, id, ext, ctx) {
    const item = library.getItem(id);
    if (!item || (kind === 'Videos' ? item.MediaType !== 'Video' : item.MediaType !== 'Audio')) {
      return notFound(res, 'No such item');
    }
    let file;
    if (kind === 'Videos') {
      const v = library.VIDEOS[id];
      file = ext === 'webm' ? v.browserFile : v.file;
      if (ext && ext !== 'webm' && ext !== 'mkv') return notFound(res, 'No such container');
    } else {
      file = library.TRACKS[id].file;
      if (ext && ext !== path.extname(file).slice(1)) return notFound(res, 'No such container');
    }
    const dir = await this.ensureMedia();
    return sendFile(req, res, path.join(dir, file), ctx.headers, ctx);
  }

  async sendSubtitle(req, res, id, index, format, ctx) {
    const item = library.getItem(id);
    const v = library.VIDEOS[id];
    const stream = item && item.MediaStreams.find((s) => s.Index === index && s.Type === 'Subtitle');
    if (!stream) return notFound(res, 'No such subtitle');
    const dir = await this.ensureMedia();
    let file;
    if (stream.IsExternal) {
      file = path.basename(stream.Path);
    } else {
      const embedded = item.MediaStreams.filter((s) => s.Type === 'Subtitle' && !s.IsExternal);
      file = subtitleFile(id, embedded.indexOf(stream));
    }
    if (!v) return notFound(res, 'No such subtitle');
    if (format === 'srt') return sendFile(req, res, path.join(dir, file), ctx.headers, ctx);
    const text = srtToVtt(await fsp.readFile(path.join(dir, file), 'utf8'));
    return send(res, 200, text, { 'Content-Type': TYPES['.vtt'], ...ctx.headers });
  }
}

async function startDemoServer(options = {}) {
  const server = new DemoServer(options);
  await server.start();
  return server;
}

module.exports = { startDemoServer, DemoServer, DEFAULT_PORT, HOST, CSP_VALUE, BAD_INFO, sendFile };
