'use strict';
// Native playback through the real program: the page drives the native player over the web channel and
// follows its signals, the picture shows through the transparent page, and the demo web client plays its
// library with the mouse and the keyboard.
const test = require('node:test');
const assert = require('node:assert/strict');
const e2e = require('./lib');

const skip = e2e.skipUnlessProgram();
const { COLOURS } = e2e.demoLibrary;
const SIGNALS = [
  'playing',
  'paused',
  'finished',
  'canceled',
  'error',
  'stopped',
  'buffering',
  'updateDuration',
  'positionUpdate',
  'stateChanged',
  'videoPlaybackActive',
  'windowVisible',
];

// What the page-side video player calls on the native player and connects to, beyond the load path.
const VIDEO_PLAYER_NEEDS = [
  'setSubtitleDelay',
  'setVideoRectangle',
  'setVolume',
  'setMuted',
  'setPlaybackRate',
  'notifyRateChange',
  'getPosition',
  'onVideoRecangleChanged',
];

async function withSession(t, options = {}) {
  const session = await e2e.startSession(options);
  t.after(() => session.stop());
  await session.waitForExpression('!!(window.api && window.api.player && window.demoClient)', { timeoutMs: 30000 });
  await session.evaluate('window.demoClient.ready.then(() => true)');
  await session.server.ensureMedia();
  return session;
}

// Records every player signal the page receives, in order, as [name, ...arguments].
function record(session) {
  return session.evaluate(`(() => {
    window.heard = [];
    const player = window.api.player;
    for (const name of ${JSON.stringify(SIGNALS)}) player[name].connect((...args) => window.heard.push([name, ...args]));
    return true;
  })()`);
}

function heard(session) {
  return session.evaluate('window.heard');
}

async function waitHeard(session, test, what, timeoutMs = 20000) {
  return e2e.waitFor(
    async () => {
      const events = await heard(session);
      return test(events) ? events : null;
    },
    { timeoutMs, what }
  );
}

const named = (events, name) => events.filter((e) => e[0] === name);
const countOf = (events, name) => named(events, name).length;
const positions = (events) => named(events, 'positionUpdate').map((e) => e[1]);

// The page's own call, as the page-side players make it.
function load(
  session,
  url,
  { options = { startMilliseconds: 0, autoplay: true }, metadata = {}, audio = 1, subtitle = -1 } = {}
) {
  const meta = { type: 'video', headers: { 'User-Agent': 'e2e-agent' }, metadata: {}, media: {}, ...metadata };
  return session.evaluate(`new Promise((resolve) => window.api.player.load(${JSON.stringify(url)},
    ${JSON.stringify(options)}, ${JSON.stringify(meta)}, ${JSON.stringify(audio)}, ${JSON.stringify(subtitle)}, resolve))`);
}

function call(session, method) {
  return session.evaluate(`(window.api.player.${method}(), true)`);
}

function streamUrl(session, id, prefix = '') {
  return `${session.server.url}${prefix}/Videos/${id}/stream.mkv`;
}

// The web client hides its own backdrop for video, as its video player asks it to.
function seeThrough(session) {
  return session.evaluate('document.body.classList.add("backdrop-transparent"), true');
}

// Share of the window's middle (clear of the page's header and edges) that shows the colour.
async function coverage(session, colour) {
  const shot = await session.screenshot();
  return shot.coverage(colour, { x: 160, y: 120, w: 960, h: 480, tolerance: 40 });
}

function waitPicture(session, colour, what) {
  return e2e.waitFor(async () => (await coverage(session, colour)) > 0.6, { timeoutMs: 15000, what });
}

function waitNoPicture(session, colour, what) {
  return e2e.waitFor(async () => (await coverage(session, colour)) < 0.02, { timeoutMs: 15000, what });
}

test(
  'a video from the demo server plays to its end under the transparent page, with pause and play',
  { skip, timeout: 120000 },
  async (t) => {
    const session = await withSession(t);
    await session.diagnose(async () => {
      await seeThrough(session);
      assert.ok((await coverage(session, COLOURS['movie-23976'])) < 0.02, 'no red before anything plays');
      await record(session);
      assert.equal(await load(session, streamUrl(session, 'movie-23976')), true);

      await waitHeard(
        session,
        (ev) => countOf(ev, 'playing') >= 1 && positions(ev).some((p) => p > 1000),
        'playing and the position past one second'
      );
      await waitPicture(session, COLOURS['movie-23976'], 'the red picture through the page');
      let events = await heard(session);
      const durations = named(events, 'updateDuration').map((e) => e[1]);
      assert.ok(
        durations.some((d) => Math.abs(d - 8000) < 300),
        `a duration of about 8 s: ${durations}`
      );
      assert.ok(
        named(events, 'videoPlaybackActive').some((e) => e[1] === true),
        'video playback active'
      );
      const early = positions(events);
      for (let i = 1; i < early.length; i++) assert.ok(early[i] >= early[i - 1], `positions advance: ${early}`);

      await call(session, 'pause');
      events = await waitHeard(session, (ev) => countOf(ev, 'paused') === 1, 'paused');
      assert.deepEqual(named(events, 'videoPlaybackActive').at(-1), ['videoPlaybackActive', false]);
      const heldAt = positions(events).at(-1);
      await e2e.sleep(700);
      assert.ok(positions(await heard(session)).at(-1) - heldAt < 100, 'the position holds while paused');
      // Paused, the last frame stays.
      assert.ok((await coverage(session, COLOURS['movie-23976'])) > 0.6, 'the picture stays while paused');
      await call(session, 'play');
      await waitHeard(session, (ev) => countOf(ev, 'playing') === 2, 'playing again');

      events = await waitHeard(session, (ev) => countOf(ev, 'finished') === 1, 'finished at the end');
      const last = positions(events).at(-1);
      assert.ok(last > 7000 && last <= 8100, `the last position is near the end: ${last}`);
      const i = events.findIndex((e) => e[0] === 'finished');
      assert.deepEqual(
        events.slice(i, i + 3).map((e) => e[0]),
        ['finished', 'stopped', 'stateChanged']
      );
      // From playing, or from the idle moment libmpv passes through at the end of the file.
      assert.equal(events[i + 2][1], 0);
      assert.ok([4, 5].includes(events[i + 2][2]), `stateChanged from ${events[i + 2][2]}`);
      assert.equal(countOf(events, 'canceled') + countOf(events, 'error'), 0);
      await session.waitForLog('Entering state: finished');
    }, 60);
  }
);

test('load while a file plays replaces it, and stop cancels', { skip, timeout: 120000 }, async (t) => {
  const session = await withSession(t);
  await session.diagnose(async () => {
    await seeThrough(session);
    await record(session);
    await load(session, streamUrl(session, 'movie-23976'));
    await waitHeard(session, (ev) => positions(ev).some((p) => p > 1000), 'the first file playing');
    await waitPicture(session, COLOURS['movie-23976'], 'the red picture');

    const before = await heard(session);
    let mark = before.length;
    const lastOfFirst = positions(before).pop();
    session.server.clearRequests();
    await load(session, streamUrl(session, 'movie-50'));
    await waitPicture(session, COLOURS['movie-50'], 'the blue picture of the second file');
    assert.ok((await coverage(session, COLOURS['movie-23976'])) < 0.02, 'the red picture is gone');
    let events = await waitHeard(
      session,
      (ev) => ev.slice(mark).some((e) => e[0] === 'positionUpdate' && e[1] > 500),
      'the second file playing'
    );
    // The position starts again from the beginning; the first file ended without reaching its end. An
    // update of the first file may still be on its way when load is called: those come first and carry
    // positions past the last one seen before the load.
    const after = positions(events.slice(mark));
    const restart = after.findIndex((p) => p < 1000);
    assert.ok(restart >= 0, `the second file starts at its beginning: ${after}`);
    assert.ok(
      after.slice(0, restart).every((p) => p >= lastOfFirst),
      `only the first file's updates before: ${after}`
    );
    const second = after.slice(restart);
    assert.ok(
      second.every((p, i) => i === 0 || p >= second[i - 1]),
      `then only the second file's, rising: ${after}`
    );
    assert.equal(countOf(events, 'finished'), 0, 'the first file was not played to its end');
    assert.equal(countOf(events, 'error'), 0);
    assert.ok(session.server.requestsTo('/Videos/movie-50/stream.mkv').length > 0);
    assert.equal(
      session.server.requestsTo('/Videos/movie-23976/stream.mkv').length,
      0,
      'the first file is not fetched again'
    );

    mark = events.length;
    await call(session, 'stop');
    events = await waitHeard(session, (ev) => ev.slice(mark).some((e) => e[0] === 'canceled'), 'canceled');
    // libmpv may pass through its idle moment first, which the page sees as buffering.
    const stop = events.slice(mark);
    const c = stop.findIndex((e) => e[0] === 'canceled');
    assert.deepEqual(
      stop.slice(c, c + 3).map((e) => e[0]),
      ['canceled', 'stopped', 'stateChanged']
    );
    assert.equal(stop[c + 2][1], 1);
    assert.ok([4, 5].includes(stop[c + 2][2]), `canceled from ${stop[c + 2][2]}`);
    assert.equal(countOf(stop, 'finished') + countOf(stop, 'error'), 0);
    await waitNoPicture(session, COLOURS['movie-50'], 'the picture to go after the stop');
    // Nothing else was queued: nothing starts again.
    await e2e.sleep(1500);
    events = await heard(session);
    assert.equal(named(events, 'stateChanged').at(-1)[1], 1, 'still canceled');
    assert.equal(countOf(events, 'finished'), 0);
    await session.waitForLog('Entering state: canceled');
  }, 60);
});

test(
  "a file that cannot be played gives error with libmpv's text, and no stopped",
  { skip, timeout: 120000 },
  async (t) => {
    const session = await withSession(t);
    await session.diagnose(async () => {
      await record(session);
      const cases = [
        { what: 'a missing file', path: '/Videos/no-such-item/stream.mkv', text: 'loading failed' },
        { what: 'a file that is not media', path: '/web/style.css', text: 'unrecognized file format' },
      ];
      for (const c of cases) {
        const mark = (await heard(session)).length;
        await load(session, `${session.server.url}${c.path}`);
        const events = await waitHeard(
          session,
          (ev) => ev.slice(mark).some((e) => e[0] === 'error'),
          `error for ${c.what}`
        );
        const mine = events.slice(mark);
        assert.deepEqual(named(mine, 'error'), [['error', c.text]], c.what);
        assert.equal(countOf(mine, 'stopped') + countOf(mine, 'playing'), 0, c.what);
        assert.equal(named(mine, 'stateChanged').at(-1)[1], 2, c.what);
        await session.waitForLog(`"Entering state: error (${c.text})"`);
        // Back to a state the next error can leave from.
        if (c !== cases.at(-1)) {
          const m2 = (await heard(session)).length;
          await load(session, streamUrl(session, 'movie-50'));
          await waitHeard(session, (ev) => ev.slice(m2).some((e) => e[0] === 'playing'), 'a good file in between');
        }
      }
    }, 60);
  }
);

test('a throttled stream gives buffering percentages until it plays on', { skip, timeout: 120000 }, async (t) => {
  const session = await withSession(t);
  await session.diagnose(async () => {
    await record(session);
    // About half the video's own rate: playback has to wait for the cache again and again.
    await load(session, streamUrl(session, 'movie-23976', '/throttle/20000'));
    // The wait that started after playback had begun, ended by playing again.
    const events = await waitHeard(
      session,
      (ev) => {
        const first = ev.findIndex((e) => e[0] === 'playing');
        return (
          first >= 0 &&
          ev.slice(first).some((e, i, rest) => e[0] === 'buffering' && rest.slice(i).some((f) => f[0] === 'playing'))
        );
      },
      'a wait for the cache after playback began',
      40000
    );
    const first = events.findIndex((e) => e[0] === 'playing');
    const rest = events.slice(first + 1);
    const again = rest.findIndex((e) => e[0] === 'playing');
    const wait = named(rest.slice(0, again), 'buffering').map((e) => e[1]);
    assert.ok(wait.length >= 3, `several percentages: ${wait}`);
    assert.ok(
      wait.every((p) => p >= 0 && p < 100),
      `percentages: ${wait}`
    );
    assert.ok(wait.at(-1) > wait[0], `rising: ${wait}`);
    for (let i = 1; i < wait.length; i++) assert.notEqual(wait[i], wait[i - 1], `each reported once: ${wait}`);
    // Entering the wait is announced before its percentages.
    const entered = rest.findIndex((e) => e[0] === 'stateChanged' && e[1] === 5);
    assert.ok(entered >= 0 && entered < rest.findIndex((e) => e[0] === 'buffering'), 'stateChanged(5, 4) first');
    assert.equal(countOf(events, 'error'), 0);
    // Opening, before any data: a full cache counts as 0 percent, reported once.
    assert.deepEqual(named(events.slice(0, first), 'buffering'), [['buffering', 0]]);
    await call(session, 'stop');
  }, 60);
});

test(
  'load options: start position, paused start, audio only, and a user agent that cannot add options',
  { skip, timeout: 120000 },
  async (t) => {
    const session = await withSession(t);
    await session.diagnose(async () => {
      await seeThrough(session);
      await record(session);
      const red = COLOURS['movie-23976'];

      // A start position: the first reported position is there, not at the beginning.
      let mark = (await heard(session)).length;
      await load(session, streamUrl(session, 'movie-23976'), { options: { startMilliseconds: 5000, autoplay: true } });
      let events = await waitHeard(
        session,
        (ev) => positions(ev.slice(mark)).some((p) => p > 5500),
        'playing from 5 s'
      );
      const from = positions(events.slice(mark)).filter((p) => p > 0);
      assert.ok(from[0] >= 4900 && from[0] < 6000, `starts at 5 s: ${from}`);

      // No autoplay, and a user agent that tries to switch autoplay back on and add a script: the file stays
      // paused, and the whole text, and nothing less, reaches the server as the user agent.
      const agent = 'e2e-agent ,pause=no,script=/tmp/x.lua, "quoted" =x';
      mark = (await heard(session)).length;
      session.server.clearRequests();
      await load(session, streamUrl(session, 'movie-50'), {
        options: { startMilliseconds: 0, autoplay: false },
        metadata: { headers: { 'User-Agent': agent } },
      });
      events = await waitHeard(session, (ev) => ev.slice(mark).some((e) => e[0] === 'paused'), 'loaded paused');
      await waitPicture(session, COLOURS['movie-50'], 'the first frame of the paused file');
      await e2e.sleep(1000);
      events = (await heard(session)).slice(mark);
      assert.equal(countOf(events, 'playing'), 0, 'not playing');
      const held = positions(events.slice(events.findIndex((e) => e[0] === 'paused')));
      assert.ok(
        held.every((p) => p < 200),
        `the position holds: ${held}`
      );
      const agents = session.server.requestsTo('/Videos/movie-50/stream.mkv').map((r) => r.headers['user-agent']);
      assert.ok(agents.length > 0 && agents.every((a) => a === agent), `user agents: ${JSON.stringify(agents)}`);
      await call(session, 'play');
      await waitHeard(session, (ev) => ev.slice(mark).some((e) => e[0] === 'playing'), 'playing after play');

      // Audio only: the video file plays on, without its picture.
      mark = (await heard(session)).length;
      await load(session, streamUrl(session, 'movie-23976'), { metadata: { type: 'music' } });
      events = await waitHeard(session, (ev) => positions(ev.slice(mark)).some((p) => p > 1500), 'the audio playing');
      assert.ok(countOf(events.slice(mark), 'playing') >= 1);
      assert.ok((await coverage(session, red)) < 0.02, 'no picture for an audio-only item');
      await call(session, 'stop');
    }, 60);
  }
);

// A pause or play the page gives while the file loads: slow cases wait for the server's first byte (the
// file's own option is already set), quick ones come in the same turn as the load, before libmpv has even
// started the file. The cases run in order, each from where the last one left the player.
test(
  'a pause or play given while a file loads is kept, and the page hears the state the file starts in',
  { skip, timeout: 180000 },
  async (t) => {
    const session = await withSession(t);
    await session.diagnose(async () => {
      await seeThrough(session);
      await record(session);
      const cases = [
        { what: 'pause 50 ms into a slow answer', slow: true, autoplay: true, call: 'pause', afterMs: 50 },
        { what: 'pause 200 ms into a slow answer', slow: true, autoplay: true, call: 'pause', afterMs: 200 },
        { what: 'pause 400 ms into a slow answer', slow: true, autoplay: true, call: 'pause', afterMs: 400 },
        { what: 'play at once after a paused load', slow: false, autoplay: false, call: 'play', afterMs: 0 },
        { what: 'pause at once, over a playing file', slow: false, autoplay: true, call: 'pause', afterMs: 0 },
        { what: 'pause at once, over a paused file', slow: false, autoplay: true, call: 'pause', afterMs: 0 },
        { what: 'play 200 ms into a slow answer', slow: true, autoplay: false, call: 'play', afterMs: 200 },
      ];
      for (const [i, c] of cases.entries()) {
        // Each file's picture differs from the last one's, so its showing means this file has opened.
        const id = i % 2 ? 'movie-50' : 'movie-23976';
        const url = streamUrl(session, id, c.slow ? '/slow/1500' : '');
        const mark = (await heard(session)).length;
        const meta = { type: 'video', headers: {}, metadata: {}, media: {} };
        const call = `window.api.player.${c.call}()`;
        await session.evaluate(`(() => {
          window.api.player.load(${JSON.stringify(url)}, ${JSON.stringify({ startMilliseconds: 0, autoplay: c.autoplay })},
            ${JSON.stringify(meta)}, 1, -1, () => {});
          ${c.afterMs ? `setTimeout(() => ${call}, ${c.afterMs});` : `${call};`}
          return true;
        })()`);
        await waitPicture(session, COLOURS[id], `the picture of ${c.what}`);
        if (c.call === 'pause') {
          const events = await waitHeard(
            session,
            (ev) => named(ev.slice(mark), 'stateChanged').at(-1)?.[1] === 3,
            `paused: ${c.what}`
          );
          assert.ok(countOf(events.slice(mark), 'paused') >= 1, `the page hears paused: ${c.what}`);
          await e2e.sleep(700);
          const mine = (await heard(session)).slice(mark);
          assert.equal(countOf(mine, 'playing'), 0, `never playing: ${c.what}`);
          assert.equal(named(mine, 'stateChanged').at(-1)[1], 3, `still paused: ${c.what}`);
          const position = await session.evaluate('new Promise((resolve) => window.api.player.getPosition(resolve))');
          assert.ok(position < 300, `the file holds at its start (${position} ms): ${c.what}`);
        } else {
          await waitHeard(
            session,
            (ev) => countOf(ev.slice(mark), 'playing') >= 1 && positions(ev.slice(mark)).some((p) => p > 1000),
            `playing: ${c.what}`
          );
          assert.equal(named((await heard(session)).slice(mark), 'stateChanged').at(-1)[1], 4, c.what);
        }
      }
      await call(session, 'stop');
    }, 60);
  }
);

test(
  "a pause while a slow server's file loads: the web client's player leaves its spinner for the paused picture",
  { skip, timeout: 150000 },
  async (t) => {
    const server = await e2e.startDemoServer({ port: 0 });
    t.after(() => server.close());
    // Every address the web client forms keeps the prefix: the stream's first byte comes 1.5 s late.
    const session = await withSession(t, { server, webClientUrl: `${server.url}/slow/1500/web/index.html` });
    await session.diagnose(async () => {
      await session.evaluate(`demoClient.play('movie-23976');
        setTimeout(() => demoClient.command('pause'), 200); true`);
      const np = await waitNowPlaying(session, (n) => n.state === 'Paused', 'the web client to show paused');
      assert.equal(np.itemId, 'movie-23976');
      await e2e.waitFor(async () => !(await session.clientState()).loadingVisible, {
        timeoutMs: 10000,
        what: 'the loading indicator to go',
      });
      assert.equal(
        await session.evaluate('document.querySelector(".videoPlayerContainer").style.backgroundImage'),
        '',
        'the backdrop gives way'
      );
      await waitPicture(session, COLOURS['movie-23976'], 'the paused picture through the page');
      await e2e.sleep(700);
      const held = await session.clientState();
      assert.equal(held.nowPlaying.state, 'Paused');
      assert.ok(held.nowPlaying.positionMs < 300, `the position holds: ${held.nowPlaying.positionMs}`);
      assert.deepEqual(held.errors, []);

      await session.evaluate("demoClient.command('playpause'), true");
      await waitNowPlaying(session, (n) => n.state === 'Playing' && n.positionMs > 1000, 'playing after play');
      await session.evaluate("demoClient.command('stop'), true");
    }, 60);
  }
);

// The demo client's view of what plays.
function nowPlaying(session) {
  return session.evaluate('window.demoClient.state().nowPlaying');
}

function waitNowPlaying(session, test, what, timeoutMs = 20000) {
  return e2e.waitFor(
    async () => {
      const np = await nowPlaying(session);
      return test(np) ? np : null;
    },
    { timeoutMs, what }
  );
}

test(
  'the web client plays a video with the keyboard and with the mouse, and Escape stops it',
  { skip, timeout: 150000 },
  async (t) => {
    const session = await withSession(t);
    const missing = await session.evaluate(`${JSON.stringify(VIDEO_PLAYER_NEEDS)}
      .filter((name) => !(name in window.api.player))`);
    assert.deepEqual(missing, [], "the native player has every member the page's video player calls");
    await session.diagnose(async () => {
      const playing = (id) =>
        waitNowPlaying(
          session,
          (np) => np.itemId === id && np.state === 'Playing' && np.positionMs > 500,
          `${id} playing`
        );
      const stopped = () => waitNowPlaying(session, (np) => np.state === 'None', 'playback to stop');
      const card = (id) => `document.querySelector('.card[data-id="${id}"]')`;

      // The keyboard: the first card has the focus; Return plays it.
      assert.equal((await session.clientState()).focused, 'movie-23976');
      await session.key('Return');
      const np = await playing('movie-23976');
      assert.equal(np.playerId, 'mpvvideoplayer');
      assert.equal(np.playMethod, 'DirectPlay');
      await waitPicture(session, COLOURS['movie-23976'], 'the red picture');
      await session.key('Escape');
      await stopped();
      await waitNoPicture(session, COLOURS['movie-23976'], 'the picture to go');
      await session.waitForExpression(`${card('movie-23976')} && ${card('movie-23976')}.offsetParent !== null`);

      // Arrows move the focus to another card, Return plays that one.
      await session.evaluate(`${card('movie-23976')}.focus(), true`);
      let focused = null;
      for (let i = 0; i < 6 && focused !== 'movie-50'; i++) {
        await session.key('Right');
        focused = (await session.clientState()).focused;
      }
      assert.equal(focused, 'movie-50', 'the arrows reach the blue movie');
      await session.key('Return');
      await playing('movie-50');
      await waitPicture(session, COLOURS['movie-50'], 'the blue picture');
      await session.key('Escape');
      await stopped();

      // The mouse: a click on a card plays it.
      const box = await session.evaluate(`(() => { const r = ${card('movie-23976')}.getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }; })()`);
      const id = await session.focus();
      await session.xdotool('mousemove', '--window', id, String(box.x), String(box.y), 'click', '1');
      await playing('movie-23976');
      await waitPicture(session, COLOURS['movie-23976'], 'the red picture after the click');
      const state = await session.clientState();
      assert.deepEqual(state.errors, []);
      await session.key('Escape');
      await stopped();
    }, 60);
  }
);
