'use strict';
// A plain HTTP(S) request for tests: no redirects followed, raw header names kept.
const http = require('node:http');
const https = require('node:https');

function request(url, { method = 'GET', headers = {}, ca, timeoutMs = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    const u = new URL(url);
    const mod = u.protocol === 'https:' ? https : http;
    const req = mod.request(u, { method, headers, ca, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () =>
        resolve({
          status: res.statusCode,
          headers: res.headers,
          rawHeaders: res.rawHeaders,
          body: Buffer.concat(chunks),
          text() {
            return this.body.toString('utf8');
          },
          json() {
            return JSON.parse(this.body.toString('utf8'));
          },
        })
      );
      res.on('error', reject);
    });
    req.setTimeout(timeoutMs, () => req.destroy(Object.assign(new Error(`timed out: ${url}`), { code: 'ETIMEDOUT' })));
    req.on('error', reject);
    req.end();
  });
}

module.exports = { request };
