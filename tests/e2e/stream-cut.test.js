'use strict';
// A film whose server goes away mid-stream ends as a playback error, not as a film watched to its end,
// so the web client does not move on to the next item.
const test = require('node:test');
const assert = require('node:assert/strict');
const e2e = require('./lib');

const skip = e2e.skipUnlessProgram();

test('the server closed mid-film: the player reports an error, not finished', { skip, timeout: 120000 }, async (t) => {
  const session = await e2e.startSession({});
  t.after(() => session.stop());
  // The media comes from a server of its own, slowed to 40 kB/s, so that closing it cuts the film short.
  const media = await e2e.startDemoServer({ port: 0 });
  let mediaOpen = true;
  t.after(() => mediaOpen && media.close());
  await session.waitForExpression('window.api && window.api.player', { timeoutMs: 30000 });
  await session.diagnose(async () => {
    await session.evaluate(`(() => {
      window.__ends = [];
      api.player.error.connect((message) => window.__ends.push('error: ' + message));
      api.player.finished.connect(() => window.__ends.push('finished'));
      api.player.playing.connect(() => window.__ends.push('playing'));
      return true;
    })()`);
    await session.callNative(
      'player',
      'load',
      `${media.url}/throttle/40000/media/movie-23976.mkv`,
      { autoplay: true },
      {}
    );
    await session.waitForExpression('window.__ends.includes("playing")', { timeoutMs: 30000 });
    await e2e.sleep(2000);
    await media.close();
    mediaOpen = false;

    // libmpv tries to reconnect for a while before it gives up on the file.
    await session.waitForExpression('window.__ends.some((e) => e !== "playing")', { timeoutMs: 60000 });
    const ends = (await session.evaluate('window.__ends')).filter((e) => e !== 'playing');
    assert.equal(ends.length, 1, JSON.stringify(ends));
    assert.match(ends[0], /^error: /);
    assert.ok(session.readLog().some((l) => /Entering state: error \(/.test(l)));
    assert.ok(!session.readLog().some((l) => /Entering state: finished/.test(l)));
  });
});
