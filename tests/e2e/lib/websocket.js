'use strict';
// A small WebSocket client (RFC 6455) for the DevTools protocol: text frames, ping/pong, close.
const http = require('node:http');
const crypto = require('node:crypto');
const { EventEmitter } = require('node:events');

const GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

class WebSocketClient extends EventEmitter {
  static connect(url, { timeoutMs = 10000 } = {}) {
    return new Promise((resolve, reject) => {
      const u = new URL(url);
      if (u.protocol !== 'ws:') return reject(new Error(`only ws: addresses are supported: ${url}`));
      const key = crypto.randomBytes(16).toString('base64');
      const req = http.request({
        host: u.hostname, port: u.port, path: u.pathname + u.search, method: 'GET',
        headers: { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Key': key, 'Sec-WebSocket-Version': '13' },
        timeout: timeoutMs,
      });
      req.once('timeout', () => req.destroy(new Error(`WebSocket handshake with ${url} timed out`)));
      req.once('error', reject);
      req.once('response', (res) => reject(new Error(`WebSocket handshake refused: HTTP ${res.statusCode}`)));
      req.once('upgrade', (res, socket, head) => {
        const expected = crypto.createHash('sha1').update(key + GUID).digest('base64');
        if (res.headers['sec-websocket-accept'] !== expected) {
          socket.destroy();
          return reject(new Error('WebSocket handshake: wrong Sec-WebSocket-Accept'));
        }
        socket.setTimeout(0);
        resolve(new WebSocketClient(socket, head));
      });
      req.end();
    });
  }

  constructor(socket, head) {
    super();
    this.socket = socket;
    this.buffer = head && head.length ? Buffer.from(head) : Buffer.alloc(0);
    this.fragments = [];
    this.fragmentOpcode = 0;
    this.closed = false;
    socket.setNoDelay(true);
    socket.on('data', (chunk) => {
      this.buffer = Buffer.concat([this.buffer, chunk]);
      this.parse();
    });
    socket.on('close', () => this.finish());
    socket.on('error', (err) => this.emit('error', err));
    if (this.buffer.length) setImmediate(() => this.parse());
  }

  finish() {
    if (this.closed) return;
    this.closed = true;
    this.emit('close');
  }

  parse() {
    for (;;) {
      const b = this.buffer;
      if (b.length < 2) return;
      const fin = (b[0] & 0x80) !== 0;
      const opcode = b[0] & 0x0f;
      const masked = (b[1] & 0x80) !== 0;
      let len = b[1] & 0x7f;
      let pos = 2;
      if (len === 126) {
        if (b.length < 4) return;
        len = b.readUInt16BE(2);
        pos = 4;
      } else if (len === 127) {
        if (b.length < 10) return;
        len = Number(b.readBigUInt64BE(2));
        pos = 10;
      }
      let mask = null;
      if (masked) {
        if (b.length < pos + 4) return;
        mask = b.subarray(pos, pos + 4);
        pos += 4;
      }
      if (b.length < pos + len) return;
      let payload = Buffer.from(b.subarray(pos, pos + len));
      if (mask) for (let i = 0; i < payload.length; i++) payload[i] ^= mask[i & 3];
      this.buffer = b.subarray(pos + len);
      this.frame(fin, opcode, payload);
    }
  }

  frame(fin, opcode, payload) {
    if (opcode === 0x8) {
      if (!this.closed) this.write(0x8, payload.subarray(0, 2));
      this.socket.end();
      this.finish();
      return;
    }
    if (opcode === 0x9) return this.write(0xa, payload);
    if (opcode === 0xa) return undefined;
    if (opcode === 0x1 || opcode === 0x2) {
      this.fragmentOpcode = opcode;
      this.fragments = [payload];
    } else if (opcode === 0x0) {
      this.fragments.push(payload);
    } else {
      return undefined;
    }
    if (!fin) return undefined;
    const data = Buffer.concat(this.fragments);
    this.fragments = [];
    this.emit('message', this.fragmentOpcode === 0x1 ? data.toString('utf8') : data);
    return undefined;
  }

  write(opcode, payload) {
    if (this.socket.destroyed) return;
    const len = payload.length;
    const header = [0x80 | opcode];
    if (len < 126) header.push(0x80 | len);
    else if (len < 65536) header.push(0x80 | 126, len >> 8, len & 0xff);
    else {
      header.push(0x80 | 127);
      const big = Buffer.alloc(8);
      big.writeBigUInt64BE(BigInt(len));
      header.push(...big);
    }
    const mask = crypto.randomBytes(4);
    const masked = Buffer.alloc(len);
    for (let i = 0; i < len; i++) masked[i] = payload[i] ^ mask[i & 3];
    this.socket.write(Buffer.concat([Buffer.from(header), mask, masked]));
  }

  send(text) {
    if (this.closed) throw new Error('WebSocket is closed');
    this.write(0x1, Buffer.from(String(text), 'utf8'));
  }

  close() {
    if (this.closed) return Promise.resolve();
    return new Promise((resolve) => {
      this.once('close', resolve);
      this.write(0x8, Buffer.from([0x03, 0xe8]));
      setTimeout(() => {
        this.socket.destroy();
        this.finish();
      }, 1000).unref();
    });
  }
}

module.exports = { WebSocketClient };
