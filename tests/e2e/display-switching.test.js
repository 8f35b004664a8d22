'use strict';
// Refresh-rate matching through the real program and the demo web client, seen through the Windows
// emulation's journal: the display switches to the video's rate before the picture starts, keeps the mode
// to go back to across files, returns to it when playback ends, and follows the host command "switch".
const test = require('node:test');
const assert = require('node:assert/strict');
const e2e = require('./lib');

const skip = e2e.skipUnlessProgram();
const SWITCH = 'ChangeDisplaySettingsExW';
// The debug overlay's text colour over the black window.
const OVERLAY_TEXT = [179, 179, 179];

async function withSession(t, { autoSwitch = true, model } = {}) {
  const video = { 'refreshrate.auto_switch': autoSwitch };
  // Switching happens only in full screen.
  const session = await e2e.startSession({ windowed: false, settings: { video }, model });
  t.after(() => session.stop());
  await session.waitForExpression('!!(window.demoClient && window.api && window.api.player)', { timeoutMs: 30000 });
  await session.evaluate('demoClient.ready');
  await session.server.ensureMedia();
  return session;
}

function diagnose(session, fn) {
  return fn().catch((err) => {
    err.message +=
      `\n--- journal switches ---\n${JSON.stringify(session.journalCalls(SWITCH))}\n` + `${session.diagnostics(80)}`;
    throw err;
  });
}

// The modes the program switched to, in order, as the emulation saw them.
function switches(session) {
  return session.journalCalls(SWITCH).map((c) => `${c.mode} -> ${c.result}`);
}

// The emulated display's mode now: the last switch it accepted, else the mode the program first read.
function lastCurrentMode(session) {
  const accepted = session.journalCalls(SWITCH).filter((c) => c.result === 0);
  if (accepted.length) return accepted.at(-1).mode;
  const read = session.readJournal().find((c) => c.call === 'EnumDisplaySettingsW' && c.result);
  return read ? read.mode : null;
}

function record(session) {
  return session.evaluate(`(() => {
    window.heard = [];
    for (const name of ['playing', 'finished', 'stopped']) {
      window.api.player[name].connect(() => window.heard.push(name));
    }
    return true;
  })()`);
}

const heard = (session) => session.evaluate('window.heard');

function play(session, ids) {
  return session.evaluate(`demoClient.play(${JSON.stringify(ids)}).then(() => true)`);
}

// The page's native load, as the page-side video player makes it, with the item's frame rate.
function load(session, id, frameRate) {
  const url = `${session.server.url}/Videos/${id}/stream.mkv`;
  const meta = { type: 'video', frameRate, metadata: {} };
  return session.evaluate(`new Promise((resolve) => window.api.player.load(${JSON.stringify(url)},
    ${JSON.stringify({ startMilliseconds: 0, autoplay: true })}, ${JSON.stringify(meta)}, 1, -1, resolve))`);
}

function waitHeard(session, test, what) {
  return e2e.waitFor(async () => test(await heard(session)), { timeoutMs: 30000, what });
}

function waitPlaying(session, id) {
  return session.waitForExpression(
    `(() => { const n = demoClient.state().nowPlaying;
    return n.itemId === ${JSON.stringify(id)} && n.state === "Playing"; })()`,
    { timeoutMs: 30000 }
  );
}

function waitStopped(session) {
  return session.waitForExpression('demoClient.state().nowPlaying.state === "None"', { timeoutMs: 30000 });
}

// A page call that only the program's GUI thread can answer (over the web channel).
function nativeRoundTrip(session) {
  return session.evaluate(
    `new Promise((resolve) =>
    window.api.settings.value("video", "refreshrate.delay", (v) => resolve({ delay: v })))`,
    { timeoutMs: 10000 }
  );
}

async function whitePixels(session) {
  const shot = await session.screenshot();
  return shot.coverage(OVERLAY_TEXT, { tolerance: 70 }) * shot.width * shot.height;
}

function logIndex(lines, pattern, from = 0) {
  for (let i = from; i < lines.length; i++) if (pattern.test(lines[i])) return i;
  return -1;
}

test(
  'a 23.976 fps film, then a 25 fps episode: switched before the picture, the first mode comes back at the end',
  { skip, timeout: 180000 },
  async (t) => {
    const session = await withSession(t);
    await diagnose(session, async () => {
      assert.deepEqual(switches(session), [], 'nothing is switched before playback');
      assert.equal(lastCurrentMode(session), '1920x1080x32@60');
      await record(session);

      assert.equal(await load(session, 'movie-23976', 23.976), true);
      // The switch is in the journal while the load is still held: nothing has played yet.
      await session.waitForJournal((c) => c.call === SWITCH, { timeoutMs: 30000 });
      assert.deepEqual(await heard(session), [], 'libmpv has not started playing when the display switches');
      assert.deepEqual(switches(session), ['1920x1080x32@23 -> 0']);

      // The hold does not block the program: the page gets an answer from native code meanwhile.
      await session.waitForLog(/waiting 3000 msec after rate switch before loading/);
      assert.deepEqual(await nativeRoundTrip(session), { delay: 3 });
      assert.ok(!session.readLog().some((l) => l.includes('resuming loading')), 'the answer came during the hold');
      assert.deepEqual(await heard(session), []);

      await waitHeard(session, (h) => h.includes('playing'), 'the film playing');
      let log = session.readLog();
      const switched = logIndex(log, /Switching to mode 0 on display 0 :/);
      const resumed = logIndex(log, /resuming loading/, switched);
      const firstFrame = logIndex(log, /cplayer: first video frame after restart shown/, switched);
      const playing = logIndex(log, /Entering state: playing/, switched);
      assert.ok(
        switched >= 0 && resumed > switched && firstFrame > resumed && playing > resumed,
        `switch ${switched}, resume ${resumed}, first frame ${firstFrame}, playing ${playing}`
      );

      // The next video replaces the playing one: it gets 50 Hz, and 60 Hz stays the mode to go back to.
      assert.equal(await load(session, 'episode-25', 25), true);
      await e2e.waitFor(() => switches(session).length >= 2, { timeoutMs: 30000, what: 'the second switch' });
      assert.deepEqual(switches(session), ['1920x1080x32@23 -> 0', '1920x1080x32@50 -> 0']);
      await waitHeard(session, (h) => h.filter((e) => e === 'playing').length >= 2, 'the episode playing');

      // After the last one ends, the mode active before the first switch comes back, once.
      await waitHeard(session, (h) => h.includes('finished'), 'the episode finished');
      await e2e.waitFor(() => switches(session).length >= 3, { timeoutMs: 15000, what: 'the restore' });
      await e2e.sleep(1500);
      assert.deepEqual(switches(session), ['1920x1080x32@23 -> 0', '1920x1080x32@50 -> 0', '1920x1080x32@60 -> 0']);
      log = session.readLog();
      assert.equal(log.filter((l) => l.includes('Restoring VideoMode to')).length, 1);
      assert.equal(lastCurrentMode(session), '1920x1080x32@60');
    });
  }
);

test('with auto_switch off nothing is switched', { skip, timeout: 120000 }, async (t) => {
  const session = await withSession(t, { autoSwitch: false });
  await diagnose(session, async () => {
    await record(session);
    await play(session, 'movie-23976');
    await waitPlaying(session, 'movie-23976');
    await session.waitForLog('Not switching refresh-rate (disabled by settings).');
    await waitStopped(session);
    await e2e.sleep(1500);
    assert.deepEqual(switches(session), []);
    assert.ok(!session.readLog().some((l) => /waiting \d+ msec after rate switch/.test(l)));
  });
});

test(
  'the host command "switch" from the page: a switch that the end of playback leaves alone, and a size not listed',
  { skip, timeout: 150000 },
  async (t) => {
    const session = await withSession(t);
    await diagnose(session, async () => {
      await play(session, 'episode-25');
      await waitPlaying(session, 'episode-25');
      assert.deepEqual(switches(session), ['1920x1080x32@50 -> 0']);

      await session.evaluate('window.api.input.executeActions(["host:switch 1920x1080 23.976hz"]), true');
      await e2e.waitFor(() => switches(session).length >= 2, { timeoutMs: 15000, what: 'the commanded switch' });
      assert.deepEqual(switches(session), ['1920x1080x32@50 -> 0', '1920x1080x32@23 -> 0']);
      await session.waitForLog(/Found mode to switch to: " 1920 x 1080 x 32bpp @23.976Hz"/);

      // The command forgot the mode to go back to: the end of playback switches nothing.
      await waitStopped(session);
      await e2e.sleep(2000);
      assert.deepEqual(switches(session), ['1920x1080x32@50 -> 0', '1920x1080x32@23 -> 0']);
      assert.equal(lastCurrentMode(session), '1920x1080x32@23');

      const mark = session.readLog().length;
      await session.evaluate('window.api.input.executeActions(["host:switch 1280x720"]), true');
      await e2e.waitFor(
        () =>
          session
            .readLog()
            .slice(mark)
            .some((l) => l.includes('Requested mode not found.')),
        { timeoutMs: 10000, what: '"Requested mode not found."' }
      );
      await e2e.sleep(500);
      assert.equal(switches(session).length, 2, 'nothing more was switched');
    });
  }
);

test(
  'a switch that Windows refuses logs "Mode switching failed." and playback starts at once',
  { skip, timeout: 120000 },
  async (t) => {
    const session = await withSession(t, { model: { display: { changeResult: -1 } } });
    await diagnose(session, async () => {
      await play(session, 'movie-23976');
      await waitPlaying(session, 'movie-23976');
      assert.deepEqual(switches(session), ['1920x1080x32@23 -> -1']);
      const log = session.readLog();
      assert.ok(log.some((l) => l.includes('Failed to changed DisplayMode, error -1')));
      assert.ok(log.some((l) => l.includes('Mode switching failed.')));
      assert.ok(!log.some((l) => /waiting \d+ msec after rate switch/.test(l)), 'no hold after a failed switch');
      assert.equal(lastCurrentMode(session), '1920x1080x32@60');
    });
  }
);

test(
  'the debug overlay (Ctrl+Shift+D) shows the display block, which follows the display mode',
  { skip, timeout: 120000 },
  async (t) => {
    const session = await withSession(t);
    await diagnose(session, async () => {
      // The block asks for the window's display silently: the back-end's lookup lines without the component's.
      const silentLookups = (lines) =>
        lines.filter((l) => /Looking at display 0 "\\\\\\\\.\\\\DISPLAY1"/.test(l)).length -
        lines.filter((l) => l.includes('Looking for a display at:')).length;
      await session.evaluate(`document.documentElement.style.background = "transparent";
        document.body.style.visibility = "hidden"; true`);
      await e2e.sleep(1500);
      assert.equal(silentLookups(session.readLog()), 0, 'no display block while the overlay is hidden');

      const before = await whitePixels(session);
      await session.key('ctrl+shift+d');
      await e2e.waitFor(() => silentLookups(session.readLog()) >= 2, { timeoutMs: 10000, what: 'the display block' });
      await e2e.waitFor(async () => (await whitePixels(session)) > before + 500, {
        timeoutMs: 10000,
        what: 'the overlay text',
      });
      const log = session.readLog();
      assert.ok(log.some((l) => l.includes('Position on virtual desktop: QRect(0,0 1920x1080)')));

      // The overlay's text follows the display's mode: "@60Hz" becomes "@23.976Hz" in the block's mode line,
      // while nothing else on the screen changes (about 60 more text pixels).
      const steady = async () => {
        let last = await whitePixels(session);
        for (;;) {
          await e2e.sleep(1200);
          const now = await whitePixels(session);
          if (now === last) return now;
          last = now;
        }
      };
      const at60 = await steady();
      await session.evaluate('window.api.input.executeActions(["host:switch 1920x1080 23.976hz"]), true');
      await e2e.waitFor(() => switches(session).length === 1, { timeoutMs: 10000, what: 'the commanded switch' });
      await e2e.waitFor(async () => (await whitePixels(session)) > at60 + 30, {
        timeoutMs: 10000,
        what: 'the longer mode text in the overlay',
      });

      await session.key('ctrl+shift+d');
      await e2e.sleep(1500);
      const gone = silentLookups(session.readLog());
      await e2e.sleep(2500);
      assert.equal(silentLookups(session.readLog()), gone, 'no display block once the overlay is hidden again');
    });
  }
);

test(
  'a wait after the switch that the page stored as -1 does not hold the film nor the next one',
  { skip, timeout: 180000 },
  async (t) => {
    const session = await withSession(t);
    await diagnose(session, async () => {
      await record(session);
      // The page may store any number; before, Qt's timer never fired on a negative wait.
      await session.evaluate(`new Promise((resolve) =>
        window.api.settings.setValue("video", "refreshrate.delay", -1, () => resolve(true)))`);
      assert.equal(await load(session, 'movie-23976', 23.976), true);
      await session.waitForJournal((c) => c.call === SWITCH, { timeoutMs: 30000 });
      await session.waitForLog(/waiting 0 msec after rate switch before loading/);
      await waitHeard(session, (h) => h.includes('playing'), 'the film playing');

      // A file without a frame rate after it plays too.
      assert.equal(await load(session, 'episode-25', 0), true);
      await waitHeard(session, (h) => h.filter((e) => e === 'playing').length >= 2, 'the episode playing');
    });
  }
);
