'use strict';
// The DevTools connection's WebSocket: the `ws` package behind the small interface the harness uses
// (connect, text 'message' events, send, a close that resolves once closed).
const { EventEmitter } = require('node:events');
const WebSocket = require('ws');

class WebSocketClient extends EventEmitter {
  static connect(url, { timeoutMs = 10000 } = {}) {
    return new Promise((resolve, reject) => {
      const socket = new WebSocket(url, { handshakeTimeout: timeoutMs, perMessageDeflate: false, maxPayload: 0 });
      socket.once('open', () => {
        socket.off('error', reject);
        resolve(new WebSocketClient(socket));
      });
      socket.once('error', reject);
    });
  }

  constructor(socket) {
    super();
    this.socket = socket;
    this.closed = false;
    socket.on('message', (data, isBinary) => this.emit('message', isBinary ? data : data.toString('utf8')));
    socket.on('close', () => {
      this.closed = true;
      this.emit('close');
    });
    socket.on('error', (err) => this.emit('error', err));
  }

  send(text) {
    if (this.closed || this.socket.readyState !== WebSocket.OPEN) throw new Error('WebSocket is closed');
    this.socket.send(text);
  }

  close() {
    if (this.closed) return Promise.resolve();
    return new Promise((resolve) => {
      this.once('close', resolve);
      this.socket.close();
    });
  }
}

module.exports = { WebSocketClient };
