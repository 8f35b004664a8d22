'use strict';
// Every endpoint of the demo server, in-process, over http and https.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const { execFile } = require('node:child_process');
const { startDemoServer, CSP_VALUE } = require('..');
const { request } = require('../lib/request');
const { decodePng } = require('../lib/png');
const library = require('../lib/library');

let server;
let base;
test.before(async () => {
  server = await startDemoServer({ port: 0, https: true });
  base = server.url;
});
test.after(() => server && server.close());

// What the program counts as a valid public system information.
function validInfo(text) {
  try {
    const doc = JSON.parse(text);
    return !!doc && typeof doc === 'object' && !Array.isArray(doc) && typeof doc.Id === 'string' && doc.Id.length > 0;
  } catch {
    return false;
  }
}

function ffprobe(url) {
  return new Promise((resolve, reject) => {
    execFile('ffprobe', ['-v', 'error', '-show_streams', '-of', 'json', url], (err, out, stderr) => {
      if (err) reject(new Error(stderr || err.message));
      else resolve(JSON.parse(out).streams);
    });
  });
}

test('public system information is an object with a non-empty Id, for GET and HEAD', async () => {
  const r = await request(`${base}/System/Info/Public`);
  assert.equal(r.status, 200);
  assert.match(r.headers['content-type'], /^application\/json/);
  assert.ok(validInfo(r.text()));
  assert.equal(r.json().Id, library.SERVER_ID);
  const head = await request(`${base}/System/Info/Public`, { method: 'HEAD' });
  assert.equal(head.status, 200);
  assert.equal(head.body.length, 0);
});

test('item images honour tag and maxWidth', async (t) => {
  const movie = library.getItem('movie-23976');
  const backdropOnly = library.getItem('movie-50');
  const album = library.getItem('album-1');
  const cases = [
    {
      name: 'primary at native size',
      path: `/Items/movie-23976/Images/Primary?tag=${movie.ImageTags.Primary}`,
      size: [400, 600],
      colour: library.COLOURS['movie-23976'],
    },
    {
      name: 'primary asked at most 512 wide is not enlarged',
      path: `/Items/movie-23976/Images/Primary?tag=${movie.ImageTags.Primary}&maxWidth=512`,
      size: [400, 600],
    },
    {
      name: 'primary scaled down keeps its aspect',
      path: `/Items/movie-23976/Images/Primary?tag=${movie.ImageTags.Primary}&maxWidth=100`,
      size: [100, 150],
    },
    {
      name: 'backdrop 0',
      path: `/Items/movie-50/Images/Backdrop/0?tag=${backdropOnly.ImageTags.Backdrop}`,
      size: [960, 540],
      colour: library.COLOURS['movie-50'],
    },
    {
      name: 'backdrop at most 512 wide',
      path: `/Items/movie-50/Images/Backdrop/0?tag=${backdropOnly.ImageTags.Backdrop}&maxWidth=512`,
      size: [512, 288],
    },
    {
      name: 'album cover is square',
      path: `/Items/album-1/Images/Primary?tag=${album.ImageTags.Primary}&maxWidth=512`,
      size: [500, 500],
      colour: library.COLOURS['album-1'],
    },
    { name: 'no tag still serves the image', path: '/Items/episode-25/Images/Primary?maxWidth=200', size: [200, 300] },
    {
      name: "a tag that is not the image's finds nothing",
      path: '/Items/movie-23976/Images/Primary?tag=0123',
      status: 404,
    },
    {
      name: 'an item without that image',
      path: `/Items/movie-50/Images/Primary?tag=${backdropOnly.ImageTags.Backdrop}`,
      status: 404,
    },
    {
      name: 'only backdrop 0 exists',
      path: `/Items/movie-50/Images/Backdrop/1?tag=${backdropOnly.ImageTags.Backdrop}`,
      status: 404,
    },
    { name: 'unknown item', path: '/Items/nope/Images/Primary', status: 404 },
    { name: 'maxWidth not a number', path: '/Items/movie-23976/Images/Primary?maxWidth=abc', status: 400 },
    { name: 'maxWidth zero', path: '/Items/movie-23976/Images/Primary?maxWidth=0', status: 400 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const r = await request(base + c.path);
      assert.equal(r.status, c.status || 200);
      if (c.status) return;
      assert.equal(r.headers['content-type'], 'image/png');
      const img = decodePng(r.body);
      assert.deepEqual([img.width, img.height], c.size);
      if (c.colour) {
        const o = (Math.floor(img.height / 2) * img.width + Math.floor(img.width / 2)) * 3;
        assert.deepEqual([...img.rgb.subarray(o, o + 3)], c.colour);
      }
    });
  }
});

test('tagged images may be cached; a revalidation with the ETag answers 304', async () => {
  const tag = library.getItem('movie-23976').ImageTags.Primary;
  const tagged = await request(`${base}/Items/movie-23976/Images/Primary?tag=${tag}&maxWidth=512`);
  assert.match(tagged.headers['cache-control'], /max-age=\d{6,}/);
  const untagged = await request(`${base}/Items/movie-23976/Images/Primary`);
  assert.equal(untagged.headers['cache-control'], 'no-cache');
  const again = await request(`${base}/Items/movie-23976/Images/Primary?tag=${tag}`, {
    headers: { 'If-None-Match': tagged.headers.etag },
  });
  assert.equal(again.status, 304);
  assert.equal(again.body.length, 0);
});

test('the library lists views, items and their children', async () => {
  const views = (await request(`${base}/Items`)).json();
  assert.deepEqual(
    views.Items.map((i) => i.Id),
    ['view-movies', 'view-shows', 'view-music']
  );
  const movies = (await request(`${base}/Items?ParentId=view-movies`)).json();
  assert.deepEqual(
    movies.Items.map((i) => i.Id),
    ['movie-23976', 'movie-50']
  );
  const tracks = (await request(`${base}/Items?ParentId=album-1`)).json();
  assert.deepEqual(
    tracks.Items.map((i) => i.Id),
    ['track-1', 'track-2', 'track-3']
  );
  assert.equal((await request(`${base}/Items/episode-25`)).json().SeriesName, 'Green Series');
  assert.equal((await request(`${base}/Items/nope`)).status, 404);
  assert.equal((await request(`${base}/Items?ParentId=nope`)).status, 404);
});

test('playable items carry media sources whose defaults and images exist', async () => {
  const playable = library.allItems().filter((i) => i.MediaSources);
  assert.equal(playable.length, 6);
  for (const item of playable) {
    const ms = item.MediaSources[0];
    const byIndex = new Map(ms.MediaStreams.map((s) => [s.Index, s]));
    if (ms.DefaultAudioStreamIndex !== null)
      assert.equal(byIndex.get(ms.DefaultAudioStreamIndex).Type, 'Audio', item.Id);
    if (ms.DefaultSubtitleStreamIndex !== null)
      assert.equal(byIndex.get(ms.DefaultSubtitleStreamIndex).Type, 'Subtitle', item.Id);
    if (item.MediaType === 'Video') {
      const video = ms.MediaStreams.find((s) => s.Type === 'Video');
      assert.ok((video.RealFrameRate || video.AverageFrameRate) > 0, `${item.Id} has a frame rate`);
    }
    for (const [kind, tag] of Object.entries(item.ImageTags)) {
      const path = kind === 'Backdrop' ? 'Backdrop/0' : kind;
      assert.equal(
        (await request(`${base}/Items/${item.Id}/Images/${path}?tag=${tag}`)).status,
        200,
        `${item.Id} ${kind}`
      );
    }
    if (item.AlbumId) {
      const r = await request(
        `${base}/Items/${item.AlbumId}/Images/Primary?tag=${item.AlbumPrimaryImageTag}&maxWidth=512`
      );
      assert.equal(r.status, 200, `${item.Id} album image`);
    }
  }
});

test('media files match their item records: frame rates, audio and subtitle streams, cover art', async (t) => {
  const cases = [
    { id: 'movie-23976', path: '/Videos/movie-23976/stream', rate: '24000/1001' },
    { id: 'episode-25', path: '/Videos/episode-25/stream.mkv?static=true', rate: '25/1' },
    { id: 'movie-50', path: '/Videos/movie-50/stream', rate: '50/1' },
    { id: 'track-1', path: '/Audio/track-1/stream.mp3?static=true' },
    { id: 'track-2', path: '/Audio/track-2/stream.flac' },
    { id: 'track-3', path: '/Audio/track-3/stream' },
  ];
  for (const c of cases) {
    await t.test(c.id, async () => {
      const streams = await ffprobe(base + c.path);
      const item = library.getItem(c.id);
      const recorded = item.MediaSources[0].MediaStreams;
      const count = (type) => recorded.filter((s) => s.Type === type && !s.IsExternal).length;
      const probed = (type) =>
        streams.filter((s) => s.codec_type === type && !(s.disposition && s.disposition.attached_pic));
      assert.equal(probed('audio').length, count('Audio'));
      assert.equal(probed('subtitle').length, count('Subtitle'));
      if (c.rate) {
        const video = probed('video');
        assert.equal(video.length, 1);
        assert.equal(video[0].r_frame_rate, c.rate);
        const recordedRate = recorded[0].RealFrameRate || recorded[0].AverageFrameRate;
        const [n, d] = c.rate.split('/').map(Number);
        assert.ok(Math.abs(recordedRate - n / d) < 0.001);
      } else {
        const covers = streams.filter((s) => s.disposition && s.disposition.attached_pic);
        assert.equal(covers.length, 1, 'one cover picture');
      }
    });
  }
});

test('the browser variant of a video is WebM with one audio track', async () => {
  const streams = await ffprobe(`${base}/Videos/episode-25/stream.webm`);
  assert.deepEqual(
    streams.map((s) => s.codec_name),
    ['vp8', 'vorbis']
  );
  assert.equal((await request(`${base}/Videos/episode-25/stream.avi`)).status, 404);
  assert.equal((await request(`${base}/Videos/track-1/stream`)).status, 404);
});

test('media files answer byte ranges', async () => {
  await server.ensureMedia();
  const size = fs.statSync(`${server.mediaDir}/movie-50.mkv`).size;
  const url = `${base}/Videos/movie-50/stream`;
  const whole = await request(url);
  assert.equal(whole.status, 200);
  assert.equal(whole.body.length, size);
  assert.equal(whole.headers['accept-ranges'], 'bytes');
  const cases = [
    { range: 'bytes=0-99', status: 206, start: 0, end: 99 },
    { range: 'bytes=100-', status: 206, start: 100, end: size - 1 },
    { range: 'bytes=-10', status: 206, start: size - 10, end: size - 1 },
    { range: `bytes=0-${size + 100}`, status: 206, start: 0, end: size - 1 },
    { range: `bytes=${size}-`, status: 416 },
    { range: 'bytes=50-10', status: 416 },
    { range: 'items=0-1', status: 416 },
  ];
  for (const c of cases) {
    const r = await request(url, { headers: { Range: c.range } });
    assert.equal(r.status, c.status, c.range);
    if (c.status === 206) {
      assert.equal(r.headers['content-range'], `bytes ${c.start}-${c.end}/${size}`);
      assert.ok(r.body.equals(whole.body.subarray(c.start, c.end + 1)), c.range);
    } else {
      assert.equal(r.headers['content-range'], `bytes */${size}`);
    }
  }
});

test('subtitles: the external file and every subtitle stream as SRT and WebVTT', async () => {
  const item = library.getItem('episode-25');
  const external = item.MediaStreams.find((s) => s.IsExternal);
  const srt = await request(base + external.DeliveryUrl);
  assert.equal(srt.status, 200);
  assert.match(srt.text(), /^1\n00:00:00,000 --> 00:00:01,800\nEnglish \(external\) line 1/);
  const vtt = await request(`${base}/Videos/episode-25/Subtitles/5/Stream.vtt`);
  assert.match(vtt.text(), /^WEBVTT\n\n1\n00:00:00\.000 --> 00:00:01\.800\nDeutsch line 1/);
  assert.equal((await request(`${base}/Videos/episode-25/Subtitles/1/Stream.srt`)).status, 404, 'an audio stream');
  assert.equal((await request(`${base}/Videos/episode-25/Subtitles/9/Stream.srt`)).status, 404);
});

test('redirects: relative, permanent, chained, and between http and https', async () => {
  const r1 = await request(`${base}/redirect/web/index.html?x=1`);
  assert.equal(r1.status, 302);
  assert.equal(r1.headers.location, '/web/index.html?x=1');
  const r2 = await request(`${base}/moved/System/Info/Public`);
  assert.equal(r2.status, 301);
  assert.equal(r2.headers.location, '/System/Info/Public');
  const r3 = await request(`${base}/redirect/redirect/web/`);
  assert.equal(r3.headers.location, '/redirect/web/');
  const r4 = await request(`${base}/to-https/web/index.html`);
  assert.equal(r4.status, 302);
  assert.equal(r4.headers.location, `${server.httpsUrl}/web/index.html`);
  const r5 = await request(`${server.httpsUrl}/to-http/web/index.html`, { ca: fs.readFileSync(server.caFile) });
  assert.equal(r5.headers.location, `${base}/web/index.html`);
  assert.equal((await request(`${base}/`)).headers.location, '/web/index.html');
  assert.equal((await request(`${base}/web`)).headers.location, '/web/');
  // A prefix stays in front of what it redirects to.
  assert.equal((await request(`${base}/slow/1/redirect/web/`)).headers.location, '/slow/1/web/');
});

test('https serves the same endpoints with a certificate of a CA made at start', async () => {
  const ca = fs.readFileSync(server.caFile);
  const r = await request(`${server.httpsUrl}/System/Info/Public`, { ca });
  assert.ok(validInfo(r.text()));
  assert.match(r.json().LocalAddress, /^https:\/\/127\.0\.0\.1:\d+$/);
  await assert.rejects(request(`${server.httpsUrl}/System/Info/Public`), (err) =>
    /self[- ]signed|unable to (get|verify)/i.test(err.message)
  );
});

test('pages with and without content-security-policy headers', async () => {
  const plain = await request(`${base}/pages/plain.html`);
  assert.equal(plain.status, 200);
  assert.ok(!Object.keys(plain.headers).some((h) => h.startsWith('content-security-policy')));
  const csp = await request(`${base}/csp/web/index.html`);
  assert.equal(csp.headers['content-security-policy'], CSP_VALUE);
  assert.match(csp.text(), /<title>Zephyrion Demo<\/title>/);
  const ro = await request(`${base}/csp-report-only/pages/plain.html`);
  const i = ro.rawHeaders.findIndex((h) => h.toLowerCase() === 'content-security-policy-report-only');
  assert.equal(ro.rawHeaders[i], 'content-Security-Policy-Report-Only', 'the name keeps its mixed case');
  assert.ok(ro.rawHeaders[i + 1].length > 100);
});

test('slow, failing, hanging and flaky responses on demand', async () => {
  const t0 = Date.now();
  const slow = await request(`${base}/slow/300/System/Info/Public`);
  assert.ok(Date.now() - t0 >= 290, 'held back');
  assert.ok(validInfo(slow.text()));
  assert.equal((await request(`${base}/fail/503/System/Info/Public`)).status, 503);
  assert.equal((await request(`${base}/fail/404`)).status, 404);
  assert.equal((await request(`${base}/fail/200/x`)).status, 400);
  await assert.rejects(request(`${base}/hang/System/Info/Public`, { timeoutMs: 300 }), { code: 'ETIMEDOUT' });
  await assert.rejects(request(`${base}/hang-info/System/Info/Public`, { timeoutMs: 300 }), { code: 'ETIMEDOUT' });
  assert.equal((await request(`${base}/hang-info/web/index.html`, { method: 'HEAD' })).status, 200);
  const flaky = [];
  for (let i = 0; i < 3; i++) flaky.push((await request(`${base}/flaky/2/System/Info/Public`)).status);
  assert.deepEqual(flaky, [503, 503, 200]);
  // Prefixes combine, and a base address derived from ".../web/..." keeps them.
  const page = await request(`${base}/flaky/0/slow/10/web/index.html`);
  assert.equal(page.status, 200);
  assert.ok(validInfo((await request(`${base}/flaky/0/slow/10/System/Info/Public`)).text()));
});

test('throttled media files arrive at the given rate, byte for byte', async () => {
  await server.ensureMedia();
  const url = `${base}/Videos/movie-50/stream`;
  const expected = (await request(url, { headers: { Range: 'bytes=1000-20999' } })).body;
  const t0 = Date.now();
  const r = await request(`${base}/throttle/40000/Videos/movie-50/stream`, { headers: { Range: 'bytes=1000-20999' } });
  const elapsed = Date.now() - t0;
  assert.equal(r.status, 206);
  assert.equal(r.headers['content-length'], '20000');
  assert.ok(r.body.equals(expected), 'the same bytes');
  // 20000 bytes at 40000 per second: half a second, in tenth-second steps.
  assert.ok(elapsed >= 400, `held back (${elapsed} ms)`);
  assert.ok(elapsed < 5000, `but not stalled (${elapsed} ms)`);
  // It combines with the other prefixes; a rate of 0 is refused.
  assert.equal(
    (await request(`${base}/throttle/100000/redirect/Videos/movie-50/stream`)).headers.location,
    '/throttle/100000/Videos/movie-50/stream'
  );
  assert.equal((await request(`${base}/throttle/0/Videos/movie-50/stream`)).status, 400);
});

test('bad public system information on demand, each invalid', async (t) => {
  for (const variant of ['empty-id', 'number-id', 'no-id', 'array', 'not-json']) {
    await t.test(variant, async () => {
      const r = await request(`${base}/bad-info/${variant}/System/Info/Public`);
      assert.equal(r.status, 200);
      assert.equal(validInfo(r.text()), false);
      assert.equal((await request(`${base}/bad-info/${variant}/web/index.html`)).status, 200);
    });
  }
  assert.equal((await request(`${base}/bad-info/unknown/System/Info/Public`)).status, 404);
});

test('the web client and media files cannot be left through the path', async () => {
  assert.equal((await request(`${base}/web/`)).status, 200);
  const js = await request(`${base}/web/app.js`);
  assert.match(js.headers['content-type'], /^text\/javascript/);
  for (const p of [
    '/web/%2e%2e/lib/server.js',
    '/web/..%2fpackage.json',
    '/media/..%2fpackage.json',
    '/media/%2e%2e%2fpackage.json',
    '/web/%00',
  ]) {
    assert.equal((await request(base + p)).status, 404, p);
  }
});

test('requests are logged with their headers; the log can be read over HTTP and cleared', async () => {
  server.clearRequests();
  await request(`${base}/Items/movie-23976/Images/Primary?maxWidth=512`, { headers: { 'User-Agent': 'probe/1.0' } });
  const seen = server.requestsTo('/Items/movie-23976/Images/Primary');
  assert.equal(seen.length, 1);
  assert.equal(seen[0].headers['user-agent'], 'probe/1.0');
  assert.equal(seen[0].query.maxWidth, '512');
  const overHttp = (await request(`${base}/_demo/requests`)).json();
  assert.equal(overHttp.length, 1);
  assert.equal((await request(`${base}/_demo/requests`, { method: 'DELETE' })).status, 204);
  assert.deepEqual((await request(`${base}/_demo/requests`)).json(), []);
  assert.equal((await request(`${base}/System/Info/Public`, { method: 'POST' })).status, 405);
});

test('image answers can be held back while everything else answers at once', async () => {
  const tag = library.getItem('movie-23976').ImageTags.Primary;
  server.imageDelayMs = 400;
  try {
    const t0 = Date.now();
    const info = await request(`${base}/System/Info/Public`);
    const infoMs = Date.now() - t0;
    const image = await request(`${base}/Items/movie-23976/Images/Primary?tag=${tag}&maxWidth=512`);
    assert.equal(image.status, 200);
    assert.ok(Date.now() - t0 - infoMs >= 390, 'the image was held back');
    assert.ok(validInfo(info.text()));
  } finally {
    server.imageDelayMs = 0;
  }
});

test('/big pads a valid answer to the size asked; /endless never ends its body', async () => {
  const info = await request(`${base}/big/70000/System/Info/Public`);
  assert.equal(info.status, 200);
  assert.equal(info.body.length, 70000);
  assert.ok(validInfo(info.body.toString()), 'the padded information is still valid');
  const page = await request(`${base}/big/5000/pages/plain.html`);
  assert.equal(page.body.length, 5000);
  assert.match(page.body.toString(), /^<!--x+--><!DOCTYPE html>/);
  assert.equal((await request(`${base}/big/999999999/System/Info/Public`)).status, 400);

  // Read 1 MiB of the endless body, then leave.
  const received = await new Promise((resolve, reject) => {
    http
      .get(`${base}/endless/System/Info/Public`, (res) => {
        let bytes = 0;
        assert.equal(res.headers['content-length'], undefined);
        res.on('data', (chunk) => {
          bytes += chunk.length;
          if (bytes >= 1 << 20) {
            res.destroy();
            resolve(bytes);
          }
        });
        res.on('end', () => reject(new Error(`the body ended after ${bytes} bytes`)));
      })
      .on('error', reject);
  });
  assert.ok(received >= 1 << 20);
  // The log says the client left, and how much had gone out by then.
  let entry;
  for (let tries = 0; tries < 50 && !entry?.clientLeft; tries++) {
    const log = (await request(`${base}/_demo/requests`)).json();
    entry = log.filter((r) => r.path === '/endless/System/Info/Public').pop();
    if (!entry?.clientLeft) await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(entry.clientLeft, true);
  assert.ok(entry.bodyBytes >= received, `${entry.bodyBytes} bytes logged`);
});
