'use strict';
// Remote-style input through the real program: real keys and mouse buttons (xdotool) in TV and desktop mode,
// and the socket remote, all against the demo web client with the page-side input plugin.
const test = require('node:test');
const assert = require('node:assert/strict');
const e2e = require('./lib');

const skip = e2e.skipUnlessProgram();
const HELLO = /Web-client \(kezInputPlugin\) fully inited\./;
const TV = { layout: 'tv', settings: { main: { webMode: 'tv', layout: 'tv' } } };

async function withSession(t, options) {
  const session = await e2e.startSession(options);
  t.after(() => session.stop());
  return session;
}

// What the page itself sees of the keyboard and the mouse, from the first moment of the document on.
const RECORDERS = `(() => {
  window.__seen = { keys: [], mouse: [] };
  for (const type of ['keydown', 'keyup']) {
    document.addEventListener(type, (e) => window.__seen.keys.push({ type, key: e.key, repeat: e.repeat,
      ctrl: e.ctrlKey }), true);
  }
  for (const type of ['mousedown', 'mouseup', 'click', 'mousemove', 'wheel']) {
    document.addEventListener(type, (e) => window.__seen.mouse.push(type === 'wheel' && e.ctrlKey ? 'ctrl+wheel' : type),
      { capture: true, passive: true });
  }
  return true;
})()`;

// Once the page's input plugin has said hello, keys go to the page; the recorders are in place from then on.
async function pluginReady(session) {
  await session.waitForLog(HELLO);
  await session.evaluate('window.demoClient.ready');
  await session.evaluate(RECORDERS);
}

function seen(session) {
  return session.evaluate('window.__seen');
}

function clearSeen(session) {
  return session.evaluate('window.__seen.keys.length = 0; window.__seen.mouse.length = 0; true');
}

// The commands the demo web client's input manager received, as the input plugin gives them.
async function pluginCommands(session) {
  return (await session.clientState()).commands.filter((c) => c.source === 'inputManager').map((c) => c.command);
}

function waitCommand(session, command, after = 0) {
  return e2e.waitFor(async () => (await pluginCommands(session)).slice(after).includes(command), {
    what: `the command "${command}" at the page`,
    timeoutMs: 10000,
  });
}

// Log lines of the keyboard back-end for one key id and state.
function keyboardLines(session, keycode, state) {
  const text = `Input received: source: "Keyboard" keycode: "${keycode}" : InputBase::${state}`;
  return session.readLog().filter((l) => l.endsWith(text)).length;
}

function nowPlaying(session) {
  return session.evaluate('window.demoClient.state().nowPlaying');
}

function waitState(session, state, what) {
  return e2e.waitFor(async () => (await nowPlaying(session)).state === state, { what, timeoutMs: 20000 });
}

async function cardCentre(session, id) {
  return session.evaluate(`(() => { const r = document.querySelector('.card[data-id="${id}"]').getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }; })()`);
}

// Holds a key for ms, with the X server's own repeat off: X sends each of its repeats as a release and a press,
// and under load Qt now and then reads such a pair as a real release and press, which would say nothing about
// this program (how the event filter treats repeats is the unit tests' matter). Answers the keyboard back-end's
// states for the key and the number of the input component's own repeats during the hold.
async function holdKey(session, key, keycode, ms) {
  const start = session.readLog().length;
  await clearSeen(session);
  await session.keyDown(key);
  await e2e.sleep(ms);
  await session.keyUp(key);
  await e2e.sleep(300);
  const lines = session.readLog().slice(start);
  return {
    states: lines
      .filter((l) => l.includes(`keycode: "${keycode}" : InputBase::`))
      .map((l) => l.slice(l.lastIndexOf('::') + 2)),
    repeats: lines.filter((l) => l.includes('Emit input action (autorepeat):')).length,
  };
}

function xset(session, ...args) {
  return e2e.run('xset', args, { env: { ...process.env, DISPLAY: session.display }, timeoutMs: 10000 });
}

test('TV mode: the remote keys drive the web client through the input plugin', { skip, timeout: 240000 }, async (t) => {
  const session = await withSession(t, TV);
  await session.diagnose(async () => {
    await pluginReady(session);
    const first = (await session.clientState()).focused;
    assert.equal(first, 'movie-23976');

    // An arrow: the page never sees the key itself, only the command the plugin makes of it.
    await session.key('Right');
    await waitCommand(session, 'right');
    assert.notEqual((await session.clientState()).focused, first, 'the focus moved');
    await session.key('Left');
    await waitCommand(session, 'left');
    assert.equal((await session.clientState()).focused, first, 'and back');
    assert.deepEqual(
      (await seen(session)).keys.filter((k) => k.type === 'keydown'),
      []
    );

    await t.test('held keys', async () => {
      await xset(session, 'r', 'off');
      try {
        // A held arrow: one press and one release reach the input component, which repeats it for the page;
        // the page never sees the key itself.
        const arrow = await holdKey(session, 'Left', 'Left', 1500);
        assert.deepEqual(arrow.states, ['KeyDown', 'KeyUp']);
        assert.ok(arrow.repeats >= 3, `${arrow.repeats} repeats while the arrow was held`);
        assert.deepEqual(
          (await seen(session)).keys.filter((k) => k.type === 'keydown'),
          []
        );

        // A held letter, held as long: one press and one release too, and the page sees no key.
        const letter = await holdKey(session, 'a', 'A', 1500);
        assert.deepEqual(letter.states, ['KeyDown', 'KeyUp']);
        assert.deepEqual(
          (await seen(session)).keys.filter((k) => k.type === 'keydown'),
          []
        );
      } finally {
        await xset(session, 'r', 'on');
      }
    });

    // Return on the focused card plays it.
    await session.evaluate(`document.querySelector('.card[data-id="movie-23976"]').focus(), true`);
    const before = (await pluginCommands(session)).length;
    await session.key('Return');
    await waitCommand(session, 'select', before);
    await e2e.waitFor(
      async () => {
        const np = await nowPlaying(session);
        return np.itemId === 'movie-23976' && np.state === 'Playing' && np.positionMs > 300;
      },
      { what: 'the movie playing', timeoutMs: 30000 }
    );

    // A media key is swallowed: neither the page nor the input component gets it.
    await clearSeen(session);
    await session.key('XF86AudioPlay');
    await e2e.sleep(1000);
    assert.equal((await nowPlaying(session)).state, 'Playing');
    assert.deepEqual((await seen(session)).keys, []);
    assert.ok(!session.readLog().some((l) => l.includes('keycode: "Media Play"')));

    // Esc goes back, which stops the movie.
    await session.key('Escape');
    await waitState(session, 'None', 'the movie to stop');

    // A key held while the next item is queued stops repeating there, though it is still down.
    const repeats = () => session.readLog().filter((l) => l.includes('Emit input action (autorepeat):')).length;
    // The X server's own repeat is off here: the input component's repeat is the one under test.
    await xset(session, 'r', 'off');
    const repeatsBefore = repeats();
    await session.keyDown('Right');
    try {
      await e2e.waitFor(() => repeats() >= repeatsBefore + 3, { what: 'the held key repeating' });
      await session.evaluate('window.demoClient.play("movie-50").then(() => true)');
      await e2e.waitFor(async () => (await nowPlaying(session)).state === 'Playing', {
        what: 'the next item playing',
        timeoutMs: 30000,
      });
      const atQueue = repeats();
      await e2e.sleep(800);
      assert.equal(repeats(), atQueue, 'no repeat after the item was queued');
    } finally {
      await session.keyUp('Right');
      await xset(session, 'r', 'on');
    }
    await session.key('Escape');
    await waitState(session, 'None', 'the second movie to stop');
  });
});

test(
  'TV mode without the mouse: clicks never reach the page, keys still work',
  { skip, timeout: 180000 },
  async (t) => {
    const session = await withSession(t, TV);
    await session.diagnose(async () => {
      await pluginReady(session);
      const id = await session.focus();
      const box = await cardCentre(session, 'movie-50');

      // With the mouse on, a click arrives (the recorder works).
      await session.xdotool('mousemove', '--window', id, String(box.x), String(box.y), 'click', '1');
      await e2e.waitFor(async () => (await seen(session)).mouse.includes('click'), { what: 'the first click' });
      await session.key('Escape');
      await waitState(session, 'None', "the click's playback to stop");

      await session.callNative('settings', 'setValue', 'main', 'disablemouse', true);
      await clearSeen(session);
      await session.xdotool('mousemove', '--window', id, String(box.x + 5), String(box.y + 5), 'click', '1');
      await session.xdotool('mousemove', '--window', id, '20', '20', 'click', '1');
      await e2e.sleep(1000);
      assert.deepEqual((await seen(session)).mouse, []);
      assert.equal((await nowPlaying(session)).state, 'None', 'no click started anything');

      const before = (await pluginCommands(session)).length;
      await session.key('Right');
      await waitCommand(session, 'right', before);
    });
  }
);

test(
  'desktop mode: ordinary keys, mouse back and forward, and the zoom setting',
  { skip, timeout: 240000 },
  async (t) => {
    const session = await withSession(t, { settings: { main: { allowBrowserZoom: false } } });
    await session.diagnose(async () => {
      await pluginReady(session);

      // "A" is the page's own key: no input action.
      await session.key('a');
      await e2e.waitFor(async () => (await seen(session)).keys.some((k) => k.type === 'keydown' && k.key === 'a'), {
        what: 'the page to see "a"',
      });
      assert.equal(keyboardLines(session, 'A', 'KeyDown'), 0);
      assert.deepEqual(await pluginCommands(session), []);

      // The Back key is the one desktop key that goes to the input component: "back" once, at the page.
      await session.key('XF86Back');
      await waitCommand(session, 'back');
      await e2e.sleep(500);
      assert.deepEqual(await pluginCommands(session), ['back']);
      assert.equal(keyboardLines(session, 'Back', 'KeyDown'), 1);

      // Zoom is off: Ctrl with the wheel and Ctrl with "+" never reach the page or its view. (Setting the zoom
      // back would also undo a zoom; the page not seeing the events shows where they ended.)
      const id = await session.focus();
      const ratio = () => session.evaluate('window.devicePixelRatio');
      const ctrlWheel = async () => {
        await session.xdotool('mousemove', '--window', id, '400', '300');
        await session.xdotool('keydown', 'ctrl');
        await session.xdotool('click', '--repeat', '3', '--delay', '100', '4');
        await session.xdotool('keyup', 'ctrl');
      };
      const ctrlPlusAtPage = async () =>
        (await seen(session)).keys.filter((k) => k.type === 'keydown' && k.ctrl && ['+', '='].includes(k.key)).length;
      await session.evaluate('document.body.style.visibility = "visible"; true');
      await clearSeen(session);
      await ctrlWheel();
      await session.key('ctrl+plus', 'ctrl+equal');
      await e2e.sleep(1000);
      assert.equal(await ratio(), 1);
      assert.ok(!(await seen(session)).mouse.includes('ctrl+wheel'), 'no Ctrl+wheel at the page');
      assert.equal(await ctrlPlusAtPage(), 0);
      // The window goes on working: a plain wheel still scrolls the page.
      await session.xdotool('click', '5');
      await e2e.waitFor(async () => (await seen(session)).mouse.includes('wheel'), {
        what: 'a plain wheel at the page',
      });

      // With zoom allowed the wheel zooms, and Ctrl with "+" goes on to the page (the engine itself has no
      // keyboard zoom).
      await session.callNative('settings', 'setValue', 'main', 'allowBrowserZoom', true);
      await ctrlWheel();
      await e2e.waitFor(async () => (await ratio()) > 1.01, { what: 'zoom after Ctrl+wheel', timeoutMs: 5000 });
      await session.key('ctrl+0');
      await session.waitForExpression('Math.abs(window.devicePixelRatio - 1) < 0.001');
      await session.key('ctrl+plus', 'ctrl+equal');
      await e2e.waitFor(async () => (await ctrlPlusAtPage()) === 2, { what: 'Ctrl with "+" and "=" at the page' });

      // Follow a link, then the mouse's back button goes back and its forward button forward.
      const about = `${session.server.url}/web/about.html`;
      await session.evaluate(`(() => { const a = document.createElement('a'); a.id = 'e2eLink';
        a.href = 'about.html'; a.textContent = 'About'; a.style = 'position:fixed;left:10px;top:200px;' +
        'z-index:99999;font-size:40px;background:#fff'; document.body.appendChild(a); return true; })()`);
      const link =
        await session.evaluate(`(() => { const r = document.getElementById('e2eLink').getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }; })()`);
      await session.xdotool('mousemove', '--window', id, String(link.x), String(link.y), 'click', '1');
      await session.waitForExpression(
        `location.href === ${JSON.stringify(about)} && document.readyState === "complete"`
      );
      await session.xdotool('click', '8');
      await session.waitForExpression(`location.href === ${JSON.stringify(session.webClientUrl)}`);
      await session.xdotool('click', '9');
      await session.waitForExpression(`location.href === ${JSON.stringify(about)}`);
    });
  }
);

test(
  'the socket remote: greeting, host command before and after hello, playback, and bad lines',
  { skip, timeout: 240000 },
  async (t) => {
    const server = await e2e.startDemoServer({ port: 0 });
    t.after(() => server.close());
    // The demo client without the host's plugins: nobody says hello.
    const session = await withSession(t, { server, webClientUrl: `${server.webClientUrl}?host=browser` });
    await session.diagnose(async () => {
      const remote = await session.inputSocket();
      const greeting = await remote.greeting;
      assert.deepEqual(Object.keys(greeting).sort(), ['builddate', 'version']);
      assert.equal(greeting.version, await session.evaluate('kezInfo.version'));
      assert.ok(greeting.builddate.length > 0);
      assert.ok(!session.readLog().some((l) => HELLO.test(l)));

      // Before hello the host command runs natively.
      await remote.sendKey('host:fullscreen');
      await e2e.waitFor(() => session.callNative('window', 'isFullScreen'), { what: 'full screen from the socket' });
      await remote.sendKey('host:fullscreen');
      await e2e.waitFor(async () => !(await session.callNative('window', 'isFullScreen')), { what: 'windowed again' });
      const nativeRuns = () => session.readLog().filter((l) => l.includes('Got host command: "fullscreen"')).length;
      assert.equal(nativeRuns(), 2);

      // With the plugin the same message arrives at the page as its command.
      await session.evaluate(`location.href = ${JSON.stringify(server.webClientUrl)}`);
      await session.waitForExpression(
        `location.href === ${JSON.stringify(server.webClientUrl)} && ` + 'document.readyState === "complete"'
      );
      await session.waitForLog(HELLO);
      await session.evaluate('window.demoClient.ready');
      await remote.sendKey('host:fullscreen');
      await waitCommand(session, 'togglefullscreen');
      assert.equal(nativeRuns(), 2, 'not run natively after hello');
      if (await session.evaluate('!!document.fullscreenElement')) await remote.sendKey('host:fullscreen');

      // play_pause pauses a playing movie through the page, and the page's reports come back as echoes.
      await session.evaluate(`(() => { window.__echo = [];
        const p = window.api.player;
        p.playbackStateChanged.connect((s) => window.__echo.push(['state', s]));
        p.metadataChanged.connect((m) => window.__echo.push(['metadata', m && m.Id]));
        p.durationChanged.connect((d) => window.__echo.push(['duration', d]));
        p.positionChanged.connect((ms) => window.__echo.push(['position', ms]));
        return true; })()`);
      await session.evaluate('window.demoClient.play("movie-23976").then(() => true)');
      await e2e.waitFor(
        async () => {
          const np = await nowPlaying(session);
          return np.state === 'Playing' && np.positionMs > 500;
        },
        { what: 'the movie playing', timeoutMs: 30000 }
      );
      await remote.sendKey('play_pause');
      await waitState(session, 'Paused', 'the pause from the socket');
      await waitCommand(session, 'playpause');
      const echo = await e2e.waitFor(
        async () => {
          const list = await session.evaluate('window.__echo');
          return list.some(([k, v]) => k === 'state' && v === 'Paused') ? list : null;
        },
        { what: 'the paused state echoed' }
      );
      assert.ok(
        echo.some(([k, v]) => k === 'metadata' && v === 'movie-23976'),
        JSON.stringify(echo)
      );
      assert.ok(
        echo.some(([k, v]) => k === 'state' && v === 'Playing'),
        JSON.stringify(echo)
      );
      assert.ok(
        echo.some(([k, v]) => k === 'duration' && v > 0),
        JSON.stringify(echo)
      );
      assert.ok(
        echo.some(([k]) => k === 'position'),
        JSON.stringify(echo)
      );

      // Bad lines: each gives one warning, and the next good key still arrives.
      const warnings = (text) => session.readLog().filter((l) => l.includes('[warning]') && l.includes(text)).length;
      const goodKeyArrives = async (client) => {
        const before = (await pluginCommands(session)).length;
        await client.sendKey('right');
        await waitCommand(session, 'right', before);
      };
      const missing = 'Got packet from client but it was missing the important fields';
      await remote.write('{"client":"remote","source":"direct"}\r\n');
      await goodKeyArrives(remote);
      assert.equal(warnings(missing), 1);
      await remote.write('play_pause, please\r\n');
      await goodKeyArrives(remote);
      assert.equal(warnings('Failed to parse message from client:'), 1);

      // A megabyte without a line end: that client is dropped with one warning, the others are served.
      const dropped = 'Dropping a client that sent a line longer than';
      const before = session.readLog().filter((l) => l.includes('[warning]')).length;
      const endless = await session.inputSocket();
      await endless.greeting;
      // The program may drop the client before the whole megabyte is out: the rest then meets a broken pipe.
      await endless.write(Buffer.alloc(1024 * 1024, 'x')).catch((err) => {
        if (!['EPIPE', 'ECONNRESET'].includes(err.code)) throw err;
      });
      const next = await session.inputSocket();
      await next.greeting;
      await goodKeyArrives(next);
      await session.waitForLog(new RegExp(dropped));
      await e2e.waitFor(() => endless.closed, { what: 'the dropped client closed' });
      assert.equal(warnings(dropped), 1);
      assert.equal(session.readLog().filter((l) => l.includes('[warning]')).length - before, 1);
      assert.equal((await nowPlaying(session)).state, 'Paused', 'nothing else happened to the playback');

      await next.sendKey('stop');
      await waitState(session, 'None', 'the stop from the socket');
    });
  }
);

// The program's resident memory, in bytes.
function residentBytes(session) {
  const status = require('node:fs').readFileSync(`/proc/${session.program.pid}/status`, 'utf8');
  return Number(/^VmRSS:\s+(\d+) kB/m.exec(status)[1]) * 1024;
}

test(
  'a flood on the input socket neither delays the web channel nor fills the memory',
  { skip, timeout: 240000 },
  async (t) => {
    const session = await withSession(t, TV);
    await session.diagnose(async () => {
      await pluginReady(session);
      const roundTrip = async () => {
        const start = Date.now();
        await session.callNative('settings', 'value', 'main', 'layout');
        return Date.now() - start;
      };
      await roundTrip();
      const before = residentBytes(session);

      // 100 000 valid keys in one go; the program takes them at its own pace, the rest waits in the socket.
      const flood = await session.inputSocket();
      await flood.greeting;
      const line = `${JSON.stringify({ client: 'flood', source: 'direct', keycode: 'left' })}\r\n`;
      flood.write(line.repeat(100000)).catch(() => {});
      let slowest = 0;
      let peak = before;
      const until = Date.now() + 6000;
      while (Date.now() < until) {
        slowest = Math.max(slowest, await roundTrip());
        peak = Math.max(peak, residentBytes(session));
        await e2e.sleep(200);
      }
      assert.ok(slowest < 500, `a web-channel call took ${slowest} ms during the flood`);
      assert.ok(peak - before < 20 * 1024 * 1024, `the program grew by ${peak - before} bytes`);
      const handedOn = session.readLog().filter((l) => l.includes('Input from client: "flood"')).length;
      assert.ok(handedOn > 100 && handedOn < 1500, `${handedOn} keys of the flood handed on in 6 s`);

      // Another remote is served beside the flood. (The demo client keeps only its last commands; the flood's are
      // all "left".)
      const remote = await session.inputSocket();
      await remote.greeting;
      const sent = Date.now();
      await remote.sendKey('back');
      await waitCommand(session, 'back');
      assert.ok(Date.now() - sent < 2000, `the other remote's key took ${Date.now() - sent} ms`);
      flood.socket.destroy();
    });
  }
);
