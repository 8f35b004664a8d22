'use strict';
// Album art through the real program: each queued item's artwork is asked of the demo server at most 512
// pixels wide, kept in the profile's cache folder and answered from there the next time; the demo server's
// request log shows what was asked.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const e2e = require('./lib');

const skip = e2e.skipUnlessProgram();
const { getItem } = e2e.demoLibrary;

async function withSession(t) {
  const session = await e2e.startSession();
  t.after(() => session.stop());
  await session.waitForExpression('!!(window.api && window.api.player)', { timeoutMs: 30000 });
  await session.server.ensureMedia();
  await session.evaluate(`(() => {
    window.playingCount = 0;
    window.api.player.playing.connect(() => { window.playingCount += 1; });
    return true;
  })()`);
  return session;
}

// The page's own call, as the page-side players make it, with the item record the web client holds.
function load(session, url, item, type = 'video') {
  const meta = { type, headers: { 'User-Agent': 'e2e-agent' }, metadata: item, media: {} };
  return session.evaluate(`new Promise((resolve) => window.api.player.load(${JSON.stringify(url)},
    ${JSON.stringify({ startMilliseconds: 0, autoplay: true })}, ${JSON.stringify(meta)}, 1, -1, resolve))`);
}

function waitPlaying(session, count) {
  return session.waitForExpression(`window.playingCount >= ${count}`, { timeoutMs: 20000 });
}

// The program's own image requests; the page's own (its library view) come from the browser engine, which
// marks every request with its fetch metadata.
const imageRequests = (session) =>
  session.server.requestsTo(/^\/Items\/[^/]+\/Images\//).filter((r) => !('sec-fetch-mode' in r.headers));
const logCount = (session, text) => session.readLog().filter((l) => l.includes(text)).length;

function cacheFolder(session) {
  return path.join(session.homeDir, '.cache', 'Zephyrion', 'profiles', e2e.PROFILE_ID, 'albumart');
}

function filesIn(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { recursive: true }).filter((f) => fs.statSync(path.join(dir, f)).isFile());
}

test(
  'an episode fetches its series image into the cache folder and is answered from there the next time',
  { skip, timeout: 120000 },
  async (t) => {
    const session = await withSession(t);
    await session.diagnose(async () => {
      const episode = getItem('episode-25');
      const url = `${session.server.url}/Videos/episode-25/stream.mkv`;
      session.server.clearRequests();
      await load(session, url, episode);
      await waitPlaying(session, 1);
      await session.waitForLog('AlbumArtProvider: cache miss');
      const asked = imageRequests(session);
      assert.deepEqual(
        asked.map((r) => [r.path, r.query]),
        [['/Items/series-1/Images/Primary', { tag: episode.SeriesPrimaryImageTag, maxWidth: '512' }]]
      );
      assert.equal(asked[0].headers['user-agent'], await session.evaluate('navigator.userAgent'));
      assert.ok(filesIn(cacheFolder(session)).length > 0, `files in ${cacheFolder(session)}`);

      await load(session, url, episode);
      await waitPlaying(session, 2);
      await session.waitForLog('AlbumArtProvider: cache hit');
      assert.equal(imageRequests(session).length, 1, 'no new request for the cached image');
    }, 60);
  }
);

test(
  'the same item queued twice while its image is held back makes one request, and playback goes on',
  { skip, timeout: 120000 },
  async (t) => {
    const session = await withSession(t);
    await session.diagnose(async () => {
      const movie = getItem('movie-23976');
      const url = `${session.server.url}/Videos/movie-23976/stream.mkv`;
      session.server.clearRequests();
      session.server.imageDelayMs = 5000;
      await load(session, url, movie);
      await load(session, url, movie);
      await waitPlaying(session, 1);
      // Playing while the artwork is still on its way.
      assert.equal(logCount(session, 'AlbumArtProvider: cache miss'), 0, 'the image was not there yet');
      await session.waitForLog('AlbumArtProvider: cache miss', { timeoutMs: 15000 });
      assert.deepEqual(
        imageRequests(session).map((r) => r.path),
        ['/Items/movie-23976/Images/Primary']
      );
    }, 60);
  }
);

test(
  'a music item without any image asks for none; a missing image is unavailable and playback goes on',
  { skip, timeout: 120000 },
  async (t) => {
    const session = await withSession(t);
    await session.diagnose(async () => {
      session.server.clearRequests();
      const track = { ...getItem('track-1'), ImageTags: {} };
      delete track.AlbumPrimaryImageTag;
      await load(session, `${session.server.url}/Audio/track-1/stream.mp3`, track, 'music');
      await waitPlaying(session, 1);
      await e2e.sleep(1000);
      assert.deepEqual(imageRequests(session), []);

      // A tag the server no longer knows: 404.
      const movie = { ...getItem('movie-50'), ImageTags: { Backdrop: 'out-of-date' } };
      await load(session, `${session.server.url}/Videos/movie-50/stream.mkv`, movie);
      await session.waitForLog('AlbumArtProvider: Download failed:');
      assert.deepEqual(
        imageRequests(session).map((r) => [r.path, r.query.tag]),
        [['/Items/movie-50/Images/Backdrop/0', 'out-of-date']]
      );
      await waitPlaying(session, 2);
    }, 60);
  }
);
