'use strict';
// `node testing/demo-server` on its own: starts, serves, stops on SIGTERM, refuses bad arguments.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const net = require('node:net');
const { spawn } = require('node:child_process');

const ENTRY = path.resolve(__dirname, '..');

function startCli(args) {
  const child = spawn(process.execPath, [ENTRY, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '',
    err = '';
  child.stdout.on('data', (c) => {
    out += c;
  });
  child.stderr.on('data', (c) => {
    err += c;
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal, out, err })));
  const listening = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address printed: ${out} ${err}`)), 10000);
    child.stdout.on('data', () => {
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    exited.then((r) => {
      clearTimeout(timer);
      reject(new Error(`exited early: ${r.code} ${r.err}`));
    });
  });
  listening.catch(() => {});
  return { child, exited, listening };
}

test('the server started from the command line answers and stops on SIGTERM', async (t) => {
  const cli = startCli(['--port', '0', '--no-prepare']);
  t.after(() => cli.child.kill('SIGKILL'));
  const base = await cli.listening;
  const info = await (await fetch(`${base}/System/Info/Public`)).json();
  assert.equal(typeof info.Id, 'string');
  assert.ok(info.Id.length > 0);
  const page = await fetch(`${base}/web/index.html`);
  assert.equal(page.status, 200);
  assert.match(await page.text(), /<title>Zephyrion Demo<\/title>/);
  cli.child.kill('SIGTERM');
  const r = await cli.exited;
  assert.equal(r.code, 0);
});

test('the command line refuses unknown arguments and bad ports', async () => {
  for (const args of [['--bogus'], ['--port', 'abc'], ['--port', '70000'], ['--media-dir']]) {
    const r = await startCli(args).exited;
    assert.equal(r.code, 2, `${args.join(' ')} exits with 2`);
    assert.match(r.err, /demo-server: .+\nusage:/, `${args.join(' ')} explains itself`);
  }
});

test('a port in use is reported, not ignored', async (t) => {
  const blocker = net.createServer();
  await new Promise((r) => blocker.listen(0, '127.0.0.1', r));
  t.after(() => blocker.close());
  const r = await startCli(['--port', String(blocker.address().port), '--no-prepare']).exited;
  assert.equal(r.code, 1);
  assert.match(r.err, /cannot start: .*EADDRINUSE/);
});
