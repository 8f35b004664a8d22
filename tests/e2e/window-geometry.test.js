'use strict';
// The window comes back where the user left it: real window-system requests (xdotool, a window manager's
// maximise through wmctrl), the storage file's writes counted as they happen, two screen layouts with
// their own keys, and full screen across a restart.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const e2e = require('./lib');

const skip = e2e.skipUnlessProgram();
const ONE = '1920x1080 screen: ';
const TWO = '2 screens: ';
// The default window, centred on a 1920 x 1080 screen.
const DEFAULT = { x: 320, y: 180, width: 1280, height: 720 };

// What a test starts is ended in reverse order, once: the programs before their X servers and folders.
const cleanups = new WeakMap();
function atEnd(t, fn) {
  if (!cleanups.has(t)) {
    const list = [];
    cleanups.set(t, list);
    t.after(async () => {
      for (const f of list.reverse()) await f();
    });
  }
  cleanups.get(t).push(fn);
}

async function configDir(t) {
  const dir = await fsp.mkdtemp(path.join(os.tmpdir(), 'zephyrion-geometry-'));
  atEnd(t, () => fsp.rm(dir, { recursive: true, force: true }));
  return dir;
}

async function xserver(t, options = {}) {
  const xvfb = await e2e.startXvfb({ width: 1920, height: 1080, ...options });
  atEnd(t, () => xvfb.stop());
  return xvfb;
}

// One demo server per test: the config dir that later starts reuse holds its address.
const servers = new WeakMap();
async function serverFor(t) {
  if (!servers.has(t)) {
    const server = await e2e.startDemoServer({ port: 0 });
    atEnd(t, () => server.close());
    servers.set(t, server);
  }
  return servers.get(t);
}

async function start(t, xvfb, dir, options = {}) {
  const session = await e2e.startSession({
    display: xvfb.display,
    configDir: dir,
    server: await serverFor(t),
    ...options,
  });
  atEnd(t, () => session.stop());
  session.id = await session.windowId();
  return session;
}

async function geometry(session) {
  const out = await session.xdotool('getwindowgeometry', session.id);
  const pos = /Position: (-?\d+),(-?\d+)/.exec(out);
  const size = /Geometry: (\d+)x(\d+)/.exec(out);
  return { x: Number(pos[1]), y: Number(pos[2]), width: Number(size[1]), height: Number(size[2]) };
}

function waitForGeometry(session, expected, what) {
  return e2e.waitFor(
    async () => {
      const g = await geometry(session);
      return Object.keys(expected).every((k) => g[k] === expected[k]) && g;
    },
    { what: `${what}: ${JSON.stringify(expected)}`, timeoutMs: 10000 }
  );
}

// The section "state" as the program holds it in memory, read through the page.
function stateInMemory(session) {
  return session.evaluate(
    'window.apiPromise.then((api) => new Promise((done) => api.settings.allValues("state", done)))'
  );
}

function waitForState(session, expected) {
  return e2e.waitFor(
    async () => {
      const state = await stateInMemory(session);
      return Object.entries(expected).every(([k, v]) => state[k] === v) && state;
    },
    { what: `state in memory ${JSON.stringify(expected)}`, timeoutMs: 10000 }
  );
}

function stateInFile(session) {
  return JSON.parse(fs.readFileSync(session.storageFile, 'utf8')).sections.state;
}

function keys(prefix, g) {
  return {
    [`${prefix}Width`]: g.width,
    [`${prefix}Height`]: g.height,
    [`${prefix}XPosition`]: g.x,
    [`${prefix}YPosition`]: g.y,
  };
}

// Each write of the storage file replaces it (a new file renamed over it): one rename event each.
function countWrites(file) {
  const times = [];
  const watcher = fs.watch(path.dirname(file), (type, name) => {
    if (type === 'rename' && name === path.basename(file)) times.push(Date.now());
  });
  return {
    times,
    get count() {
      return times.length;
    },
    close: () => watcher.close(),
  };
}

async function moveAndResize(session, g) {
  await session.xdotool('windowmove', session.id, String(g.x), String(g.y));
  await session.xdotool('windowsize', session.id, String(g.width), String(g.height));
}

// A native call through the page's channel: expr calls done with the answer.
function call(session, expr) {
  return session.evaluate(`window.apiPromise.then((api) => new Promise((done) => ${expr}))`);
}

async function quit(session) {
  await session.key('ctrl+q');
  const exit = await session.waitForExit(30000);
  assert.equal(exit.code, 0);
}

test(
  'a moved and resized window comes back there; the storage file is written 30 s after the last change and ' +
    'at quit, not at every step of a drag',
  { skip, timeout: 240000 },
  async (t) => {
    const dir = await configDir(t);
    const xvfb = await xserver(t);
    const first = await start(t, xvfb, dir);
    await first.diagnose(async () => {
      await waitForGeometry(first, DEFAULT, 'the default window at the first start');
      const writes = countWrites(first.storageFile);
      atEnd(t, () => writes.close());

      // A drag: the window follows the pointer in small steps to 100,80 and grows smaller to 900 x 600.
      const steps = 15;
      let lastChange = 0;
      for (let i = 1; i <= steps; i++) {
        const f = i / steps;
        lastChange = Date.now();
        await moveAndResize(first, {
          x: Math.round(500 - 400 * f),
          y: Math.round(300 - 220 * f),
          width: Math.round(1280 - 380 * f),
          height: Math.round(720 - 120 * f),
        });
        await e2e.sleep(80);
      }
      const target = { x: 100, y: 80, width: 900, height: 600 };
      await waitForGeometry(first, target, 'the dragged window');
      // Memory follows every step (the page is told); the file does not.
      await waitForState(first, keys(ONE, target));
      assert.equal(writes.count, 0, 'no storage write during the drag');

      await e2e.waitFor(() => writes.count >= 1, { what: 'the delayed storage write', timeoutMs: 70000 });
      const delay = writes.times[0] - lastChange;
      t.diagnostic(`storage written ${delay} ms after the last change of the drag`);
      // Qt's coarse timers may fire up to 5 % early; a write per step would come within a second.
      assert.ok(delay >= 28500, `written ${delay} ms after the last change`);
      assert.deepEqual(
        Object.entries(keys(ONE, target)).filter(([k, v]) => stateInFile(first)[k] !== v),
        []
      );
      await e2e.sleep(2000);
      assert.equal(writes.count, 1, 'one write for the whole drag');

      // A change within 30 s of quitting is written at quit, once.
      await moveAndResize(first, { x: 300, y: 200, width: 900, height: 600 });
      await waitForGeometry(first, { x: 300, y: 200 }, 'the window moved away');
      await moveAndResize(first, target);
      await waitForGeometry(first, target, 'the window moved back');
      await quit(first);
      assert.equal(writes.count, 2, 'one more write, at quit');
      const log = first.readLog().join('\n');
      assert.match(log, /saveGeometrySlot: stopping pending timer/);
      assert.match(log, /saveGeometrySlot: calling saveStorage\(\)/);
    });

    const second = await start(t, xvfb, dir);
    await second.diagnose(async () => {
      await waitForGeometry(second, { x: 100, y: 80, width: 900, height: 600 }, 'the window at the next start');
      await second.waitForLog('loadGeometryRect: returning QRect(100,80 900x600)');
      // Left as it came back, the size stays stored for the start after.
      await quit(second);
      assert.equal(stateInFile(second)[`${ONE}Width`], 900);
      assert.equal(stateInFile(second)[`${ONE}Height`], 600);
    });
  }
);

test(
  'a window closed while maximised comes back with its last normal geometry, then maximised',
  { skip, timeout: 180000 },
  async (t) => {
    const dir = await configDir(t);
    const xvfb = await xserver(t);
    const env = { ...process.env, DISPLAY: xvfb.display };
    const wm = e2e.startProcess('openbox', ['--sm-disable'], { env });
    atEnd(t, () => wm.stop());
    await e2e.waitFor(
      async () => {
        const r = await e2e.run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env }).catch(() => null);
        return r && /window id/.test(r.stdout.toString());
      },
      { what: 'the window manager' }
    );
    const maximise = (session, how) =>
      e2e.run('wmctrl', ['-i', '-r', session.id, '-b', `${how},maximized_vert,maximized_horz`], { env });
    const isMaximised = async (session) =>
      /_NET_WM_STATE_MAXIMIZED_HORZ/.test(
        (await e2e.run('xprop', ['-id', session.id, '_NET_WM_STATE'], { env })).stdout.toString()
      );

    const first = await start(t, xvfb, dir);
    let normal;
    await first.diagnose(async () => {
      await moveAndResize(first, { x: 100, y: 80, width: 900, height: 600 });
      normal = await waitForGeometry(first, { width: 900, height: 600 }, 'the resized window');
      await waitForState(first, { [`${ONE}Width`]: 900, [`${ONE}Height`]: 600 });
      const stored = await stateInMemory(first);

      await maximise(first, 'add');
      await e2e.waitFor(async () => (await geometry(first)).width === 1920, { what: 'the maximised window' });
      await waitForState(first, { [`${ONE}Window-Maximized`]: true });
      await quit(first);
      const file = stateInFile(first);
      assert.equal(file[`${ONE}Window-Maximized`], true);
      // The normal geometry, not the maximised one.
      for (const k of ['Width', 'Height', 'XPosition', 'YPosition']) assert.equal(file[ONE + k], stored[ONE + k], k);
      assert.equal(file[`${ONE}Width`], 900);
    });

    const second = await start(t, xvfb, dir);
    await second.diagnose(async () => {
      await e2e.waitFor(() => isMaximised(second), { what: 'the window maximised at the next start' });
      await second.waitForLog(
        `loadGeometryRect: returning QRect(${stateInFile(second)[`${ONE}XPosition`]},` +
          `${stateInFile(second)[`${ONE}YPosition`]} 900x600)`
      );
      // The window manager keeps what the window had before it was maximised: the restored normal geometry.
      await maximise(second, 'remove');
      await waitForGeometry(second, normal, 'the normal geometry after leaving maximised');
    });
  }
);

test('a window closed in full screen keeps its size keys', { skip, timeout: 120000 }, async (t) => {
  const dir = await configDir(t);
  const xvfb = await xserver(t);
  const session = await start(t, xvfb, dir);
  await session.diagnose(async () => {
    await moveAndResize(session, { x: 100, y: 80, width: 900, height: 600 });
    await waitForState(session, keys(ONE, { x: 100, y: 80, width: 900, height: 600 }));
    await session.key('F11');
    await session.waitForLog('onVisibilityChanged: visibility= QWindow::FullScreen');
    await e2e.sleep(500);
    const full = await geometry(session);
    await quit(session);
    const file = stateInFile(session);
    assert.equal(file[`${ONE}Width`], 900);
    assert.equal(file[`${ONE}Height`], 600);
    assert.equal(file[`${ONE}Window-Maximized`], undefined);
    // The full-screen window's position is stored like any other.
    assert.equal(file[`${ONE}XPosition`], full.x);
    assert.ok(session.readLog().some((l) => l.includes('saveWindowSize: in fullscreen, not changing maximized key')));
  });
});

test(
  'each screen layout keeps its own keys; a position from two screens is not used on one',
  { skip, timeout: 240000 },
  async (t) => {
    const dir = await configDir(t);
    const two = await xserver(t, { screens: [{ width: 1920, height: 1080 }] });
    const one = await xserver(t);
    const onTwo = { x: 150, y: 100, width: 1000, height: 700 };
    const onOne = { x: 100, y: 80, width: 900, height: 600 };

    const a = await start(t, two, dir);
    await a.diagnose(async () => {
      await a.waitForLog(`loadGeometry: sizeWidthKey= "${TWO}Width"`);
      await moveAndResize(a, onTwo);
      await waitForState(a, keys(TWO, onTwo));
      await quit(a);
    });

    const b = await start(t, one, dir);
    await b.diagnose(async () => {
      // Nothing is stored for this layout yet: the default, whatever the other layout holds.
      await waitForGeometry(b, DEFAULT, 'the default window on one screen');
      await b.waitForLog(`loadGeometryRect: read width= 0 height= 0 from keys "${ONE}Width" "${ONE}Height"`);
      await moveAndResize(b, onOne);
      await waitForState(b, keys(ONE, onOne));
      await quit(b);
      const file = stateInFile(b);
      assert.deepEqual(
        Object.entries({ ...keys(TWO, onTwo), ...keys(ONE, onOne) }).filter(([k, v]) => file[k] !== v),
        []
      );
    });

    const c = await start(t, two, dir);
    await c.diagnose(async () => {
      await waitForGeometry(c, onTwo, 'the two-screen geometry back on two screens');
      await quit(c);
    });
    const d = await start(t, one, dir);
    await d.diagnose(async () => {
      await waitForGeometry(d, onOne, 'the one-screen geometry back on one screen');
      await quit(d);
    });

    // A window left on the right one of two side-by-side displays, the next start with one display only.
    const fresh = await configDir(t);
    const paths = e2e.writeConfigDir(fresh, { webClientUrl: (await serverFor(t)).webClientUrl });
    fs.writeFileSync(
      path.join(paths.profileDir, 'storage.json'),
      JSON.stringify({
        version: 7,
        sections: {
          state: {
            ...keys(TWO, { x: 2020, y: 100, width: 1000, height: 700 }),
            lastusedscreen: 'DP-2',
            geometry: '',
          },
        },
      })
    );
    const e = await start(t, one, fresh);
    await e.diagnose(async () => {
      await waitForGeometry(e, DEFAULT, 'the default window centred on the primary screen');
      await e.waitForLog('Last screen not found: "DP-2" using primary');
    });
  }
);

test(
  'full screen entered with F11 stays in memory: a later save of the main settings and the next start are windowed',
  { skip, timeout: 180000 },
  async (t) => {
    const dir = await configDir(t);
    const xvfb = await xserver(t);
    // Neither --fullscreen nor --windowed: only what is stored decides.
    const first = await start(t, xvfb, dir, { windowed: null });
    await first.diagnose(async () => {
      assert.equal(await call(first, 'api.window.isFullScreen(done)'), false);
      await first.key('F11');
      await e2e.waitFor(() => call(first, 'api.window.isFullScreen(done)'), { what: 'full screen after F11' });
      // The program and the page follow the window...
      assert.equal(await call(first, 'api.settings.value("main", "fullscreen", done)'), true);
      await first.waitForExpression('kezInfo.settings.main.fullscreen === true');
      // ...the file does not, also when the section is written again for another of its keys.
      await call(first, 'api.settings.setValue("main", "allowBrowserZoom", false, done)');
      await e2e.waitFor(() => first.readSettings().sections.main.allowBrowserZoom === false, {
        what: 'the other setting in the file',
      });
      assert.equal(first.readSettings().sections.main.fullscreen, false);
      assert.equal(await call(first, 'api.window.isFullScreen(done)'), true, 'the window stays full screen');
      assert.equal(await call(first, 'api.settings.value("main", "fullscreen", done)'), true);
      await quit(first);
    });

    const second = await start(t, xvfb, dir, { windowed: null });
    await second.diagnose(async () => {
      await e2e.sleep(1500);
      assert.equal(await call(second, 'api.window.isFullScreen(done)'), false);
      assert.equal(await second.evaluate('kezInfo.settings.main.fullscreen'), false);
      assert.equal(second.readSettings().sections.main.allowBrowserZoom, false, 'the other change is kept');
      assert.ok(!second.readLog().some((l) => l.includes('onVisibilityChanged: visibility= QWindow::FullScreen')));
    });
  }
);

test(
  'the words --fullscreen and --windowed store the choice; leaving full screen with F11 does not undo it',
  { skip, timeout: 240000 },
  async (t) => {
    const dir = await configDir(t);
    const xvfb = await xserver(t);
    const first = await start(t, xvfb, dir, { windowed: false });
    await first.diagnose(async () => {
      assert.equal(await call(first, 'api.window.isFullScreen(done)'), true);
      assert.equal(first.readSettings().sections.main.fullscreen, true);
      await first.evaluate(`window.apiPromise.then((api) => { window.switches = 0;
        api.window.fullScreenSwitched.connect(() => { window.switches++; }); return true; })`);

      await first.key('F11');
      await e2e.waitFor(async () => !(await call(first, 'api.window.isFullScreen(done)')), {
        what: 'windowed after F11',
      });
      await first.waitForExpression('window.switches === 1');
      assert.equal(await call(first, 'api.settings.value("main", "fullscreen", done)'), false);
      // The page's own copy, which its players answer isFullscreen() from.
      await first.waitForExpression('kezInfo.settings.main.fullscreen === false');
      await e2e.sleep(500);
      assert.equal(await first.evaluate('window.switches'), 1);
      assert.equal(first.readSettings().sections.main.fullscreen, true, 'the stored choice stays');
      await quit(first);
    });

    // No word: the stored choice decides.
    const second = await start(t, xvfb, dir, { windowed: null });
    await second.diagnose(async () => {
      await e2e.waitFor(() => call(second, 'api.window.isFullScreen(done)'), { what: 'a full-screen start' });
      assert.equal(await second.evaluate('kezInfo.settings.main.fullscreen'), true);
      await quit(second);
    });

    const third = await start(t, xvfb, dir, { windowed: true });
    await third.diagnose(async () => {
      await e2e.sleep(1500);
      assert.equal(await call(third, 'api.window.isFullScreen(done)'), false);
      assert.equal(third.readSettings().sections.main.fullscreen, false);
    });
  }
);
