#!/usr/bin/env node
'use strict';
// A long session of loads: one program, LOADS loads of the demo server's media over HTTP through the page's
// player object, each followed by a few of seeks, a pause and play, audio and subtitle track switches, and
// now and then a stop. Every few loads the resident memory of the program's whole process tree is read
// from /proc. The same loads and steps then go to bare mpv (Debian's, through its JSON IPC, --vo=gpu
// --gpu-sw=yes, audio output null) in the same X server: its memory over the run is the baseline for what
// libmpv itself keeps. A load that does not reach playing within 20 s is a hang; a program that ends is a
// crash.
// usage: node bench/load-soak.js [LOADS] [seed]   (needs build/zephyrion and mpv; exits 1 on a crash or hang)
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { EventEmitter } = require('node:events');
const e2e = require('../tests/e2e/lib');
const { treeRssMiB } = require('./lib/proctree');

const loads = Number(process.argv[2] || 100);
const seed = Number(process.argv[3] || 1);
const PLAYING_TIMEOUT_MS = 20000;
const STEP_TIMEOUT_MS = 5000;
const SAMPLE_EVERY = 5;

// The same pseudo-random plan for both sides.
function random(seedValue) {
  let s = seedValue >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s / 4294967296;
  };
}

function plan(serverUrl) {
  const rnd = random(seed);
  const media = [
    ...Object.keys(e2e.demoLibrary.VIDEOS).map((id) => ({
      url: `${serverUrl}/Videos/${id}/stream.mkv`,
      type: 'video',
    })),
    ...Object.entries(e2e.demoLibrary.TRACKS).map(([id, t]) => ({
      url: `${serverUrl}/Audio/${id}/stream.${t.container}`,
      type: 'audio',
    })),
  ];
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  return Array.from({ length: loads }, (_, i) => {
    // Videos three times as often as music.
    const item =
      rnd() < 0.75 ? pick(media.filter((m) => m.type === 'video')) : pick(media.filter((m) => m.type === 'audio'));
    const steps = [];
    const count = 1 + Math.floor(rnd() * 4);
    for (let k = 0; k < count; k++) {
      const r = rnd();
      // The files last 6 to 8 s: a seek stays clear of their end.
      if (r < 0.4) steps.push(['seek', Math.floor(rnd() * 4500)]);
      else if (r < 0.65) steps.push(['pause']);
      else if (item.type === 'video' && r < 0.85) steps.push(['audio', 1 + Math.floor(rnd() * 2)]);
      else if (item.type === 'video') steps.push(['subtitle', pick([1, 2, -1])]);
      else steps.push(['seek', Math.floor(rnd() * 3000)]);
    }
    if (rnd() < 0.25) steps.push(['stop']);
    return { index: i + 1, ...item, steps, wait: 150 + Math.floor(rnd() * 350) };
  });
}

// The real program: the page's own player calls, the player's signals counted in the page.
class Ours {
  async start(server, display) {
    this.session = await e2e.startSession({ server, display, logLevel: 'info' });
    await this.session.waitForExpression('!!(window.api && window.api.player)', { timeoutMs: 30000 });
    await this.session.evaluate(`(() => {
      window.__soak = { playing: 0, paused: 0, stopped: 0, errors: [] };
      for (const name of ["playing", "paused", "stopped"]) api.player[name].connect(() => { __soak[name] += 1; });
      api.player.error.connect((m) => __soak.errors.push(String(m)));
      api.player.setVolume(0);
      return true;
    })()`);
  }

  get pid() {
    return this.session.program.pid;
  }
  alive() {
    return this.session.program.running;
  }
  count(name) {
    return this.session.evaluate(`__soak.${name}`);
  }
  call(method, ...args) {
    return this.session.evaluate(`(api.player.${method}(${args.map((a) => JSON.stringify(a)).join(', ')}), true)`);
  }

  async waitCount(name, above, timeoutMs) {
    try {
      await this.session.waitForExpression(`__soak.${name} > ${above}`, { timeoutMs, intervalMs: 50 });
      return true;
    } catch {
      return false;
    }
  }

  async load(item) {
    const before = await this.count('playing');
    const meta = { type: item.type, headers: {}, metadata: {}, media: {} };
    const accepted = await this.session.evaluate(`new Promise((resolve) => api.player.load(${JSON.stringify(item.url)},
      { startMilliseconds: 0, autoplay: true }, ${JSON.stringify(meta)}, 1, -1, resolve))`);
    return accepted !== false && this.waitCount('playing', before, PLAYING_TIMEOUT_MS);
  }

  async step([what, value]) {
    if (what === 'seek') return this.call('seekTo', value);
    if (what === 'audio') return this.call('setAudioStream', value);
    if (what === 'subtitle') return this.call('setSubtitleStream', value);
    if (what === 'pause') {
      const paused = await this.count('paused');
      await this.call('pause');
      const heard = await this.waitCount('paused', paused, STEP_TIMEOUT_MS);
      const playing = await this.count('playing');
      await this.call('play');
      return heard && this.waitCount('playing', playing, STEP_TIMEOUT_MS);
    }
    if (what === 'stop') {
      const stopped = await this.count('stopped');
      await this.call('stop');
      return this.waitCount('stopped', stopped, STEP_TIMEOUT_MS);
    }
    throw new Error(`unknown step ${what}`);
  }

  errors() {
    return this.session.evaluate('__soak.errors.slice()');
  }
  async stop() {
    if (this.session) await this.session.stop();
  }
}

// Bare mpv through its JSON IPC, the same steps.
class Bare extends EventEmitter {
  async start(server, display) {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zephyrion-soak-mpv-'));
    this.socketPath = path.join(this.dir, 'ipc');
    this.proc = e2e.startProcess(
      'mpv',
      [
        '--no-config',
        '--idle=yes',
        '--force-window=yes',
        '--really-quiet',
        '--vo=gpu',
        '--gpu-sw=yes',
        '--ao=null',
        '--geometry=1280x720',
        `--input-ipc-server=${this.socketPath}`,
      ],
      { env: { ...process.env, DISPLAY: display } }
    );
    await e2e.waitFor(() => fs.existsSync(this.socketPath) || !this.proc.running, {
      timeoutMs: 15000,
      what: "mpv's socket",
    });
    this.socket = net.connect(this.socketPath);
    await new Promise((resolve, reject) => {
      this.socket.once('connect', resolve);
      this.socket.once('error', reject);
    });
    this.socket.on('error', () => {});
    this.nextId = 1;
    this.pending = new Map();
    this.counts = { playing: 0, paused: 0, stopped: 0 };
    let buffer = '';
    this.socket.on('data', (chunk) => {
      buffer += chunk;
      let nl;
      while ((nl = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, nl);
        buffer = buffer.slice(nl + 1);
        let msg;
        try {
          msg = JSON.parse(line);
        } catch {
          continue;
        }
        if (msg.request_id && this.pending.has(msg.request_id)) {
          this.pending.get(msg.request_id)(msg);
          this.pending.delete(msg.request_id);
        } else if (
          msg.event === 'playback-restart' ||
          (msg.event === 'property-change' && msg.name === 'pause' && msg.data === false)
        ) {
          this.counts.playing += 1;
        } else if (msg.event === 'property-change' && msg.name === 'pause' && msg.data === true) {
          this.counts.paused += 1;
        } else if (msg.event === 'end-file') {
          this.counts.stopped += 1;
        }
      }
    });
    await this.command(['observe_property', 1, 'pause']);
  }

  get pid() {
    return this.proc.pid;
  }
  alive() {
    return this.proc.running;
  }

  command(args) {
    return new Promise((resolve) => {
      const id = this.nextId++;
      this.pending.set(id, resolve);
      this.socket.write(`${JSON.stringify({ command: args, request_id: id })}\n`);
    });
  }

  async waitCount(name, above, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      if (this.counts[name] > above) return true;
      if (!this.alive()) return false;
      await e2e.sleep(20);
    }
    return false;
  }

  async load(item) {
    const before = this.counts.playing;
    const answer = await this.command(['loadfile', item.url, 'replace']);
    return answer.error === 'success' && this.waitCount('playing', before, PLAYING_TIMEOUT_MS);
  }

  async step([what, value]) {
    if (what === 'seek') return this.command(['seek', value / 1000, 'absolute']);
    if (what === 'audio') return this.command(['set_property', 'aid', value]);
    if (what === 'subtitle') return this.command(['set_property', 'sid', value < 0 ? 'no' : value]);
    if (what === 'pause') {
      const paused = this.counts.paused;
      await this.command(['set_property', 'pause', true]);
      const heard = await this.waitCount('paused', paused, STEP_TIMEOUT_MS);
      const playing = this.counts.playing;
      await this.command(['set_property', 'pause', false]);
      return heard && this.waitCount('playing', playing, STEP_TIMEOUT_MS);
    }
    if (what === 'stop') {
      const stopped = this.counts.stopped;
      await this.command(['stop']);
      return this.waitCount('stopped', stopped, STEP_TIMEOUT_MS);
    }
    throw new Error(`unknown step ${what}`);
  }

  async errors() {
    return [];
  }
  async stop() {
    if (this.socket) this.socket.destroy();
    if (this.proc) await this.proc.stop(5000);
    if (this.dir) fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Least squares slope of MiB over loads, per 100 loads.
function slopePer100(samples) {
  if (samples.length < 2) return null;
  const mx = samples.reduce((a, s) => a + s.load, 0) / samples.length;
  const my = samples.reduce((a, s) => a + s.rssMiB, 0) / samples.length;
  let num = 0,
    den = 0;
  for (const s of samples) {
    num += (s.load - mx) * (s.rssMiB - my);
    den += (s.load - mx) ** 2;
  }
  return den ? +((100 * num) / den).toFixed(1) : null;
}

function summarise(samples) {
  const values = samples.map((s) => s.rssMiB);
  const quarter = Math.max(1, Math.floor(samples.length / 4));
  const q1 = median(values.slice(0, quarter));
  const q4 = median(values.slice(-quarter));
  return {
    firstMiB: values[0],
    lastMiB: values.at(-1),
    maxMiB: Math.max(...values),
    firstQuarterMedianMiB: q1,
    lastQuarterMedianMiB: q4,
    lastToFirstQuarter: +(q4 / q1).toFixed(3),
    lastToFirst: +(values.at(-1) / values[0]).toFixed(3),
    // From the end of the first quarter on, past the caches that fill once.
    slopeMiBPer100Loads: slopePer100(samples.slice(quarter)),
  };
}

async function soak(name, side, items, server, display) {
  const result = { crashes: 0, hangs: [], unansweredSteps: 0, steps: 0, samples: [], errors: [] };
  const started = Date.now();
  try {
    await side.start(server, display);
    for (const item of items) {
      if (!side.alive()) {
        result.crashes += 1;
        break;
      }
      const playing = await side.load(item);
      if (!playing) {
        if (!side.alive()) {
          result.crashes += 1;
          break;
        }
        result.hangs.push(
          `load ${item.index}: ${item.url} did not reach playing within ${PLAYING_TIMEOUT_MS / 1000} s`
        );
        continue;
      }
      for (const step of item.steps) {
        await e2e.sleep(item.wait);
        result.steps += 1;
        if ((await side.step(step)) === false) {
          if (!side.alive()) break;
          result.unansweredSteps += 1;
        }
      }
      if (!side.alive()) {
        result.crashes += 1;
        break;
      }
      if (item.index === 1 || item.index % SAMPLE_EVERY === 0) {
        result.samples.push({ load: item.index, rssMiB: +treeRssMiB(side.pid).toFixed(1) });
      }
      if (item.index % 10 === 0) {
        const last = result.samples.at(-1);
        process.stderr.write(
          `${name}: ${item.index} loads, ${last ? last.rssMiB : '?'} MiB, ` +
            `${result.hangs.length} hangs, ${Math.round((Date.now() - started) / 1000)} s\n`
        );
      }
    }
    result.errors = (await side.errors().catch(() => [])).slice(0, 20);
  } catch (err) {
    if (!side.alive || !side.alive()) result.crashes += 1;
    result.failure = err.message.split('\n')[0];
  } finally {
    await side.stop();
  }
  result.seconds = Math.round((Date.now() - started) / 1000);
  if (result.samples.length) result.memory = summarise(result.samples);
  return result;
}

async function main() {
  if (!e2e.findProgram()) throw new Error(e2e.skipUnlessProgram());
  const xvfb = await e2e.startXvfb();
  const server = await e2e.startDemoServer({ port: 0 });
  let report;
  try {
    await server.ensureMedia();
    const items = plan(server.url);
    const ours = await soak('zephyrion', new Ours(), items, server, xvfb.display);
    const bare = await soak('mpv', new Bare(), items, server, xvfb.display);
    const ratio = (key) => (ours.memory && bare.memory ? +(ours.memory[key] / bare.memory[key]).toFixed(3) : null);
    const stepCounts = {};
    for (const item of items) for (const [what] of item.steps) stepCounts[what] = (stepCounts[what] || 0) + 1;
    report = {
      loads,
      seed,
      steps: ours.steps,
      stepCounts,
      zephyrion: ours,
      mpv: bare,
      growthAgainstMpv: { lastToFirst: ratio('lastToFirst'), lastToFirstQuarter: ratio('lastToFirstQuarter') },
    };
  } finally {
    await server.close();
    await xvfb.stop();
  }
  console.log(JSON.stringify(report));
  const z = report.zephyrion;
  if (z.crashes || z.hangs.length || z.failure) process.exit(1);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
