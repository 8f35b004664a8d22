#!/usr/bin/env node
'use strict';
// Cold start to the web client's DOMContentLoaded: zephyrion against a minimal QtWebEngine program of our own
// that loads the same page, side by side in one run (alternating rounds, one X server, one demo server).
// After the page has loaded, each program idles for a few seconds; then the memory of its whole process tree
// (PSS: shared pages split between the processes that map them) and its CPU use over IDLE_S seconds are
// read, side by side as well.
// usage: node bench/startup.js [ROUNDS] [IDLE_S]   (needs build/zephyrion; builds the baseline into
// build/bench-minimal the same way as the program: RelWithDebInfo)
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const e2e = require('../tests/e2e/lib');
const { ticksPerSecond, treeTicks, treePssMiB } = require('./lib/proctree');

const REPO = path.resolve(__dirname, '..');
const rounds = Number(process.argv[2] || 5);
const idleSeconds = Number(process.argv[3] || 5);

function buildBaseline() {
  const dir = path.join(REPO, 'build', 'bench-minimal');
  execFileSync('cmake', ['-S', path.join(__dirname, 'minimal-webengine'), '-B', dir, '-DCMAKE_BUILD_TYPE=RelWithDebInfo'],
    { stdio: 'ignore' });
  execFileSync('cmake', ['--build', dir, '-j8'], { stdio: 'ignore' });
  return path.join(dir, 'minimal-webengine');
}

// Starts a program, waits for its page's DOMContentLoaded through DevTools (milliseconds from spawn), lets
// it idle, then reads the tree's PSS (MiB) and its CPU use over idleSeconds (percent of one core).
async function measure(bin, args, env, port, url) {
  const started = Date.now();
  const proc = e2e.startProcess(bin, args, { env });
  try {
    const page = await e2e.waitForPage(port, url, { timeoutMs: 60000, isAlive: () => proc.running });
    const cdp = await e2e.DevToolsClient.connect(page.webSocketDebuggerUrl);
    let loadedMs;
    try {
      for (;;) {
        const t = await cdp.evaluate(`location.href === ${JSON.stringify(url)} ?
          performance.timing.domContentLoadedEventStart : 0`);
        if (t > 0) { loadedMs = t - started; break; }
        await e2e.sleep(20);
      }
    } finally {
      await cdp.close().catch(() => {});
    }
    await e2e.sleep(3000);
    const before = treeTicks(proc.pid);
    await e2e.sleep(idleSeconds * 1000);
    const cpu = treeTicks(proc.pid) - before;
    const pssMiB = treePssMiB(proc.pid);
    return { loadedMs, pssMiB: +pssMiB.toFixed(1), idleCpuPercent: +((100 * cpu) / ticksPerSecond / idleSeconds).toFixed(2) };
  } finally {
    await proc.stop(8000);
  }
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}

async function main() {
  const zephyrion = e2e.findProgram();
  if (!zephyrion) throw new Error(e2e.skipUnlessProgram());
  const baseline = buildBaseline();
  const xvfb = await e2e.startXvfb();
  const server = await e2e.startDemoServer({ port: 0, prepareMedia: false });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zephyrion-bench-'));
  const runs = { zephyrion: [], baseline: [] };
  try {
    const url = server.webClientUrl;
    for (let i = 0; i < rounds; i++) {
      // Fresh profile and browser storage each round: a cold start.
      const round = path.join(work, String(i));
      const config = path.join(round, 'config');
      const home = path.join(round, 'home');
      fs.mkdirSync(home, { recursive: true });
      e2e.writeConfigDir(config, { webClientUrl: url });
      const env = { ...process.env, DISPLAY: xvfb.display, QT_QPA_PLATFORM: 'xcb', QTWEBENGINE_DISABLE_SANDBOX: '1',
        HOME: home, XDG_CACHE_HOME: path.join(home, '.cache'), XDG_DATA_HOME: path.join(home, '.local/share'),
        XDG_CONFIG_HOME: path.join(home, '.config') };
      delete env.QTWEBENGINE_REMOTE_DEBUGGING;

      let port = await e2e.freePort();
      runs.zephyrion.push(await measure(zephyrion, ['--config-dir', config, '--remote-debugging-port', String(port),
        '--windowed', '--desktop'], env, port, url));
      port = await e2e.freePort();
      runs.baseline.push(await measure(baseline, [url, path.join(round, 'baseline-profile')],
        { ...env, QTWEBENGINE_REMOTE_DEBUGGING: String(port) }, port, url));
      process.stderr.write(`round ${i + 1}: zephyrion ${JSON.stringify(runs.zephyrion[i])}, ` +
        `baseline ${JSON.stringify(runs.baseline[i])}\n`);
    }
  } finally {
    await server.close();
    await xvfb.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
  const summary = {};
  for (const key of ['loadedMs', 'pssMiB', 'idleCpuPercent']) {
    const z = median(runs.zephyrion.map((r) => r[key]));
    const b = median(runs.baseline.map((r) => r[key]));
    summary[key] = { zephyrion: z, baseline: b, ratio: b ? +(z / b).toFixed(2) : null };
  }
  console.log(JSON.stringify({ rounds, idleSeconds, median: summary, runs }));
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
