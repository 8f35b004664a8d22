#!/usr/bin/env node
'use strict';
// CPU use while playing a 1280x720 30 fps H.264 file: the real program (the page over the video, the
// file loaded through the page's player object) against bare mpv (--vo=gpu --gpu-sw=yes) on the same
// file in the same X server, rounds alternating, audio output null on both sides. The program gets the file
// over HTTP on loopback (it plays only http(s) addresses), mpv from the disk.
// usage: node bench/playback-cpu.js [ROUNDS] [SECONDS]   (needs build/zephyrion and mpv)
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');
const e2e = require('../tests/e2e/lib');
const { ticksPerSecond, treeTicks } = require('./lib/proctree');
const { serveMedia } = require('./lib/media-server');

const rounds = Number(process.argv[2] || 3);
const seconds = Number(process.argv[3] || 8);
// Percent of one core used by the tree over the measuring window, after a second of warm-up.
async function cpuPercent(pid) {
  await e2e.sleep(1000);
  const before = treeTicks(pid);
  await e2e.sleep(seconds * 1000);
  return +((100 * (treeTicks(pid) - before)) / ticksPerSecond / seconds).toFixed(1);
}

function makeMedia(dir) {
  const file = path.join(dir, 'hd30.mkv');
  execFileSync('ffmpeg', [
    '-loglevel',
    'error',
    '-y',
    '-f',
    'lavfi',
    '-i',
    `testsrc2=s=1280x720:r=30:d=${seconds + 20}`,
    '-c:v',
    'libx264',
    '-preset',
    'veryfast',
    '-pix_fmt',
    'yuv420p',
    file,
  ]);
  return file;
}

async function ours(url, display) {
  const session = await e2e.startSession({ display });
  try {
    await session.waitForExpression('window.api && window.api.player', { timeoutMs: 30000 });
    await session.evaluate(`window.api.player.setVolume(0), true`);
    await session.evaluate(`new Promise((r) => window.api.player.load(${JSON.stringify(url)},
      {autoplay: true}, {type: "Video"}, r))`);
    await session.waitForLog(/first video frame after restart shown|Starting playback|VO: \[libmpv\]/, {
      timeoutMs: 20000,
    });
    return await cpuPercent(session.program.pid);
  } finally {
    await session.stop();
  }
}

async function bare(file, display) {
  const proc = spawn(
    'mpv',
    ['--no-config', '--really-quiet', '--vo=gpu', '--gpu-sw=yes', '--ao=null', '--geometry=1280x720', file],
    { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' }
  );
  try {
    await e2e.sleep(1500);
    return await cpuPercent(proc.pid);
  } finally {
    proc.kill('SIGTERM');
  }
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zephyrion-cpu-'));
  const xvfb = await e2e.startXvfb();
  const results = { zephyrion: [], mpv: [] };
  let media = null;
  try {
    const file = makeMedia(dir);
    media = await serveMedia([file]);
    for (let i = 0; i < rounds; i++) {
      results.zephyrion.push(await ours(media.url(file), xvfb.display));
      results.mpv.push(await bare(file, xvfb.display));
      process.stderr.write(`round ${i + 1}: zephyrion ${results.zephyrion[i]} %, mpv ${results.mpv[i]} %\n`);
    }
  } finally {
    if (media) await media.close();
    await xvfb.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  const z = median(results.zephyrion);
  const m = median(results.mpv);
  console.log(
    JSON.stringify({ rounds, seconds, medianCpuPercent: { zephyrion: z, mpv: m }, ratio: +(z / m).toFixed(2), results })
  );
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
