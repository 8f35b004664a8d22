#!/usr/bin/env node
'use strict';
// kill -9 during saves: ROUNDS starts of the real program on one persistent config dir. In each, the page
// writes settings in a tight loop (a text setting of the settings file, the storage file's window state,
// and a storage section of the page's own), the window is resized now and then (the program saves its
// geometry to the storage file itself), and the program is SIGKILLed at a random moment. Then both files
// must parse, hold version 7 and hold, for every key, the last value the page's callback acknowledged or a
// later one; and temporary save files that a kill left behind must be gone once the next start is up.
// usage: node bench/kill-loop.js [ROUNDS]   (needs build/zephyrion; exits 1 when anything was lost)
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const e2e = require('../tests/e2e/lib');
const { profilePaths } = require('../tests/e2e/lib/files');

const rounds = Number(process.argv[2] || 100);
const SETTINGS_VERSION = 7;
// A save's temporary file: the target's name, a dot and six random characters (".broken" is a kept copy).
const TEMPORARY = /^(marlowen-desktop\.conf|storage\.json|profiles\.json|profile\.json)\.[A-Za-z0-9]{6}$/;
// The kill comes this long after the write loop started, uniformly.
const KILL_AFTER_MS = [50, 2500];

// What each acknowledged write is, and where the bench finds it again.
const KEYS = {
  // A described text setting of the settings file.
  forceFSScreen: {
    write: (n) => `api.settings.setValue("main", "forceFSScreen", "kill-" + ${n}, ack)`,
    read: (files) => files.settings?.sections?.main?.forceFSScreen,
  },
  // The window state section, a described storage section: written to storage.json. The text is no
  // geometry the window could use, so every start opens at its default size.
  geometry: {
    write: (n) => `api.settings.setValue("state", "geometry", "kill-" + ${n}, ack)`,
    read: (files) => files.storage?.sections?.state?.geometry,
  },
  // A section of the page's own, which the program keeps in storage.json.
  pageSection: {
    write: (n) => `api.settings.setValues({ key: "killbench", value: { counter: "kill-" + ${n} } }, ack)`,
    read: (files) => files.storage?.sections?.killbench?.counter,
  },
};
const counterOf = (value) => (typeof value === 'string' && /^kill-\d+$/.test(value) ? Number(value.slice(5)) : null);

function leftovers(dirs) {
  return dirs.flatMap((dir) =>
    (fs.existsSync(dir) ? fs.readdirSync(dir) : []).filter((f) => TEMPORARY.test(f)).map((f) => path.join(dir, f))
  );
}

function readFiles(paths) {
  const out = { problems: [] };
  for (const [name, file] of [
    ['settings', paths.settingsFile],
    ['storage', paths.storageFile],
  ]) {
    let text;
    try {
      text = fs.readFileSync(file, 'utf8');
    } catch (err) {
      // Before the first acknowledged storage write there is no storage file yet.
      if (err.code === 'ENOENT' && name === 'storage') continue;
      out.problems.push(`${name} file unreadable: ${err.message}`);
      continue;
    }
    try {
      out[name] = JSON.parse(text);
    } catch (err) {
      out.problems.push(`${name} file does not parse (${text.length} bytes): ${err.message}`);
      continue;
    }
    if (out[name].version !== SETTINGS_VERSION) out.problems.push(`${name} file holds version ${out[name].version}`);
  }
  return out;
}

// The page's loop: each write waits for its callback, which reports the acknowledged value to the bench
// through a DevTools binding at once (the page dies with the program; what it held is of no use).
const LOOP = `(() => {
  window.__killLoop = { stop: false };
  let n = Number(__killStart);
  const writes = { ${Object.entries(KEYS)
    .map(([key, k]) => `${JSON.stringify(key)}: (n, ack) => ${k.write('n')}`)
    .join(', ')} };
  const keys = Object.keys(writes);
  (async () => {
    for (let i = 0; !window.__killLoop.stop; i++) {
      const key = keys[i % keys.length];
      const value = ++n;
      await new Promise((resolve) => writes[key](value, () => { benchAck(key + " " + value); resolve(); }));
    }
  })();
  return true;
})()`;

async function main() {
  if (!e2e.findProgram()) throw new Error(e2e.skipUnlessProgram());
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zephyrion-kill-loop-'));
  const configDir = path.join(work, 'config');
  const xvfb = await e2e.startXvfb();
  const server = await e2e.startDemoServer({ port: 0, prepareMedia: false });
  const lastAck = Object.fromEntries(Object.keys(KEYS).map((k) => [k, 0]));
  let counter = 0;
  const stats = {
    rounds,
    acknowledged: 0,
    losses: 0,
    badFiles: 0,
    failedStarts: 0,
    leftByKills: 0,
    survivedStart: 0,
    resizes: 0,
  };
  const problems = [];
  const paths = () => {
    const p = profilePaths(configDir, e2e.PROFILE_ID);
    return { ...p, storageFile: path.join(p.profileDir, 'storage.json') };
  };

  // Checks the files against what was acknowledged; answers the problems found.
  const check = (round) => {
    const p = paths();
    const files = readFiles(p);
    const found = [...files.problems];
    if (files.problems.length) stats.badFiles += 1;
    for (const [key, k] of Object.entries(KEYS)) {
      if (!lastAck[key]) continue;
      const value = k.read(files);
      const n = counterOf(value);
      if (n === null || n < lastAck[key]) {
        stats.losses += 1;
        found.push(`${key}: file holds ${JSON.stringify(value)}, last acknowledged kill-${lastAck[key]}`);
      }
    }
    for (const f of found) problems.push(`round ${round}: ${f}`);
    return found;
  };

  // One start on the config dir; answers the session once the page's api is there (null when the start
  // failed). Temporary files that the previous kill left must be gone by then.
  const start = async (round) => {
    const p = paths();
    const dirs = [configDir, p.profileDir];
    const before = fs.existsSync(configDir) ? leftovers(dirs) : [];
    stats.leftByKills += before.length;
    let session;
    try {
      session = await e2e.startSession({ configDir, server, display: xvfb.display, logLevel: 'info' });
      await session.waitForExpression('!!(window.api && window.api.settings)', { timeoutMs: 30000 });
    } catch (err) {
      stats.failedStarts += 1;
      problems.push(`round ${round}: the start failed: ${err.message.split('\n')[0]}`);
      if (session) await session.stop();
      return null;
    }
    const survivors = leftovers(dirs).filter((f) => before.includes(f));
    if (survivors.length) {
      stats.survivedStart += survivors.length;
      problems.push(`round ${round}: temporary files survived the start: ${survivors.join(', ')}`);
    }
    return session;
  };

  try {
    e2e.writeConfigDir(configDir, { webClientUrl: server.webClientUrl });
    for (let round = 1; round <= rounds; round++) {
      const session = await start(round);
      if (!session) continue;
      let acked = 0;
      let resizer = null;
      try {
        await session.cdp.send('Runtime.addBinding', { name: 'benchAck' });
        session.cdp.on('Runtime.bindingCalled', ({ name, payload }) => {
          if (name !== 'benchAck') return;
          const [key, value] = payload.split(' ');
          lastAck[key] = Math.max(lastAck[key], Number(value));
          counter = Math.max(counter, Number(value));
          acked += 1;
        });
        // Window writes of the program's own, meanwhile: a resize every 100-400 ms.
        const windowId = await session.windowId();
        let resizing = true;
        resizer = (async () => {
          // eslint-disable-next-line no-unmodified-loop-condition -- the round's end clears it while this awaits
          for (let i = 0; resizing; i++) {
            await session.xdotool('windowsize', windowId, String(900 + (i % 7) * 40), String(560 + (i % 5) * 30)).then(
              () => {
                stats.resizes += 1;
              },
              () => {}
            );
            await e2e.sleep(100 + Math.random() * 300);
          }
        })();
        // Counters go on from the highest value ever sent, so "the same or a later value" is a number test.
        counter += 1000;
        await session.evaluate(`window.__killStart = ${counter}; ${LOOP}`);
        await e2e.sleep(KILL_AFTER_MS[0] + Math.random() * (KILL_AFTER_MS[1] - KILL_AFTER_MS[0]));
        process.kill(session.program.pid, 'SIGKILL');
        await session.program.exited;
        resizing = false;
      } catch (err) {
        problems.push(`round ${round}: ${err.message.split('\n')[0]}`);
        if (session.program.running) {
          // Not a crash of the program's own making when the bench failed first; count it all the same.
          process.kill(session.program.pid, 'SIGKILL');
          await session.program.exited;
        } else {
          stats.failedStarts += 1;
          problems.push(`round ${round}: the program ended before the kill: ${JSON.stringify(session.program.result)}`);
        }
      } finally {
        await session.stop();
        await resizer;
      }
      stats.acknowledged += acked;
      const found = check(round);
      process.stderr.write(
        `round ${round}: ${acked} acknowledged writes${found.length ? `, ${found.join('; ')}` : ''}\n`
      );
    }
    // One more start, not killed: the last kill's temporary files must go too, and the files stay sound.
    const last = await start(rounds + 1);
    if (last) await last.stop();
    check(rounds + 1);
  } finally {
    await server.close();
    await xvfb.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(JSON.stringify({ ...stats, lastAcknowledged: lastAck, problems }));
  if (stats.losses || stats.badFiles || stats.failedStarts || stats.survivedStart || problems.length) process.exit(1);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
