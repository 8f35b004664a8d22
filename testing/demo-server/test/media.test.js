'use strict';
// Test media generation: into a cache folder on first use, reused afterwards, rebuilt when stale.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { ensureMedia, mediaFiles, MEDIA_VERSION } = require('../lib/media');

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'demo-media-test-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function mtimes(dir) {
  return Object.fromEntries(mediaFiles().map((f) => [f, fs.statSync(path.join(dir, f)).mtimeMs]));
}

test('the first use generates every file; later uses reuse them', async (t) => {
  const dir = path.join(tempDir(t), 'cache');
  assert.equal(await ensureMedia(dir), dir);
  for (const f of mediaFiles()) assert.ok(fs.statSync(path.join(dir, f)).size > 0, f);
  assert.deepEqual(
    fs.readdirSync(dir).filter((f) => f.includes('.tmp')),
    [],
    'no temporary files left'
  );
  const before = mtimes(dir);
  await ensureMedia(dir);
  assert.deepEqual(mtimes(dir), before);

  // A cache from another generation, or with a file missing, is made again.
  fs.writeFileSync(path.join(dir, 'manifest.json'), JSON.stringify({ version: MEDIA_VERSION - 1 }));
  fs.rmSync(path.join(dir, 'track-2.flac'));
  await ensureMedia(dir);
  assert.ok(fs.statSync(path.join(dir, 'track-2.flac')).size > 0);
  assert.equal(JSON.parse(fs.readFileSync(path.join(dir, 'manifest.json'), 'utf8')).version, MEDIA_VERSION);
});

test('two processes filling the same empty cache at once both succeed', async (t) => {
  const dir = tempDir(t);
  const script =
    `require(${JSON.stringify(path.resolve(__dirname, '../lib/media'))}).ensureMedia(process.argv[1])` +
    '.then(() => process.exit(0), (e) => { console.error(e); process.exit(1); })';
  const runs = [0, 1].map(
    () =>
      new Promise((resolve) => {
        const child = spawn(process.execPath, ['-e', script, dir], { stdio: ['ignore', 'ignore', 'pipe'] });
        let err = '';
        child.stderr.on('data', (c) => {
          err += c;
        });
        child.on('exit', (code) => resolve({ code, err }));
      })
  );
  for (const r of await Promise.all(runs)) assert.equal(r.code, 0, r.err);
  for (const f of mediaFiles()) assert.ok(fs.statSync(path.join(dir, f)).size > 0, f);
  assert.deepEqual(
    fs.readdirSync(dir).filter((f) => f.includes('.tmp')),
    []
  );
});
