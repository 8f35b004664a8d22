'use strict';
// Power and the system media transport controls through the real program and the demo server, seen in the
// Windows emulation's journal: the keep-awake request while the page reports playback, power off from the
// page's input object (recorded, never carried out), the shutdown privilege refused, the controls' display
// updater and thumbnail for an episode, and button presses from the emulation's own thread.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const e2e = require('./lib');

const skip = e2e.skipUnlessProgram();
const ES_KEEP_AWAKE = 0x80000003;
const ES_RELEASED = 0x80000000;

// A session whose emulation listens for button presses on a local socket of the test's own.
async function withSession(t, options = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zephyrion-winemu-'));
  const control = path.join(dir, 'control');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const session = await e2e.startSession({
    ...options,
    env: { ZEPHYRION_WINEMU_CONTROL: control, ...(options.env || {}) },
  });
  t.after(() => session.stop());
  session.control = control;
  await session.waitForExpression('!!(window.api && window.api.power && window.api.input && window.demoClient)', {
    timeoutMs: 30000,
  });
  await session.evaluate('demoClient.ready');
  return session;
}

function call(session, object, method, ...args) {
  return session.evaluate(
    `new Promise((resolve) => window.api.${object}.${method}(` +
      `${args.map((a) => JSON.stringify(a)).join(', ')}${args.length ? ', ' : ''}resolve))`
  );
}

// Presses a button of the emulated media overlay from outside the program; answers the channel's reply.
function press(session, button) {
  return new Promise((resolve, reject) => {
    const socket = net.createConnection(session.control);
    let reply = '';
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error(`no reply to the ${button} press`));
    }, 10000);
    socket.on('connect', () => socket.write(`press ${button}\n`));
    socket.on('data', (d) => {
      reply += d;
      if (reply.includes('\n')) {
        clearTimeout(timer);
        socket.end();
        resolve(reply.trim());
      }
    });
    socket.on('error', (err) => {
      clearTimeout(timer);
      reject(err);
    });
  });
}

// Every action the page receives on the input object's hostInput signal, in order.
function recordHostInput(session) {
  return session.evaluate(`(() => {
    window.hostInputs = [];
    window.api.input.hostInput.connect((actions) => window.hostInputs.push(actions));
    return true;
  })()`);
}

async function startVideo(session, id) {
  await session.server.ensureMedia();
  await session.evaluate(`demoClient.play(${JSON.stringify(id)}).then(() => true)`);
  await session.waitForExpression(
    `(() => { const n = demoClient.state().nowPlaying;
    return n.itemId === ${JSON.stringify(id)} && n.state === "Playing" && n.playerId === "mpvvideoplayer"; })()`,
    { timeoutMs: 30000 }
  );
}

const executionStates = (session) => session.journalCalls('SetThreadExecutionState').map((c) => c.flags);
const lastControls = (session) =>
  session
    .readJournal()
    .filter((e) => e.controls)
    .map((e) => e.controls)
    .pop();

test(
  "the page's playback notifications hold the screensaver off and release it",
  { skip, timeout: 150000 },
  async (t) => {
    const session = await withSession(t);
    await session.diagnose(async () => {
      assert.deepEqual(executionStates(session), [], 'nothing is requested at start');
      await startVideo(session, 'movie-23976');

      // The page's input plugin reports the web client's playback state: playing, paused, playing again.
      await e2e.waitFor(() => executionStates(session).length === 1, { what: 'the keep-awake request' });
      assert.deepEqual(executionStates(session), [ES_KEEP_AWAKE]);
      const request = session.journalCalls('SetThreadExecutionState')[0];
      assert.equal(request.state, ES_KEEP_AWAKE);
      assert.equal(request.mainThread, true, 'asked on the GUI thread');

      await session.evaluate('demoClient.command("pause")');
      await session.waitForExpression('demoClient.state().nowPlaying.state === "Paused"');
      await e2e.waitFor(() => executionStates(session).length === 2, { what: 'the release on pause' });

      await session.evaluate('demoClient.command("play")');
      await session.waitForExpression('demoClient.state().nowPlaying.state === "Playing"');
      await e2e.waitFor(() => executionStates(session).length === 3, { what: 'the keep-awake request on play' });
      // Only "Playing" holds the screensaver off: a lower-case report releases it, as any other state does.
      await call(session, 'player', 'notifyPlaybackState', 'playing');
      await e2e.waitFor(() => executionStates(session).length === 4, { what: 'the release on "playing"' });
      await call(session, 'player', 'notifyPlaybackState', 'Playing');
      await e2e.waitFor(() => executionStates(session).length === 5, { what: 'the keep-awake request again' });
      await session.evaluate('demoClient.command("stop")');
      await session.waitForExpression('demoClient.state().nowPlaying.state === "None"');
      await e2e.waitFor(() => executionStates(session).length === 6, { what: 'the release on stop' });
      assert.deepEqual(executionStates(session), [
        ES_KEEP_AWAKE,
        ES_RELEASED,
        ES_KEEP_AWAKE,
        ES_RELEASED,
        ES_KEEP_AWAKE,
        ES_RELEASED,
      ]);
      assert.equal(session.journalCalls('SetThreadExecutionState').at(-1).state, ES_RELEASED);
      const log = session.readLog();
      assert.equal(log.filter((l) => l.includes('Disabling OS screensaver')).length, 3);
      assert.equal(log.filter((l) => l.includes('Enabling OS screensaver')).length, 3);
    }, 60);
  }
);

test(
  "host:poweroff from the page's input object is recorded, never carried out",
  { skip, timeout: 120000 },
  async (t) => {
    const session = await withSession(t);
    await session.diagnose(async () => {
      assert.equal(await call(session, 'power', 'canPowerOff'), true);
      assert.equal(await call(session, 'power', 'canReboot'), true);
      assert.equal(await call(session, 'power', 'canSuspend'), true);
      assert.equal(await call(session, 'power', 'canRelaunch'), false);
      assert.equal(await call(session, 'power', 'checkCap', 3), true);
      assert.equal(await call(session, 'power', 'getPowerCapabilities'), 7);

      await call(session, 'input', 'executeActions', ['host:poweroff']);
      const shutdown = await session.waitForJournal('InitiateShutdownW');
      // This machine is no Windows, so QOperatingSystemVersion names no Windows 8 or later: no hybrid flag.
      assert.equal(shutdown.shutdownFlags, 0x48);
      assert.equal(shutdown.reason, 0x80040000);
      assert.equal(shutdown.gracePeriod, 0);
      assert.equal(shutdown.machineName, null);
      assert.equal(shutdown.message, null);
      assert.equal(shutdown.carriedOut, false);
      await session.waitForLog('Got host command: "poweroff"');

      // Nothing else happened: the program still runs and answers its page.
      await e2e.sleep(500);
      assert.ok(session.program.running, 'the program still runs');
      assert.equal(await session.evaluate('1 + 1'), 2);
      assert.equal(session.journalCalls('InitiateShutdownW').length, 1);
      assert.equal(session.journalCalls('SetSuspendState').length, 0);
    }, 60);
  }
);

test(
  'without the shutdown privilege the page may not offer power off or reboot',
  { skip, timeout: 120000 },
  async (t) => {
    const session = await withSession(t, { model: { power: { shutdownPrivilege: false } } });
    await session.diagnose(async () => {
      const adjust = session.journalCalls('AdjustTokenPrivileges');
      assert.equal(adjust.length, 1, 'asked once, at start');
      assert.equal(adjust[0].lastError, 1300, 'not all assigned');
      assert.equal(await call(session, 'power', 'canPowerOff'), false);
      assert.equal(await call(session, 'power', 'canReboot'), false);
      assert.equal(await call(session, 'power', 'canSuspend'), true);
      assert.equal(await call(session, 'power', 'getPowerCapabilities'), 4);
      // The action itself is not gated: it still tries.
      await call(session, 'input', 'executeActions', ['host:reboot']);
      const reboot = await session.waitForJournal('InitiateShutdownW');
      assert.equal(reboot.shutdownFlags, 0x44);
      assert.equal(reboot.carriedOut, false);
    }, 60);
  }
);

test(
  "an episode shows in the media controls, and the overlay's buttons reach the page",
  { skip, timeout: 150000 },
  async (t) => {
    // The server is reached under a path prefix, which the thumbnail address loses.
    const server = await e2e.startDemoServer({ port: 0 });
    t.after(() => server.close());
    const session = await withSession(t, { server, webClientUrl: `${server.url}/slow/0/web/index.html` });
    await session.diagnose(async () => {
      await session.waitForLog('SystemMediaTransportControls successfully initialized');
      let controls = lastControls(session);
      assert.equal(controls.isEnabled, false, 'hidden until something plays');
      assert.deepEqual(
        Object.entries(controls.buttons)
          .filter(([, on]) => !on)
          .map(([name]) => name),
        ['Record']
      );

      await recordHostInput(session);
      await startVideo(session, 'episode-25');
      const episode = e2e.demoLibrary.getItem('episode-25');
      const update = await session.waitForJournal(
        (e) =>
          e.call === 'ISystemMediaTransportControlsDisplayUpdater::Update' && e.controls.shown.video.title === 'Pilot'
      );
      const shown = update.controls.shown;
      assert.equal(shown.type, 'Video');
      assert.equal(shown.video.subtitle, 'Green Series');
      const thumbnail = new URL(shown.thumbnail);
      assert.equal(thumbnail.origin, server.url, 'scheme, host and port of the media address');
      assert.equal(thumbnail.pathname, '/Items/episode-25/Images/Primary', 'the path prefix is gone');
      assert.deepEqual([...thumbnail.searchParams.keys()], ['tag']);
      assert.equal(thumbnail.searchParams.get('tag'), episode.ImageTags.Primary);
      // Windows fetches the picture itself: the address answers with an image.
      const picture = await fetch(shown.thumbnail);
      assert.equal(picture.status, 200);
      assert.match(picture.headers.get('content-type') || '', /^image\//);

      await e2e.waitFor(() => lastControls(session).playbackStatus === 'Playing', { what: 'status Playing' });
      controls = lastControls(session);
      assert.equal(controls.isEnabled, true);

      // Pause from the overlay: the emulation calls the handler on its own thread.
      assert.equal(await press(session, 'Pause'), 'ok 1 0');
      const pressed = session.journalCalls('ButtonPressed').at(-1);
      assert.equal(pressed.button, 'Pause');
      assert.equal(pressed.mainThread, false, 'handled on a thread other than the GUI thread');
      await session.waitForLog('Received pause button press');
      await session.waitForExpression('window.hostInputs.length === 1');
      assert.deepEqual(await session.evaluate('window.hostInputs'), [['play_pause']]);
      // The page's input plugin turns the action into the web client's play/pause.
      await session.waitForExpression('demoClient.state().nowPlaying.state === "Paused"', { timeoutMs: 10000 });
      await e2e.waitFor(() => lastControls(session).playbackStatus === 'Paused', { what: 'status Paused' });

      // Record sends nothing: the Play press after it is the next thing the page hears.
      assert.equal(await press(session, 'Record'), 'ok 1 0');
      await session.waitForLog('Received unsupported button press');
      assert.equal(await press(session, 'Play'), 'ok 1 0');
      await session.waitForExpression('window.hostInputs.length === 2');
      assert.deepEqual(await session.evaluate('window.hostInputs'), [['play_pause'], ['play_pause']]);
      await session.waitForExpression('demoClient.state().nowPlaying.state === "Playing"', { timeoutMs: 10000 });

      await session.evaluate('demoClient.command("stop")');
      await e2e.waitFor(
        () => {
          const c = lastControls(session);
          return c.playbackStatus === 'Stopped' && c.isEnabled === false;
        },
        { what: 'stopped and hidden' }
      );
    }, 60);
  }
);

test(
  'with media integration off no controls are set up and presses send nothing',
  { skip, timeout: 150000 },
  async (t) => {
    const session = await withSession(t, { settings: { main: { enableWindowsMediaIntegration: false } } });
    await session.diagnose(async () => {
      await session.waitForLog('Taskbar initialization started');
      await recordHostInput(session);
      await startVideo(session, 'movie-23976');
      // The overlay exists on the emulated machine, but no handler of the program is behind it.
      assert.equal(await press(session, 'Pause'), 'ok 0 0');
      assert.equal(await press(session, 'Play'), 'ok 0 0');
      await e2e.sleep(500);
      assert.deepEqual(await session.evaluate('window.hostInputs'), []);
      assert.equal((await session.clientState()).nowPlaying.state, 'Playing');
      const media = session
        .readJournal()
        .filter((e) => /SystemMediaTransportControls|RoGetActivationFactory/.test(e.call));
      assert.deepEqual(media, [], 'nothing was asked of the media transport controls');
      assert.ok(!session.readLog().some((l) => l.includes('SystemMediaTransportControls successfully initialized')));
    }, 60);
  }
);

test(
  'a failing set-up step of the media controls ends the set-up, and the player changes nothing',
  { skip, timeout: 120000 },
  async (t) => {
    const session = await withSession(t, {
      model: { media: { fail: ['ISystemMediaTransportControlsInterop::GetForWindow'] } },
    });
    await session.diagnose(async () => {
      await session.waitForLog(/\[warning\].*Failed to GetForWindow/);
      await startVideo(session, 'movie-23976');
      await session.evaluate('demoClient.command("stop")');
      await session.waitForExpression('demoClient.state().nowPlaying.state === "None"');
      const calls = session
        .readJournal()
        .map((e) => e.call)
        .filter((c) => /MediaTransportControls/.test(c));
      assert.deepEqual(calls, ['ISystemMediaTransportControlsInterop::GetForWindow']);
      assert.ok(!session.readLog().some((l) => l.includes('SystemMediaTransportControls successfully initialized')));
      assert.equal(await press(session, 'Pause'), 'ok 0 0', 'no handler was registered');
    }, 60);
  }
);

test(
  'failing display updates and button reads are warned about and end only their own step',
  { skip, timeout: 120000 },
  async (t) => {
    const fail = [
      'IVideoDisplayProperties::put_Subtitle',
      'IUriRuntimeClassFactory::CreateUri',
      'ISystemMediaTransportControlsButtonPressedEventArgs::get_Button',
    ];
    const session = await withSession(t, { model: { media: { fail } } });
    await session.diagnose(async () => {
      await session.waitForLog('SystemMediaTransportControls successfully initialized');
      await recordHostInput(session);
      await startVideo(session, 'episode-25');
      const update = await session.waitForJournal('ISystemMediaTransportControlsDisplayUpdater::Update');
      assert.deepEqual(update.controls.shown.video, { title: 'Pilot', subtitle: '' });
      assert.equal(update.controls.shown.thumbnail, null);
      await session.waitForLog(/\[warning\].*Failed to set the video subtitle/);
      await session.waitForLog(/\[warning\].*Failed to create uri/);
      assert.equal(session.journalCalls('IRandomAccessStreamReferenceStatics::CreateFromUri').length, 0);

      // The handler answers the system the error it got, and sends nothing.
      assert.equal(await press(session, 'Pause'), `ok 1 ${0x80004005 | 0}`);
      await session.waitForLog(/\[warning\].*Failed to get the pressed button/);
      await e2e.sleep(300);
      assert.deepEqual(await session.evaluate('window.hostInputs'), []);
      assert.equal((await session.clientState()).nowPlaying.state, 'Playing');
    }, 60);
  }
);
