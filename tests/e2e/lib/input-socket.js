'use strict';
// Client of the program's "input" local socket: JSON lines ended by CR LF in both directions.
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { EventEmitter } = require('node:events');
const { sleep } = require('./processes');

class InputSocketClient extends EventEmitter {
  constructor(socket) {
    super();
    this.socket = socket;
    this.messages = [];
    this.invalidLines = [];
    this.closed = false;
    let pending = '';
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => {
      pending += chunk;
      let nl;
      while ((nl = pending.indexOf('\n')) >= 0) {
        const line = pending.slice(0, nl).trim();
        pending = pending.slice(nl + 1);
        if (!line) continue;
        try {
          const msg = JSON.parse(line);
          this.messages.push(msg);
          this.emit('message', msg);
        } catch {
          this.invalidLines.push(line);
        }
      }
    });
    socket.on('close', () => {
      this.closed = true;
      this.emit('close');
    });
    socket.on('error', () => {});
    // The first line from the program is its greeting (version and build date).
    this.greeting = new Promise((resolve, reject) => {
      if (this.messages.length) return resolve(this.messages[0]);
      const timer = setTimeout(() => reject(new Error('no greeting on the input socket within 10 s')), 10000);
      this.once('message', (m) => {
        clearTimeout(timer);
        resolve(m);
      });
    });
    this.greeting.catch(() => {});
  }

  send(message) {
    return new Promise((resolve, reject) => {
      this.socket.write(`${JSON.stringify(message)}\r\n`, (err) => (err ? reject(err) : resolve()));
    });
  }

  // Bytes as they are: broken lines, pieces, lines without an end.
  write(data) {
    return new Promise((resolve, reject) => {
      this.socket.write(data, (err) => (err ? reject(err) : resolve()));
    });
  }

  // One key message; with source "direct" the keycode is the action itself.
  sendKey(keycode, { source = 'direct', client = 'e2e' } = {}) {
    return this.send({ client, source, keycode });
  }

  close() {
    if (this.closed) return Promise.resolve();
    return new Promise((resolve) => {
      this.socket.once('close', resolve);
      this.socket.end();
      setTimeout(() => this.socket.destroy(), 1000).unref();
    });
  }
}

// Connects to the socket at socketPath, retrying while it does not exist yet.
async function connectInputSocket(socketPath, { timeoutMs = 15000 } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  while (Date.now() < deadline) {
    try {
      const socket = await new Promise((resolve, reject) => {
        const s = net.connect(socketPath);
        s.once('connect', () => resolve(s));
        s.once('error', reject);
      });
      return new InputSocketClient(socket);
    } catch (err) {
      lastError = err;
      await sleep(100);
    }
  }
  throw new Error(`cannot connect to ${socketPath} within ${timeoutMs} ms: ${lastError && lastError.message}`);
}

// Where the program puts a local socket: in the per-user runtime folder, named from the profile and the
// channel; a data folder other than the standard one (dataDir, given for --config-dir) adds a short identity
// of that folder, and a profile name no socket can hold (or too long for a socket address, with room for the
// temporary name Qt binds first) is replaced by a stand-in of its own.
function localSocketPath({ runtimeDir, dataDir = null, profileName, channel }) {
  const hash = (text) => crypto.createHash('sha256').update(text, 'utf8').digest('hex').slice(0, 16);
  const prefix = dataDir ? `marlowen-desktop-${hash(fs.realpathSync(dataDir))}` : 'marlowen-desktop';
  const name = profileName || 'default';
  const full = (part) => path.join(runtimeDir, `${prefix}.${part}.${channel}`);
  // eslint-disable-next-line no-control-regex
  if (!/[/\\\x00-\x1f\x7f]/.test(name) && Buffer.byteLength(full(name)) + 8 < 108) return full(name);
  return full(`#${hash(name)}`);
}

module.exports = { connectInputSocket, InputSocketClient, localSocketPath };
