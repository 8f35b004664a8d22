'use strict';
// Settings that shape playback, changed by the page while a video plays, reach libmpv at once.
const test = require('node:test');
const assert = require('node:assert/strict');
const e2e = require('./lib');

const skip = e2e.skipUnlessProgram();

function waitForLine(session, mark, pattern, what) {
  return e2e.waitFor(
    () =>
      session
        .readLog()
        .slice(mark)
        .find((l) => pattern.test(l)),
    { what, timeoutMs: 10000 }
  );
}

function setValue(session, section, key, value) {
  return session.evaluate(
    `new Promise((resolve) => api.settings.setValue(${JSON.stringify(section)}, ` +
      `${JSON.stringify(key)}, ${JSON.stringify(value)}, () => resolve(true)))`
  );
}

test(
  'the page turns hardware decoding off and enlarges the subtitles while a video plays',
  { skip, timeout: 120000 },
  async (t) => {
    const session = await e2e.startSession({});
    t.after(() => session.stop());
    await session.waitForExpression('window.demoClient && document.readyState === "complete"', { timeoutMs: 30000 });
    await session.evaluate('demoClient.ready');
    await session.diagnose(async () => {
      await session.evaluate('demoClient.play("movie-23976").then(() => true)');
      await session.waitForExpression('demoClient.state().nowPlaying.state === "Playing"', { timeoutMs: 20000 });

      let mark = session.readLog().length;
      await setValue(session, 'video', 'hardwareDecoding', 'disabled');
      await waitForLine(session, mark, /cplayer: Set property: hwdec="no" -> 1$/, 'hardware decoding off');
      assert.equal(session.readSettings().sections?.video?.hardwareDecoding, 'disabled');

      mark = session.readLog().length;
      await setValue(session, 'subtitles', 'size', 60);
      await waitForLine(session, mark, /cplayer: Set property: sub-scale=1\.875000 -> 1$/, 'the subtitle scale');

      // Still the same file, still playing.
      assert.equal((await session.clientState()).nowPlaying.itemId, 'movie-23976');
      assert.equal(await session.evaluate('demoClient.state().nowPlaying.state'), 'Playing');
    });
  }
);
