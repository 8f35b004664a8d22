'use strict';
// The end-to-end library's own pieces, without the program: processes, Xvfb and screenshots,
// the WebSocket client, the input-socket client and the journal reader.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const e2e = require('./lib');

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'e2e-harness-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

test('stopping a process ends its whole group, helpers it started included', async () => {
  const handle = e2e.startProcess('sh', ['-c', 'trap "" TERM; sleep 60 & sleep 60 & wait']);
  await e2e.sleep(200);
  assert.equal(e2e.groupAlive(handle.pid), true);
  const result = await handle.stop(500);
  assert.equal(result.signal, 'SIGKILL', 'a process that ignores SIGTERM is killed');
  assert.equal(e2e.groupAlive(handle.pid), false);
});

test('processes started by a test process die with it', async (t) => {
  const dir = tempDir(t);
  const pidFile = path.join(dir, 'pid');
  const lib = JSON.stringify(path.join(__dirname, 'lib'));
  const script =
    `const e = require(${lib}); const h = e.startProcess('sleep', ['60']);` +
    `require('fs').writeFileSync(${JSON.stringify(pidFile)}, String(h.pid)); setTimeout(() => process.exit(3), 100);`;
  const child = e2e.startProcess(process.execPath, ['-e', script]);
  const r = await child.exited;
  assert.equal(r.code, 3);
  const pid = Number(fs.readFileSync(pidFile, 'utf8'));
  await e2e.waitFor(() => !e2e.groupAlive(pid), { timeoutMs: 3000, what: 'the orphan to be killed' });
});

test('Xvfb on a free display: screenshots and real input through xdotool', async (t) => {
  const x = await e2e.startXvfb({ width: 320, height: 200 });
  t.after(() => x.stop());
  assert.match(x.display, /^:\d+$/);
  const shot = await e2e.screenshot(x.display);
  assert.deepEqual([shot.width, shot.height], [320, 200]);
  assert.deepEqual(shot.mean(0, 0, 320, 200), [0, 0, 0]);
  assert.equal(shot.coverage([0, 0, 0], { tolerance: 0 }), 1);
  const env = { ...process.env, DISPLAY: x.display };
  await e2e.run('xdotool', ['mousemove', '123', '45'], { env });
  const { stdout } = await e2e.run('xdotool', ['getmouselocation', '--shell'], { env });
  assert.match(stdout.toString(), /X=123\nY=45\n/);
  await x.stop();
  assert.equal(x.exists(), false);
});

// A WebSocket server just big enough to echo text frames (client frames are masked).
function echoServer() {
  const server = http.createServer();
  server.on('upgrade', (req, socket) => {
    const accept = crypto
      .createHash('sha1')
      .update(`${req.headers['sec-websocket-key']}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`)
      .digest('base64');
    socket.write(
      `HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`
    );
    let buf = Buffer.alloc(0);
    socket.on('data', (chunk) => {
      buf = Buffer.concat([buf, chunk]);
      for (;;) {
        if (buf.length < 2) return;
        let len = buf[1] & 0x7f,
          pos = 2;
        if (len === 126) {
          len = buf.readUInt16BE(2);
          pos = 4;
        } else if (len === 127) {
          len = Number(buf.readBigUInt64BE(2));
          pos = 10;
        }
        if (buf.length < pos + 4 + len) return;
        assert.ok(buf[1] & 0x80, 'client frames are masked');
        const mask = buf.subarray(pos, pos + 4);
        const payload = Buffer.from(buf.subarray(pos + 4, pos + 4 + len)).map((b, i) => b ^ mask[i & 3]);
        const opcode = buf[0] & 0x0f;
        buf = buf.subarray(pos + 4 + len);
        if (opcode === 8) {
          socket.end(Buffer.from([0x88, 0]));
          return;
        }
        if (opcode !== 1) continue; // the client's pongs
        // Echo in two fragments, with a ping between them, to exercise the client's reassembly.
        const half = Math.floor(payload.length / 2);
        const frame = (first, op, data) => {
          const n = data.length;
          const head =
            n < 126
              ? Buffer.from([first | op, n])
              : n < 65536
                ? Buffer.from([first | op, 126, n >> 8, n & 255])
                : Buffer.concat([
                    Buffer.from([first | op, 127]),
                    (() => {
                      const b = Buffer.alloc(8);
                      b.writeBigUInt64BE(BigInt(n));
                      return b;
                    })(),
                  ]);
          return Buffer.concat([head, data]);
        };
        socket.write(
          Buffer.concat([
            frame(0, 1, payload.subarray(0, half)),
            frame(0x80, 9, Buffer.from('p')),
            frame(0x80, 0, payload.subarray(half)),
          ])
        );
      }
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

test('the WebSocket client sends and receives messages of every length form', async (t) => {
  const server = await echoServer();
  t.after(() => server.close());
  const ws = await e2e.WebSocketClient.connect(`ws://127.0.0.1:${server.address().port}/devtools/page/1`);
  for (const size of [5, 300, 70000]) {
    const text = 'x'.repeat(size - 1) + 'é';
    const reply = new Promise((resolve) => ws.once('message', resolve));
    ws.send(text);
    assert.equal(await reply, text, `${size} characters`);
  }
  await ws.close();
  assert.equal(ws.closed, true);
});

test('the input-socket client reads the greeting and sends CR LF framed JSON lines', async (t) => {
  const dir = tempDir(t);
  const socketPath = path.join(dir, 'marlowen-desktop.Default.input');
  const received = [];
  const server = net.createServer((s) => {
    s.write('{"version":"2.0.0","builddate":"2024-01-01"}\r\n');
    s.on('data', (c) => received.push(c.toString()));
  });
  // The client keeps trying until the socket exists.
  const connecting = e2e.connectInputSocket(socketPath, { timeoutMs: 5000 });
  await e2e.sleep(300);
  await new Promise((r) => server.listen(socketPath, r));
  t.after(() => server.close());
  const client = await connecting;
  assert.deepEqual(await client.greeting, { version: '2.0.0', builddate: '2024-01-01' });
  await client.sendKey('host:fullscreen', { client: 'remote' });
  await e2e.waitFor(() => received.join('').includes('\n'), { timeoutMs: 3000 });
  assert.equal(received.join(''), '{"client":"remote","source":"direct","keycode":"host:fullscreen"}\r\n');
  await client.close();
});

test('the journal reader leaves a line still being written and refuses a broken one', (t) => {
  const file = path.join(tempDir(t), 'journal.jsonl');
  assert.deepEqual(e2e.readJournal(file), [], 'no journal yet');
  fs.writeFileSync(file, '{"call":"ChangeDisplaySettingsExW","result":0}\n\n{"call":"SetThreadExecutionState"');
  assert.deepEqual(e2e.readJournal(file), [{ call: 'ChangeDisplaySettingsExW', result: 0 }]);
  fs.appendFileSync(file, ',"flags":3}\n');
  assert.deepEqual(e2e.journalCalls(file, 'SetThreadExecutionState'), [{ call: 'SetThreadExecutionState', flags: 3 }]);
  fs.appendFileSync(file, 'not json\n');
  assert.throws(() => e2e.readJournal(file), /line 4 is not JSON/);
});

test('the config dir holds one profile whose settings load the given web client', (t) => {
  const dir = tempDir(t);
  const paths = e2e.writeConfigDir(dir, {
    webClientUrl: 'http://127.0.0.1:1/web/index.html',
    sections: { main: { layout: 'tv' }, path: { startupurl_extension: 'bundled' } },
  });
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(dir, 'profiles.json'), 'utf8')), {
    defaultProfile: e2e.PROFILE_ID,
  });
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(paths.profileDir, 'profile.json'), 'utf8')), {
    name: 'Default',
  });
  assert.deepEqual(e2e.readSettings(paths.settingsFile), {
    sections: {
      main: { layout: 'tv' },
      path: { startupurl_extension: 'bundled', startupurl_desktop: 'http://127.0.0.1:1/web/index.html' },
    },
    version: 7,
  });
  assert.equal(paths.logFile, path.join(dir, 'profiles', e2e.PROFILE_ID, 'logs', 'Zephyrion.log'));
  assert.throws(() => e2e.writeConfigDir(dir, { profileId: 'ABC' }), /32 lower-case hexadecimal/);
});
