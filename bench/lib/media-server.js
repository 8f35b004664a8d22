'use strict';
// Serves a bench's own media files over HTTP on loopback, with byte ranges: the player plays only http(s)
// addresses. Only the files named when it starts are served, each under /media/<name>.
const http = require('node:http');
const path = require('node:path');
const { sendFile } = require('../../testing/demo-server/lib/server');

async function serveMedia(files) {
  const byName = new Map(files.map((file) => [path.basename(file), path.resolve(file)]));
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname.replace(/^\/media\//, ''));
    const file = byName.get(name);
    if (!file || !['GET', 'HEAD'].includes(req.method)) {
      res.writeHead(404, { 'Content-Length': 0 });
      return res.end();
    }
    return sendFile(req, res, file);
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const base = `http://127.0.0.1:${server.address().port}/media/`;
  return {
    url: (file) => base + encodeURIComponent(path.basename(file)),
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}

module.exports = { serveMedia };
