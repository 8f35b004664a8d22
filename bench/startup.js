#!/usr/bin/env node
'use strict';
// Cold start to the web client's DOMContentLoaded: zephyrion against a minimal QtWebEngine program of our own
// that loads the same page, side by side in one run (alternating rounds, one X server, one demo server).
// After the page has loaded, each program idles for a few seconds; then the memory of its whole process tree
// (PSS: shared pages split between the processes that map them) and its CPU use over IDLE_S seconds are
// read, side by side as well.
// usage: node bench/startup.js [ROUNDS] [IDLE_S] [first|later]   (needs build/zephyrion; builds the baseline
// into build/bench-minimal the same way as the program: RelWithDebInfo)
// "first" (the default) starts each round on fresh folders: a first start. "later" keeps each program's
// folders (its profile, browser storage and shader caches) from one start to the next, after a start that
// is not counted: the start a user sees every day.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const e2e = require('../tests/e2e/lib');
const { ticksPerSecond, treeTicks, treePssMiB } = require('./lib/proctree');

const REPO = path.resolve(__dirname, '..');
const rounds = Number(process.argv[2] || 5);
const idleSeconds = Number(process.argv[3] || 5);
const mode = process.argv[4] || 'first';
if (!['first', 'later'].includes(mode)) throw new Error(`unknown mode ${mode}`);

function buildBaseline() {
  const dir = path.join(REPO, 'build', 'bench-minimal');
  execFileSync(
    'cmake',
    ['-S', path.join(__dirname, 'minimal-webengine'), '-B', dir, '-DCMAKE_BUILD_TYPE=RelWithDebInfo'],
    { stdio: 'ignore' }
  );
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
    let phases;
    try {
      for (;;) {
        const t = await cdp.evaluate(`location.href === ${JSON.stringify(url)} ?
          JSON.stringify(performance.timing) : ''`);
        const timing = t ? JSON.parse(t) : {};
        if (timing.domContentLoadedEventStart > 0) {
          loadedMs = timing.domContentLoadedEventStart - started;
          // Where the time went: the navigation's start, its request and its response, from spawn.
          phases = {
            navigationStart: timing.navigationStart - started,
            fetchStart: timing.fetchStart - started,
            responseEnd: timing.responseEnd - started,
          };
          break;
        }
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
    return {
      loadedMs,
      phases,
      pssMiB: +pssMiB.toFixed(1),
      idleCpuPercent: +((100 * cpu) / ticksPerSecond / idleSeconds).toFixed(2),
    };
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
    // Counted rounds are 0..rounds-1; a later-start run begins with an uncounted round (-1) that leaves the
    // folders behind.
    for (let i = mode === 'later' ? -1 : 0; i < rounds; i++) {
      // Fresh profile, browser storage and caches (Qt's and Mesa's shader caches live under XDG_CACHE_HOME)
      // for each program, neither warming the other's caches: every round (first starts) or once (later
      // starts).
      const round = path.join(work, mode === 'later' ? 'kept' : String(i));
      const config = path.join(round, 'config');
      if (!fs.existsSync(config)) e2e.writeConfigDir(config, { webClientUrl: url });
      const envFor = (name) => {
        const home = path.join(round, name, 'home');
        fs.mkdirSync(home, { recursive: true });
        const env = {
          ...process.env,
          DISPLAY: xvfb.display,
          QT_QPA_PLATFORM: 'xcb',
          QTWEBENGINE_DISABLE_SANDBOX: '1',
          HOME: home,
          XDG_CACHE_HOME: path.join(home, '.cache'),
          XDG_DATA_HOME: path.join(home, '.local/share'),
          XDG_CONFIG_HOME: path.join(home, '.config'),
        };
        delete env.QTWEBENGINE_REMOTE_DEBUGGING;
        return env;
      };
      const record = (list, result) => {
        if (i >= 0) list.push(result);
      };
      const runZephyrion = async () => {
        const port = await e2e.freePort();
        record(
          runs.zephyrion,
          await measure(
            zephyrion,
            ['--config-dir', config, '--remote-debugging-port', String(port), '--windowed', '--desktop'],
            envFor('zephyrion'),
            port,
            url
          )
        );
      };
      const runBaseline = async () => {
        const port = await e2e.freePort();
        record(
          runs.baseline,
          await measure(
            baseline,
            [url, path.join(round, 'baseline-profile')],
            { ...envFor('baseline'), QTWEBENGINE_REMOTE_DEBUGGING: String(port) },
            port,
            url
          )
        );
      };
      // The order within a round alternates too, so whatever the first start leaves warm in the system
      // (page cache, the demo server) favours each side alike.
      if (i % 2 === 0) {
        await runZephyrion();
        await runBaseline();
      } else {
        await runBaseline();
        await runZephyrion();
      }
      if (i < 0) continue;
      process.stderr.write(
        `round ${i + 1}: zephyrion ${JSON.stringify(runs.zephyrion[i])}, ` +
          `baseline ${JSON.stringify(runs.baseline[i])}\n`
      );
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
  console.log(JSON.stringify({ mode, rounds, idleSeconds, median: summary, runs }));
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
