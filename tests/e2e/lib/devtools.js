'use strict';
// Chrome DevTools protocol client: finds the page on /json and talks to it over its WebSocket.
const http = require('node:http');
const { EventEmitter } = require('node:events');
const { WebSocketClient } = require('./websocket');
const { sleep } = require('./processes');

function getJson(port, path, timeoutMs = 2000) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path, timeout: timeoutMs }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (c) => {
        body += c;
      });
      res.on('end', () => {
        if (res.statusCode !== 200) return reject(new Error(`DevTools ${path}: HTTP ${res.statusCode}`));
        try {
          resolve(JSON.parse(body));
        } catch (err) {
          reject(err);
        }
      });
    });
    req.once('timeout', () => req.destroy(new Error('DevTools request timed out')));
    req.once('error', reject);
  });
}

function listTargets(port) {
  return getJson(port, '/json/list');
}

// Waits until /json lists a page whose address matches (a string prefix, a RegExp or a function).
async function waitForPage(port, match, { timeoutMs = 30000, isAlive } = {}) {
  const test =
    typeof match === 'function'
      ? match
      : match instanceof RegExp
        ? (u) => match.test(u)
        : match
          ? (u) => u.startsWith(match)
          : () => true;
  const deadline = Date.now() + timeoutMs;
  let last = null;
  let lastError = null;
  while (Date.now() < deadline) {
    if (isAlive && !isAlive()) throw new Error('the program ended while waiting for its DevTools page');
    try {
      last = await listTargets(port);
      const page = last.find((t) => t.type === 'page' && t.webSocketDebuggerUrl && test(t.url));
      if (page) return page;
    } catch (err) {
      lastError = err;
    }
    await sleep(200);
  }
  throw new Error(
    `no DevTools page matching ${match} within ${timeoutMs} ms; targets: ` +
      `${JSON.stringify(last && last.map((t) => ({ type: t.type, url: t.url })))}${lastError ? `; last error: ${lastError.message}` : ''}`
  );
}

class DevToolsClient extends EventEmitter {
  static async connect(webSocketDebuggerUrl) {
    const ws = await WebSocketClient.connect(webSocketDebuggerUrl);
    const client = new DevToolsClient(ws);
    await client.send('Runtime.enable');
    return client;
  }

  constructor(ws) {
    super();
    this.ws = ws;
    this.nextId = 1;
    this.pending = new Map();
    this.console = [];
    this.exceptions = [];
    ws.on('message', (text) => this.onMessage(text));
    ws.on('close', () => {
      for (const { reject, timer } of this.pending.values()) {
        clearTimeout(timer);
        reject(new Error('DevTools connection closed'));
      }
      this.pending.clear();
      this.emit('close');
    });
    ws.on('error', () => {});
    this.on('Runtime.consoleAPICalled', (p) => {
      this.console.push({ type: p.type, text: p.args.map(describe).join(' '), time: Date.now() });
      if (this.console.length > 2000) this.console.shift();
    });
    this.on('Runtime.exceptionThrown', (p) => this.exceptions.push(exceptionText(p.exceptionDetails)));
  }

  onMessage(text) {
    let msg;
    try {
      msg = JSON.parse(text);
    } catch {
      return;
    }
    if (msg.id !== undefined && this.pending.has(msg.id)) {
      const { resolve, reject, timer, method } = this.pending.get(msg.id);
      this.pending.delete(msg.id);
      clearTimeout(timer);
      if (msg.error)
        reject(new Error(`${method}: ${msg.error.message}${msg.error.data ? ` (${msg.error.data})` : ''}`));
      else resolve(msg.result);
    } else if (msg.method) {
      this.emit(msg.method, msg.params || {});
    }
  }

  send(method, params = {}, { timeoutMs = 15000 } = {}) {
    return new Promise((resolve, reject) => {
      const id = this.nextId++;
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method}: no answer within ${timeoutMs} ms`));
      }, timeoutMs);
      this.pending.set(id, { resolve, reject, timer, method });
      try {
        this.ws.send(JSON.stringify({ id, method, params }));
      } catch (err) {
        clearTimeout(timer);
        this.pending.delete(id);
        reject(err);
      }
    });
  }

  // Evaluates an expression in the page; promises are awaited; the value comes back as JSON.
  async evaluate(expression, { awaitPromise = true, returnByValue = true, timeoutMs = 15000 } = {}) {
    const result = await this.send(
      'Runtime.evaluate',
      { expression, awaitPromise, returnByValue, userGesture: true },
      { timeoutMs }
    );
    if (result.exceptionDetails) {
      const err = new Error(`page exception: ${exceptionText(result.exceptionDetails)}`);
      err.exceptionDetails = result.exceptionDetails;
      throw err;
    }
    return returnByValue ? result.result.value : result.result;
  }

  close() {
    return this.ws.close();
  }
}

function describe(obj) {
  if (!obj) return String(obj);
  if (obj.type === 'string') return obj.value;
  if ('value' in obj) return JSON.stringify(obj.value);
  return obj.description || obj.type;
}

function exceptionText(details) {
  if (!details) return 'unknown exception';
  const ex = details.exception;
  return (ex && (ex.description || ex.value)) || details.text || 'exception';
}

module.exports = { DevToolsClient, waitForPage, listTargets, getJson };
