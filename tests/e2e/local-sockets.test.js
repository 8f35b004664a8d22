'use strict';
// The local sockets seen from outside: two data folders side by side, a second start that hands over, an
// older profile whose name no socket can hold, and a second local user who tries to plant, reach or block them.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const e2e = require('./lib');

const OTHER_UID = 61234;

function tempDir(t, prefix, mode = 0o700) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  fs.chmodSync(dir, mode);
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

async function stopAll(sessions) {
  for (const s of sessions.reverse()) await s.stop();
}

// Starts the program once more with a session's own data folder and environment; answers its exit code.
async function startAgain(session) {
  const again = e2e.startProcess(
    session.bin,
    session.args.filter((a, i, all) => a !== '--remote-debugging-port' && all[i - 1] !== '--remote-debugging-port'),
    { env: session.env }
  );
  const exit = await Promise.race([again.exited, e2e.sleep(30000).then(() => null)]);
  if (!exit) await again.stop(3000);
  return exit;
}

// Which of two top-level windows the X server stacks higher (the root's children come bottom to top).
async function stacking(session, first, second) {
  const r = await e2e.run('xwininfo', ['-root', '-children'], { env: { ...process.env, DISPLAY: session.display } });
  const ids = [...r.stdout.toString().matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) => Number.parseInt(m[1], 16));
  const a = ids.indexOf(Number(first));
  const b = ids.indexOf(Number(second));
  if (a < 0 || b < 0) return 'missing';
  return a < b ? 'first on top' : 'second on top';
}

function listeningSockets(session) {
  return session
    .readLog()
    .filter((l) => l.includes('Listening to socket:'))
    .map((l) => JSON.parse(l.slice(l.indexOf('Listening to socket:') + 'Listening to socket:'.length).trim()));
}

test(
  'two data folders with the same profile name both run; a second start of one hands over',
  {
    skip: e2e.skipUnlessProgram(),
    timeout: 240000,
  },
  async (t) => {
    const runtimeDir = tempDir(t, 'zephyrion-e2e-runtime-');
    const server = await e2e.startDemoServer({ port: 0 });
    t.after(() => server.close());
    const xvfb = await e2e.startXvfb();
    t.after(() => xvfb.stop());
    const sessions = [];
    t.after(() => stopAll(sessions));
    for (let i = 0; i < 2; i++) {
      sessions.push(await e2e.startSession({ server, display: xvfb.display, env: { XDG_RUNTIME_DIR: runtimeDir } }));
    }
    const [one, two] = sessions;
    assert.equal(one.profileName, two.profileName);
    assert.notEqual(one.singletonSocketPath, two.singletonSocketPath);
    for (const s of sessions) {
      assert.ok(fs.existsSync(s.singletonSocketPath), `${s.singletonSocketPath} exists`);
      assert.ok(listeningSockets(s).includes(s.singletonSocketPath), s.diagnostics());
      for (const socket of listeningSockets(s)) assert.equal(path.dirname(socket), runtimeDir);
    }
    const [windowOne, windowTwo] = [await one.windowId(), await two.windowId()];
    assert.notEqual(windowOne, windowTwo);

    // The second start of the first data folder ends at once and raises the first window above the other.
    await two.xdotool('windowraise', windowTwo);
    await e2e.waitFor(async () => (await stacking(two, windowOne, windowTwo)) === 'second on top', {
      what: 'the other window on top',
    });
    const exit = await startAgain(one);
    assert.deepEqual(exit && exit.code, 0);
    await e2e.waitFor(async () => (await stacking(one, windowOne, windowTwo)) === 'first on top', {
      what: 'the raised window',
    });
    assert.ok(two.program.running && one.program.running);
  }
);

test(
  'an older profile whose name holds a slash still starts and still hands over',
  {
    skip: e2e.skipUnlessProgram(),
    timeout: 120000,
  },
  async (t) => {
    const session = await e2e.startSession({ profileName: 'a/b' });
    t.after(() => session.stop());
    assert.match(
      path.basename(session.singletonSocketPath),
      /^marlowen-desktop-[0-9a-f]{16}\.#[0-9a-f]{16}\.singleton$/
    );
    assert.ok(listeningSockets(session).includes(session.singletonSocketPath), session.diagnostics());
    assert.deepEqual((await startAgain(session)).code, 0);
    assert.ok(session.program.running);
  }
);

// Runs a short Node.js script as the other user; answers what it printed.
async function asOtherUser(script, args = []) {
  const r = await e2e.run(
    'setpriv',
    [
      `--reuid=${OTHER_UID}`,
      `--regid=${OTHER_UID}`,
      '--clear-groups',
      '--',
      process.execPath,
      '-e',
      script,
      '--',
      ...args,
    ],
    { timeoutMs: 20000 }
  );
  return r.stdout.toString();
}

// A socket of the other user's that prints every connection and every message on its standard output.
function plantAsOtherUser(socketPath) {
  const script = `const s=require('net').createServer(c=>{console.log('connected');c.on('data',()=>console.log('data'))});
    s.listen(process.argv[1],()=>console.log('listening'));`;
  return e2e.startProcess('setpriv', [
    `--reuid=${OTHER_UID}`,
    `--regid=${OTHER_UID}`,
    '--clear-groups',
    '--',
    process.execPath,
    '-e',
    script,
    '--',
    socketPath,
  ]);
}

function skipUnlessOtherUser() {
  const missing = e2e.skipUnlessProgram();
  if (missing) return missing;
  if (typeof process.getuid !== 'function' || process.getuid() !== 0) {
    return 'a second local user needs root (setpriv); run the end-to-end tests as root to include it';
  }
  return false;
}

test(
  'a second local user can neither plant, reach nor block our sockets, and both users run',
  {
    skip: skipUnlessOtherUser(),
    timeout: 240000,
  },
  async (t) => {
    // One temporary folder for both users, as /tmp is, and no runtime folder named: each program finds its own.
    const sharedTmp = tempDir(t, 'zephyrion-e2e-shared-tmp-', 0o1777);
    const env = { TMPDIR: sharedTmp, XDG_RUNTIME_DIR: undefined };
    const server = await e2e.startDemoServer({ port: 0 });
    t.after(() => server.close());
    const xvfb = await e2e.startXvfb();
    t.after(() => xvfb.stop());

    // Before we start, the other user takes every name an unguarded program would use: the old name in the
    // temporary folder, and the folder Qt would make our runtime folder.
    const oldName = path.join(sharedTmp, 'marlowen-desktop.Default.singleton');
    const ourRuntime = path.join(sharedTmp, `runtime-${os.userInfo().username}`);
    await asOtherUser(`require('fs').mkdirSync(process.argv[1],{mode:0o777})`, [ourRuntime]);
    const plants = [oldName, path.join(ourRuntime, 'marlowen-desktop.Default.singleton')].map(plantAsOtherUser);
    t.after(async () => {
      for (const p of plants) await p.stop(3000);
    });
    await e2e.waitFor(() => plants.every((p) => p.output().includes('listening')), { what: 'the planted sockets' });

    const sessions = [];
    t.after(() => stopAll(sessions));
    const ours = await e2e.startSession({ server, display: xvfb.display, defaultDataFolder: true, env });
    sessions.push(ours);
    const [singleton] = listeningSockets(ours);
    assert.ok(singleton, ours.diagnostics());
    assert.equal(path.dirname(singleton), path.join(ours.homeDir, '.cache', 'Zephyrion', 'sockets'));
    assert.equal(path.basename(singleton), 'marlowen-desktop.Default.singleton');
    assert.equal(fs.statSync(path.dirname(singleton)).mode & 0o777, 0o700);
    for (const p of plants) assert.doesNotMatch(p.output(), /connected|data/, 'nothing reached a planted socket');

    // From the other user's side our sockets can be neither reached nor joined by one of theirs.
    const tries = await asOtherUser(
      `const net=require('net');const [sock,dir]=process.argv.slice(1);
    const c=net.connect(sock);c.on('connect',()=>{console.log('connect ok');plant()});
    c.on('error',e=>{console.log('connect '+e.code);plant()});
    function plant(){const s=net.createServer();s.on('error',e=>{console.log('plant '+e.code);process.exit(0)});
      s.listen(dir+'/marlowen-desktop.Default.input.x',()=>{console.log('plant ok');process.exit(0)})}`,
      [singleton, path.dirname(singleton)]
    );
    assert.equal(tries, 'connect EACCES\nplant EACCES\n');

    // The other user's own program with its own default profile starts beside ours.
    const theirs = await e2e.startSession({
      server,
      display: xvfb.display,
      defaultDataFolder: true,
      env,
      runAs: OTHER_UID,
    });
    sessions.push(theirs);
    const [theirSingleton] = listeningSockets(theirs);
    assert.equal(path.basename(theirSingleton), 'marlowen-desktop.Default.singleton');
    assert.notEqual(path.dirname(theirSingleton), path.dirname(singleton));
    assert.equal(fs.statSync(theirSingleton).uid, OTHER_UID);
    assert.ok(ours.program.running && theirs.program.running);
    assert.notEqual(await ours.windowId(), await theirs.windowId());
    for (const p of plants) assert.doesNotMatch(p.output(), /connected|data/, 'nothing reached a planted socket');
    // Our own second start still finds our running program.
    assert.deepEqual((await startAgain(ours)).code, 0);
  }
);

test(
  'socket files removed by a cleaner of the runtime folder come back, and a second start still hands over',
  {
    skip: e2e.skipUnlessProgram(),
    timeout: 120000,
  },
  async (t) => {
    const session = await e2e.startSession();
    t.after(() => session.stop());
    const again = (l) => l.includes('Local socket file is gone, listening again:');
    for (const file of [session.singletonSocketPath, session.inputSocketPath]) fs.rmSync(file);
    await e2e.waitFor(() => session.readLog().filter(again).length === 2, { what: 'both sockets listening again' });
    assert.ok(fs.existsSync(session.singletonSocketPath) && fs.existsSync(session.inputSocketPath));

    assert.deepEqual((await startAgain(session)).code, 0);
    assert.ok(session.program.running);
    const remote = await session.inputSocket();
    assert.deepEqual(Object.keys(await remote.greeting).sort(), ['builddate', 'version']);
  }
);
