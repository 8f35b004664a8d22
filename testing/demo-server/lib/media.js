'use strict';
// Test media, generated with ffmpeg into a cache folder on first use and reused afterwards.
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { VIDEOS, TRACKS, COLOURS } = require('./library');
const { drawImage } = require('./images');

// Bump when the generated files change, so old caches are rebuilt.
const MEDIA_VERSION = 3;

function defaultMediaDir() {
  return process.env.ZEPHYRION_DEMO_MEDIA_DIR || path.resolve(__dirname, '..', '..', '..', '.cache', 'demo-media');
}

function hex(colour) {
  return '0x' + colour.map((c) => c.toString(16).padStart(2, '0')).join('');
}

function srtTime(ms) {
  const h = Math.floor(ms / 3600000),
    m = Math.floor(ms / 60000) % 60,
    s = Math.floor(ms / 1000) % 60;
  const p = (n, w = 2) => String(n).padStart(w, '0');
  return `${p(h)}:${p(m)}:${p(s)},${p(ms % 1000, 3)}`;
}

function subtitleText(title, seconds) {
  const cues = [];
  for (let i = 0, t = 0; t < seconds * 1000; i++, t += 2000) {
    cues.push(`${i + 1}\n${srtTime(t)} --> ${srtTime(Math.min(t + 1800, seconds * 1000))}\n${title} line ${i + 1}\n`);
  }
  return cues.join('\n');
}

function srtToVtt(srt) {
  return 'WEBVTT\n\n' + srt.replace(/\r/g, '').replace(/(\d\d:\d\d:\d\d),(\d\d\d)/g, '$1.$2');
}

function run(args) {
  return new Promise((resolve, reject) => {
    execFile(
      'ffmpeg',
      ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', ...args],
      { maxBuffer: 16 * 1024 * 1024 },
      (err, _stdout, stderr) => {
        if (err) reject(new Error(`ffmpeg failed (${err.code}): ${stderr || err.message}`));
        else resolve();
      }
    );
  });
}

function subtitleFile(id, i) {
  return `${id}.sub${i}.srt`;
}

// Every file the cache holds, by name.
function mediaFiles() {
  const files = [];
  for (const [id, v] of Object.entries(VIDEOS)) {
    files.push(v.file, v.browserFile);
    v.subtitles.forEach((_s, i) => files.push(subtitleFile(id, i)));
    for (const e of v.external) files.push(e.file);
  }
  for (const t of Object.values(TRACKS)) files.push(t.file);
  return files;
}

async function generateVideo(dir, id, tmp) {
  const v = VIDEOS[id];
  const d = v.seconds;
  const subFiles = [];
  for (const [i, s] of v.subtitles.entries()) {
    const f = path.join(dir, subtitleFile(id, i));
    await writeAtomic(f, subtitleText(s.title, d));
    subFiles.push(f);
  }
  for (const e of v.external) await writeAtomic(path.join(dir, e.file), subtitleText(e.title, d));

  const video =
    `color=c=${hex(COLOURS[id])}:s=320x180:r=${v.fps}:d=${d}[bg];` +
    `testsrc2=s=80x60:r=${v.fps}:d=${d}[fg];[bg][fg]overlay=x='mod(t*60,240)':y=60:shortest=1`;
  const inputs = ['-f', 'lavfi', '-i', video];
  v.audio.forEach((a) => {
    let src = `sine=f=${a.frequency}:d=${d}:sample_rate=48000`;
    src += a.channels === 6 ? ',pan=5.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0' : ',pan=stereo|FL=c0|FR=c0';
    inputs.push('-f', 'lavfi', '-i', src);
  });
  for (const f of subFiles) inputs.push('-i', f);
  const maps = ['-map', '0:v'];
  v.audio.forEach((_a, i) => maps.push('-map', `${i + 1}:a`));
  subFiles.forEach((_f, i) => maps.push('-map', `${1 + v.audio.length + i}:s`));
  const codecs = ['-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-g', '25'];
  v.audio.forEach((a, i) => {
    codecs.push(`-c:a:${i}`, a.codec, `-b:a:${i}`, a.codec === 'ac3' ? '192k' : '64k');
    codecs.push(`-metadata:s:a:${i}`, `language=${a.language}`, `-metadata:s:a:${i}`, `title=${a.title}`);
    codecs.push(`-disposition:a:${i}`, i === v.defaultAudio ? 'default' : '0');
  });
  v.subtitles.forEach((s, i) => {
    codecs.push(`-metadata:s:s:${i}`, `language=${s.language}`, `-metadata:s:s:${i}`, `title=${s.title}`);
    codecs.push(`-disposition:s:${i}`, '0');
  });
  codecs.push('-c:s', 'srt');
  const out = tmp(v.file);
  await run([...inputs, ...maps, ...codecs, '-f', 'matroska', out]);
  await fsp.rename(out, path.join(dir, v.file));

  // The browser fallback: one WebM with the default audio track only.
  const a = v.audio[v.defaultAudio];
  const web = tmp(v.browserFile);
  await run([
    '-f',
    'lavfi',
    '-i',
    video,
    '-f',
    'lavfi',
    '-i',
    `sine=f=${a.frequency}:d=${d}:sample_rate=48000`,
    '-c:v',
    'libvpx',
    '-pix_fmt',
    'yuv420p',
    '-deadline',
    'realtime',
    '-cpu-used',
    '8',
    '-b:v',
    '300k',
    '-c:a',
    'libvorbis',
    '-ac',
    '2',
    '-f',
    'webm',
    web,
  ]);
  await fsp.rename(web, path.join(dir, v.browserFile));
}

async function generateTrack(dir, id, tmp) {
  const t = TRACKS[id];
  const { getItem } = require('./library');
  const item = getItem(id);
  const coverPath = tmp(`${id}.cover.png`);
  await fsp.writeFile(coverPath, drawImage('Primary', COLOURS[t.cover], 300, 300));
  const out = tmp(t.file);
  const meta = [
    '-metadata',
    `title=${item.Name}`,
    '-metadata',
    `artist=${item.Artists.join(', ')}`,
    '-metadata',
    `album=${item.Album}`,
    '-metadata',
    `album_artist=${item.AlbumArtist}`,
    '-metadata',
    `track=${item.IndexNumber}`,
  ];
  const codec = {
    mp3: ['-c:a', 'libmp3lame', '-b:a', '96k', '-id3v2_version', '3', '-f', 'mp3'],
    flac: ['-c:a', 'flac', '-f', 'flac'],
    aac: ['-c:a', 'aac', '-b:a', '96k', '-f', 'ipod'],
  }[t.codec];
  await run([
    '-f',
    'lavfi',
    '-i',
    `sine=f=${t.frequency}:d=${t.seconds}:sample_rate=44100,pan=stereo|FL=c0|FR=c0`,
    '-i',
    coverPath,
    '-map',
    '0:a',
    '-map',
    '1:v',
    '-c:v',
    'png',
    '-disposition:v',
    'attached_pic',
    '-metadata:s:v',
    'title=Album cover',
    '-metadata:s:v',
    'comment=Cover (front)',
    ...meta,
    ...codec,
    out,
  ]);
  await fsp.rename(out, path.join(dir, t.file));
  await fsp.rm(coverPath, { force: true });
}

async function writeAtomic(file, text) {
  const tmp = `${file}.tmp-${process.pid}-${Math.random().toString(16).slice(2)}`;
  await fsp.writeFile(tmp, text);
  await fsp.rename(tmp, file);
}

function isComplete(dir) {
  try {
    const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'manifest.json'), 'utf8'));
    if (manifest.version !== MEDIA_VERSION) return false;
    return mediaFiles().every((f) => fs.statSync(path.join(dir, f)).size > 0);
  } catch {
    return false;
  }
}

const pending = new Map();

// Resolves with the folder once every file is there; generates what is missing (several processes
// may do so at once: each writes its own temporary files and renames them into place).
function ensureMedia(dir = defaultMediaDir()) {
  dir = path.resolve(dir);
  if (isComplete(dir)) return Promise.resolve(dir);
  if (!pending.has(dir)) {
    const job = (async () => {
      await fsp.mkdir(dir, { recursive: true });
      const stamp = `${process.pid}-${Date.now()}`;
      const tmp = (name) => path.join(dir, `.${name}.${stamp}.tmp`);
      await Promise.all([
        ...Object.keys(VIDEOS).map((id) => generateVideo(dir, id, tmp)),
        ...Object.keys(TRACKS).map((id) => generateTrack(dir, id, tmp)),
      ]);
      await writeAtomic(
        path.join(dir, 'manifest.json'),
        JSON.stringify({ version: MEDIA_VERSION, files: mediaFiles() })
      );
      return dir;
    })();
    job.catch(() => {}).finally(() => pending.delete(dir));
    pending.set(dir, job);
  }
  return pending.get(dir);
}

module.exports = { ensureMedia, defaultMediaDir, mediaFiles, srtToVtt, subtitleFile, MEDIA_VERSION };
