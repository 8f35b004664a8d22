'use strict';
// The user's settings files around failed starts and interrupted saves, as a user meets them: the
// fatal-error dialog's default button, the temporaries of interrupted saves and an unreadable profiles
// file at the next start.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const e2e = require('./lib');

const skip = e2e.skipUnlessProgram();

const DIALOG = '^Zephyrion Fatal Error!$';

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The processes whose command line names the folder.
function processesOf(folder) {
  const pids = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const args = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      if (args.includes(folder)) pids.push(Number(entry));
    } catch {
      /* ended meanwhile */
    }
  }
  return pids;
}

// The visible fatal-error dialogs on the session's display, with the process each belongs to.
async function dialogs(session) {
  let out = '';
  try {
    out = await session.xdotool('search', '--onlyvisible', '--name', DIALOG);
  } catch {
    return [];
  }
  const found = [];
  for (const id of out.split('\n').filter(Boolean)) {
    try {
      found.push({ id, pid: Number(await session.xdotool('getwindowpid', id)) });
    } catch {
      /* gone meanwhile */
    }
  }
  return found;
}

async function waitForDialog(session, { timeoutMs = 60000, except = new Set() } = {}) {
  let dialog = null;
  await e2e.waitFor(
    async () => {
      dialog = (await dialogs(session)).find((d) => !except.has(d.pid)) || null;
      return dialog;
    },
    { timeoutMs, intervalMs: 250, what: 'the fatal-error dialog' }
  );
  return dialog;
}

test("two Returns in the fatal-error dialog keep the user's settings file", { skip, timeout: 300000 }, async (t) => {
  // libmpv cannot be loaded: every start ends in the fatal-error dialog.
  const session = await e2e.startSession({
    model: { modules: { 'libmpv-2.dll': '' } },
    waitForPage: false,
    settings: { main: { forceFSScreen: "the user's own display" } },
  });
  t.after(async () => {
    // A start the dialog itself caused is not the session's child: end every process of this
    // session's data folder, also one that a reset is still starting.
    for (let pass = 0; pass < 3; pass += 1) {
      for (const pid of processesOf(session.configDir)) {
        if (pid !== session.program.pid) process.kill(pid, 'SIGKILL');
      }
      await e2e.sleep(1000);
    }
    await session.stop();
  });
  try {
    const seen = new Set();
    for (let round = 1; round <= 2; round += 1) {
      const dialog = await waitForDialog(session, { except: seen });
      // Window ids come back once their client is gone: a dialog is told by its process.
      seen.add(dialog.pid);
      await session.xdotool('windowfocus', '--sync', dialog.id);
      await session.xdotool('key', 'Return');
      await e2e.waitFor(() => !alive(dialog.pid), {
        timeoutMs: 20000,
        what: `the end of the dialog's process (round ${round})`,
      });
      if (dialog.pid === session.program.pid) assert.equal((await session.waitForExit(5000)).code, 1);

      if (round === 1) {
        // Nothing may start again by itself; the user starts the program again.
        await e2e.sleep(4000);
        const again = (await dialogs(session)).filter((d) => !seen.has(d.pid));
        if (again.length === 0) await session.restartProgram();
      }
    }
    await e2e.sleep(3000);

    assert.equal(session.readSettings().sections.main.forceFSScreen, "the user's own display");
    const beside = fs
      .readdirSync(path.dirname(session.settingsFile))
      .filter((n) => n.startsWith('marlowen-desktop.conf.'));
    assert.deepEqual(beside, []);
  } catch (err) {
    err.message += `\n${session.diagnostics()}`;
    throw err;
  }
});

test(
  'a start removes what interrupted saves left and logs the unreadable profiles file',
  { skip, timeout: 180000 },
  async (t) => {
    const root = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'zephyrion-e2e-files-'));
    let server = null;
    let session = null;
    // One hook, in this order: the program may write its folder until it has stopped.
    t.after(async () => {
      if (session) await session.stop();
      if (server) await server.close();
      fs.rmSync(root, { recursive: true, force: true });
    });
    server = await e2e.startDemoServer({ port: 0 });
    const configDir = path.join(root, 'config');
    const paths = e2e.writeConfigDir(configDir, { webClientUrl: server.webClientUrl });
    // A profiles file cut short by a crash; the session's only profile is found all the same.
    const profilesFile = path.join(configDir, 'profiles.json');
    fs.writeFileSync(profilesFile, '{"defaultProfile": "');
    const left = [
      path.join(paths.profileDir, 'marlowen-desktop.conf.AbcDef'),
      path.join(paths.profileDir, 'storage.json.qWErty'),
      path.join(paths.profileDir, 'profile.json.ZZzzZZ'),
      path.join(configDir, 'profiles.json.oldOne'),
    ];
    const kept = [path.join(paths.profileDir, 'marlowen-desktop.conf.old')];
    for (const file of [...left, ...kept]) fs.writeFileSync(file, '{"half": ');
    const hourAgo = new Date(Date.now() - 3600 * 1000);
    fs.utimesSync(path.join(configDir, 'profiles.json.oldOne'), hourAgo, hourAgo);

    session = await e2e.startSession({ configDir, server });
    await session.diagnose(async () => {
      for (const file of left) assert.ok(!fs.existsSync(file), `${file} is left`);
      for (const file of kept) assert.ok(fs.existsSync(file), `${file} is gone`);
      const log = session.readLog();
      const removed = log.filter((l) =>
        / \[info\] .* - Removed 4 temporary files left by interrupted saves in /.test(l)
      );
      assert.equal(removed.length, 1, log.join('\n'));
      const notice = log.filter((l) => l.includes(`[critical]`) && l.includes(`Could not read "${profilesFile}"`));
      assert.equal(notice.length, 1, log.join('\n'));
      assert.equal(fs.readFileSync(`${profilesFile}.broken`, 'utf8'), '{"defaultProfile": "');
    });
  }
);
