#!/usr/bin/env node
'use strict';
// A socket remote's key to the web client's command handler: zephyrion (the "input" socket, the input
// component, the web channel, the page's input plugin, the demo web client's inputManager.handleCommand)
// against a bare native-to-page signal over the same kind of channel (a minimal program of our own,
// bench/minimal-signal, that turns each socket line into one web-channel signal), side by side in one run:
// both programs run at once on one X server against one demo server, and the keys alternate between them.
// usage: node bench/input_latency.js [KEYS]   (needs build/zephyrion; builds the baseline into build/)
//
// Each key's latency is one way: from just before the socket write in this process to the page's handler,
// read on the page's clock and brought onto this process's clock by the offset that the fastest of many
// DevTools round trips gives (its error is at most half that round trip, reported as clockErrorMs).
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { performance } = require('node:perf_hooks');
const { execFileSync } = require('node:child_process');
const e2e = require('../tests/e2e/lib');

const REPO = path.resolve(__dirname, '..');
const keys = Number(process.argv[2] || 200);
const batch = 20;
const gapMs = 25;

function buildBaseline() {
  const dir = path.join(REPO, 'build', 'bench-minimal-signal');
  execFileSync('cmake', ['-S', path.join(__dirname, 'minimal-signal'), '-B', dir, '-DCMAKE_BUILD_TYPE=Release'], {
    stdio: 'ignore',
  });
  execFileSync('cmake', ['--build', dir, '-j3'], { stdio: 'ignore' });
  return path.join(dir, 'minimal-signal');
}

function connect(socketPath) {
  return new Promise((resolve, reject) => {
    const s = net.connect(socketPath);
    s.once('connect', () => resolve(s));
    s.once('error', reject);
  });
}

// The page's clock minus ours, from the DevTools round trip that took least time.
async function clockOffset(cdp) {
  let best = null;
  for (let i = 0; i < 200; i++) {
    const before = performance.now();
    const page = await cdp.evaluate('performance.now()');
    const after = performance.now();
    const rtt = after - before;
    if (!best || rtt < best.rtt) best = { rtt, offset: page - (before + after) / 2 };
  }
  return best;
}

function quantile(values, q) {
  const s = [...values].sort((a, b) => a - b);
  const at = (s.length - 1) * q;
  const lo = Math.floor(at);
  return s[lo] + (s[Math.min(lo + 1, s.length - 1)] - s[lo]) * (at - lo);
}

const round3 = (v) => Math.round(v * 1000) / 1000;

class Target {
  constructor(name, cdp, socket, line) {
    this.name = name;
    this.cdp = cdp;
    this.socket = socket;
    this.line = line;
    this.sent = new Map();
  }

  async send(id) {
    const text = this.line(id);
    this.sent.set(id, performance.now());
    this.socket.write(text);
  }

  // The page's arrival times, on this process's clock.
  async latencies() {
    const sync = await clockOffset(this.cdp);
    const seen = await this.cdp.evaluate('window.__bench');
    const result = [];
    for (const [id, pageTime] of seen) {
      if (this.sent.has(id)) result.push(pageTime - sync.offset - this.sent.get(id));
    }
    return { result, clockErrorMs: sync.rtt / 2 };
  }
}

async function waitForArrival(cdp, id, resend, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    await resend();
    await e2e.sleep(200);
    if (await cdp.evaluate(`window.__bench.some(([k]) => k === ${JSON.stringify(id)})`)) return;
  }
  throw new Error(`${id} never reached the page`);
}

async function main() {
  const zephyrionBin = e2e.findProgram();
  if (!zephyrionBin) throw new Error(e2e.skipUnlessProgram());
  const baselineBin = buildBaseline();
  const xvfb = await e2e.startXvfb();
  const server = await e2e.startDemoServer({ port: 0, prepareMedia: false });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zephyrion-bench-input-'));
  let session = null;
  let baseline = null;
  let baselineCdp = null;
  const sockets = [];
  try {
    // The program's default log level, so that the key's path writes what it writes for a user.
    session = await e2e.startSession({ server, display: xvfb.display, logLevel: 'info' });
    await session.evaluate('window.demoClient.ready');
    // The hook sits in front of the web client's own handler and passes every command on.
    await session.evaluate(`(() => { window.__bench = [];
      const manager = window.demoClient.objects().inputManager;
      const handle = manager.handleCommand;
      manager.handleCommand = function (command, options) {
        if (String(command).startsWith('bench_')) window.__bench.push([command, performance.now()]);
        return handle.call(this, command, options);
      };
      return true; })()`);
    const remote = await connect(session.inputSocketPath);
    sockets.push(remote);
    const zLine = (id) => `${JSON.stringify({ client: 'bench', source: 'direct', keycode: id })}\r\n`;
    const zephyrion = new Target('zephyrion', session.cdp, remote, zLine);
    // Until the page's plugin has said hello, keys run natively and never reach the page.
    await waitForArrival(session.cdp, 'bench_warmup', () => remote.write(zLine('bench_warmup')));

    const port = await e2e.freePort();
    const baselineSocket = path.join(work, 'relay.sock');
    const env = {
      ...process.env,
      DISPLAY: xvfb.display,
      QT_QPA_PLATFORM: 'xcb',
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_REMOTE_DEBUGGING: String(port),
      HOME: work,
    };
    baseline = e2e.startProcess(baselineBin, [baselineSocket, server.webClientUrl], { env });
    const page = await e2e.waitForPage(port, server.webClientUrl, {
      timeoutMs: 60000,
      isAlive: () => baseline.running,
    });
    baselineCdp = await e2e.DevToolsClient.connect(page.webSocketDebuggerUrl);
    await e2e.waitFor(
      () => baselineCdp.evaluate('document.readyState === "complete" && !!window.relayApi').catch(() => false),
      { what: 'the baseline page', timeoutMs: 30000 }
    );
    await baselineCdp.evaluate(`window.relayApi.then((api) => { window.__bench = [];
      api.relay.key.connect((id) => { if (id.startsWith('bench_')) window.__bench.push([id, performance.now()]); });
      return true; })`);
    const relay = await e2e.waitFor(() => connect(baselineSocket).catch(() => null), { what: 'the baseline socket' });
    sockets.push(relay);
    const bLine = (id) => `${id}\n`;
    const bare = new Target('baseline', baselineCdp, relay, bLine);
    await waitForArrival(baselineCdp, 'bench_warmup', () => relay.write(bLine('bench_warmup')));

    for (let i = 0; i < keys; i += batch) {
      for (const target of [zephyrion, bare]) {
        for (let j = i; j < Math.min(keys, i + batch); j++) {
          await target.send(`bench_${j}`);
          await e2e.sleep(gapMs);
        }
      }
    }
    await e2e.sleep(500);

    const report = { keys };
    const figures = {};
    for (const target of [zephyrion, bare]) {
      const { result, clockErrorMs } = await target.latencies();
      if (result.length !== keys) throw new Error(`${target.name}: ${result.length} of ${keys} keys arrived`);
      figures[target.name] = { median: quantile(result, 0.5), p95: quantile(result, 0.95) };
      report[target.name] = {
        medianMs: round3(figures[target.name].median),
        p95Ms: round3(figures[target.name].p95),
        clockErrorMs: round3(clockErrorMs),
      };
    }
    report.ratio = {
      median: round3(figures.zephyrion.median / figures.baseline.median),
      p95: round3(figures.zephyrion.p95 / figures.baseline.p95),
    };
    console.log(JSON.stringify(report));
  } finally {
    for (const s of sockets) s.destroy();
    if (baselineCdp) await baselineCdp.close().catch(() => {});
    if (baseline) await baseline.stop(8000);
    if (session) await session.stop();
    await server.close();
    await xvfb.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
