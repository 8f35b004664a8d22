'use strict';
// The system stops the program (a logout, a service manager, Ctrl+C in a terminal): SIGTERM and SIGINT end
// it through the same quit as the window's, so the window's geometry reaches the storage file, which
// otherwise is written only 30 s after the last change.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const e2e = require('./lib');

const skip = e2e.skipUnlessProgram();
const ONE = '1920x1080 screen: ';
const TARGET = { x: 140, y: 90, width: 1000, height: 640 };

function storedState(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8')).sections.state || {};
  } catch {
    return {};
  }
}

const storedGeometry = (state) => ({
  x: state[`${ONE}XPosition`],
  y: state[`${ONE}YPosition`],
  width: state[`${ONE}Width`],
  height: state[`${ONE}Height`],
});

async function geometry(session, id) {
  const out = await session.xdotool('getwindowgeometry', id);
  const pos = /Position: (-?\d+),(-?\d+)/.exec(out);
  const size = /Geometry: (\d+)x(\d+)/.exec(out);
  return { x: Number(pos[1]), y: Number(pos[2]), width: Number(size[1]), height: Number(size[2]) };
}

const cases = [
  { name: 'SIGTERM to the program', signal: 'SIGTERM', group: false },
  { name: 'SIGINT to the program', signal: 'SIGINT', group: false },
  // A logout ends every process of the session, the browser engine's helpers with it.
  { name: 'SIGTERM to the whole process group', signal: 'SIGTERM', group: true },
];

for (const c of cases) {
  test(
    `${c.name}: the program quits the usual way and saves the window's geometry`,
    { skip, timeout: 180000 },
    async (t) => {
      const dir = await fsp.mkdtemp(path.join(os.tmpdir(), 'zephyrion-signals-'));
      t.after(() => fsp.rm(dir, { recursive: true, force: true }));
      const xvfb = await e2e.startXvfb({ width: 1920, height: 1080 });
      t.after(() => xvfb.stop());
      const session = await e2e.startSession({ display: xvfb.display, configDir: dir });
      t.after(() => session.stop());
      await session.diagnose(async () => {
        const id = await session.windowId();
        await session.xdotool('windowmove', id, String(TARGET.x), String(TARGET.y));
        await session.xdotool('windowsize', id, String(TARGET.width), String(TARGET.height));
        await e2e.waitFor(
          async () => {
            const g = await geometry(session, id);
            return Object.keys(TARGET).every((k) => g[k] === TARGET[k]);
          },
          { what: `the window at ${JSON.stringify(TARGET)}`, timeoutMs: 10000 }
        );
        // The program holds the new geometry; the file does not have it yet.
        await e2e.waitFor(
          async () => {
            const state = await session.evaluate(
              'window.apiPromise.then((api) => new Promise((done) => api.settings.allValues("state", done)))'
            );
            return state[`${ONE}Width`] === TARGET.width && state[`${ONE}XPosition`] === TARGET.x;
          },
          { what: 'the new geometry in memory', timeoutMs: 10000 }
        );
        assert.notDeepEqual(storedGeometry(storedState(session.storageFile)), TARGET);

        if (c.group) process.kill(-session.program.pid, c.signal);
        else process.kill(session.program.pid, c.signal);
        const exit = await session.waitForExit(30000);
        assert.deepEqual(exit, { code: 0, signal: null });

        assert.deepEqual(storedGeometry(storedState(session.storageFile)), TARGET);
        const log = session.readLog().join('\n');
        assert.match(log, new RegExp(`Quitting on signal ${c.signal}`));
        assert.match(log, /saveGeometrySlot: calling saveStorage\(\)/);
      });
    }
  );
}
