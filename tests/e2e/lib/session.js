'use strict';
// One end-to-end session: Xvfb, the demo server, the real program with a temporary config dir,
// a DevTools connection to its page; stop() ends everything it started, in reverse order.
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { startProcess, run, sleep } = require('./processes');
const { startXvfb } = require('./xvfb');
const { DevToolsClient, waitForPage, listTargets } = require('./devtools');
const { connectInputSocket, localSocketPath } = require('./input-socket');
const { screenshot } = require('./screen');
const files = require('./files');
const { startDemoServer } = require('../../../testing/demo-server');

const REPO = path.resolve(__dirname, '..', '..', '..');

function isExecutable(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

// The program under test: $ZEPHYRION_BIN, else <repo>/build/zephyrion; null when neither exists.
function findProgram() {
  const fromEnv = process.env.ZEPHYRION_BIN;
  if (fromEnv) {
    if (!isExecutable(fromEnv)) throw new Error(`ZEPHYRION_BIN=${fromEnv} is not an executable file`);
    return path.resolve(fromEnv);
  }
  const built = path.join(REPO, 'build', 'zephyrion');
  return isExecutable(built) ? built : null;
}

// For node:test's `skip` option: false when the program exists, else the reason to skip.
function skipUnlessProgram() {
  return findProgram()
    ? false
    : `zephyrion is not built (no ${path.join(REPO, 'build', 'zephyrion')} and no ` +
        'ZEPHYRION_BIN); build it with "cmake -S . -B build && cmake --build build -j8"';
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

class Session {
  constructor(options = {}) {
    this.options = options;
    this.stopped = false;
    this.cdp = null;
    this.program = null;
    this.xvfb = null;
    this.server = null;
    this.ownsServer = false;
    this.sockets = [];
  }

  async start() {
    const o = this.options;
    this.bin = o.bin || findProgram();
    if (!this.bin) throw new Error(skipUnlessProgram());
    this.dir = await fsp.mkdtemp(path.join(os.tmpdir(), 'zephyrion-e2e-'));
    this.homeDir = path.join(this.dir, 'home');
    // defaultDataFolder: the profiles in the user's standard data folder, without --config-dir.
    // A config dir of the test's own outlives the session, so a later start finds what this one stored.
    this.configDir = o.defaultDataFolder
      ? path.join(this.homeDir, '.local', 'share', 'Zephyrion')
      : o.configDir || path.join(this.dir, 'config');
    // A temporary folder of the program's own: its local sockets live there, apart from other runs.
    this.tmpDir = path.join(this.dir, 'tmp');
    this.runtimeDir = path.join(this.dir, 'runtime');
    // ownWorkingDir: the program runs in a folder of its own, so a file it writes there can be seen.
    this.workDir = o.ownWorkingDir ? path.join(this.dir, 'work') : undefined;
    for (const d of [this.configDir, this.homeDir, this.tmpDir, this.workDir].filter(Boolean)) {
      fs.mkdirSync(d, { recursive: true });
    }
    fs.mkdirSync(this.runtimeDir, { recursive: true, mode: 0o700 });
    fs.chmodSync(this.runtimeDir, 0o700);

    if (o.server) {
      this.server = o.server;
    } else {
      this.server = await startDemoServer({ port: 0, https: !!o.https, ...(o.serverOptions || {}) });
      this.ownsServer = true;
    }
    if (o.display) {
      this.display = o.display;
    } else {
      this.xvfb = await startXvfb(o.screen || {});
      this.display = this.xvfb.display;
    }
    this.devToolsPort = o.devToolsPort || (await freePort());
    this.profileName = o.profileName || 'Default';
    this.webClientUrl = o.freshProfile ? null : o.webClientUrl || this.server.webClientUrl;
    const reuse = o.configDir && fs.existsSync(path.join(o.configDir, 'profiles.json'));
    this.paths = reuse
      ? files.profilePaths(this.configDir, files.PROFILE_ID)
      : files.writeConfigDir(this.configDir, {
          webClientUrl: this.webClientUrl,
          profileName: this.profileName,
          sections: o.settings || {},
        });
    // A first start: the profile exists, its settings file does not yet.
    if (o.freshProfile && !reuse) fs.rmSync(this.paths.settingsFile, { force: true });
    this.storageFile = path.join(this.paths.profileDir, 'storage.json');
    this.logFile = this.paths.logFile;
    this.settingsFile = this.paths.settingsFile;
    this.journalFile = path.join(this.dir, 'winemu-journal.jsonl');
    this.outputFile = path.join(this.dir, 'program-output.log');

    const env = { ...process.env };
    for (const k of [
      'DISPLAY',
      'WAYLAND_DISPLAY',
      'QT_QPA_PLATFORM',
      'QTWEBENGINE_REMOTE_DEBUGGING',
      'ZEPHYRION_WINEMU_MODEL',
      'ZEPHYRION_WINEMU_JOURNAL',
      'ZEPHYRION_WINEMU_CONTROL',
    ])
      delete env[k];
    Object.assign(env, {
      DISPLAY: this.display,
      QT_QPA_PLATFORM: 'xcb',
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      HOME: this.homeDir,
      TMPDIR: this.tmpDir,
      XDG_RUNTIME_DIR: this.runtimeDir,
      XDG_CONFIG_HOME: path.join(this.homeDir, '.config'),
      XDG_CACHE_HOME: path.join(this.homeDir, '.cache'),
      XDG_DATA_HOME: path.join(this.homeDir, '.local', 'share'),
      ZEPHYRION_WINEMU_JOURNAL: this.journalFile,
    });
    if (o.model) {
      this.modelFile = path.join(this.dir, 'winemu-model.json');
      fs.writeFileSync(this.modelFile, typeof o.model === 'string' ? o.model : JSON.stringify(o.model, null, 2));
      env.ZEPHYRION_WINEMU_MODEL = this.modelFile;
    }
    Object.assign(env, o.env || {});
    for (const k of Object.keys(env)) if (env[k] === undefined || env[k] === null) delete env[k];
    this.env = env;
    // Without a runtime folder the program picks one itself; its log names the sockets then.
    const socketPath = (channel) =>
      env.XDG_RUNTIME_DIR
        ? localSocketPath({
            runtimeDir: env.XDG_RUNTIME_DIR,
            dataDir: o.defaultDataFolder ? null : this.configDir,
            profileName: this.profileName,
            channel,
          })
        : null;
    this.inputSocketPath = socketPath('input');
    this.singletonSocketPath = socketPath('singleton');

    const args = [
      ...(o.defaultDataFolder ? [] : ['--config-dir', this.configDir]),
      '--remote-debugging-port',
      String(this.devToolsPort),
      '--log-level',
      o.logLevel || 'debug',
    ];
    if (o.layout === 'tv') args.push('--tv');
    else if (o.layout !== null) args.push('--desktop');
    // windowed: null gives neither word, so the stored setting decides.
    if (o.windowed === false) args.push('--fullscreen');
    else if (o.windowed !== null) args.push('--windowed');
    args.push(...(o.args || []));
    this.args = args;
    if (o.runAs !== undefined) {
      // Another local user: everything of this session becomes that user's, and the program runs as it.
      await run('chown', ['-R', `${o.runAs}:${o.runAs}`, this.dir]);
      this.program = startProcess(
        'setpriv',
        [`--reuid=${o.runAs}`, `--regid=${o.runAs}`, '--clear-groups', '--', this.bin, ...args],
        { env, outputFile: this.outputFile }
      );
    } else {
      this.program = startProcess(this.bin, args, { env, cwd: this.workDir, outputFile: this.outputFile });
    }

    // Nothing may outlive a forgotten session.
    this.watchdog = setTimeout(() => this.stop(), o.maxLifetimeMs || 10 * 60 * 1000);
    this.watchdog.unref();

    if (o.waitForPage !== false) await this.attachPage(o.pageUrl || this.webClientUrl, o.startTimeoutMs || 60000);
    return this;
  }

  // Ends the program and starts it again on the same profile and display; attaches to the page that
  // matches pageUrl when one is given. beforeStart runs while no program runs (to put files back).
  async restartProgram(pageUrl, beforeStart) {
    if (this.cdp) await this.cdp.close().catch(() => {});
    this.cdp = null;
    await this.program.stop(8000);
    if (beforeStart) await beforeStart();
    this.program = startProcess(this.bin, this.args, { env: this.env, cwd: this.workDir, outputFile: this.outputFile });
    if (pageUrl) await this.attachPage(pageUrl, 60000);
    return this;
  }

  // Connects DevTools to the page whose address matches, once it has loaded.
  async attachPage(match, timeoutMs = 30000) {
    const page = await waitForPage(this.devToolsPort, match, { timeoutMs, isAlive: () => this.program.running });
    if (this.cdp) await this.cdp.close().catch(() => {});
    this.cdp = await DevToolsClient.connect(page.webSocketDebuggerUrl);
    // /json may already list the new address while the page still shows about:blank, whose readyState is
    // "complete" too: wait until the document itself is the matching one.
    const test =
      typeof match === 'function'
        ? match
        : match instanceof RegExp
          ? (u) => match.test(u)
          : match
            ? (u) => u.startsWith(match)
            : () => true;
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      let state = null;
      try {
        state = await this.evaluate('[document.readyState, location.href]', { timeoutMs: 5000 });
      } catch {
        state = null;
      }
      if (state && state[0] === 'complete' && test(state[1])) break;
      if (Date.now() >= deadline) throw new Error(`page ${JSON.stringify(state)} did not become ${match} in time`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return page;
  }

  targets() {
    return listTargets(this.devToolsPort);
  }

  evaluate(expression, options) {
    if (!this.cdp) throw new Error('no DevTools connection');
    return this.cdp.evaluate(expression, options);
  }

  // Polls an expression until it gives a truthy value, and answers that value.
  async waitForExpression(expression, { timeoutMs = 15000, intervalMs = 100 } = {}) {
    const deadline = Date.now() + timeoutMs;
    let last, lastError;
    for (;;) {
      try {
        last = await this.evaluate(expression, { timeoutMs: Math.max(1000, deadline - Date.now()) });
        if (last) return last;
        lastError = null;
      } catch (err) {
        lastError = err;
      }
      if (Date.now() >= deadline) {
        throw new Error(
          `timed out after ${timeoutMs} ms waiting for ${expression} (last value ${JSON.stringify(last)}` +
            `${lastError ? `, last error ${lastError.message}` : ''})`
        );
      }
      if (!this.program.running) throw new Error(`the program ended while waiting for ${expression}`);
      await sleep(intervalMs);
    }
  }

  // Calls a native object's method over the page's web channel (the injected client, or one of its own
  // when the page has none yet) and answers the result.
  callNative(object, method, ...args) {
    const api = `(window.__e2eApi || (window.__e2eApi = window.api ? Promise.resolve(window.api) :
      new Promise((resolve) => new QWebChannel(qt.webChannelTransport, (ch) => resolve(ch.objects)))))`;
    return this.evaluate(`${api}.then((api) => new Promise((resolve) =>
      api.${object}.${method}(${args.map((a) => JSON.stringify(a)).join(', ')}${args.length ? ', ' : ''}resolve)))`);
  }

  // The demo web client's own state (see the demo server's web/app.js).
  clientState() {
    return this.evaluate('window.demoClient.ready.then(() => window.demoClient.state())');
  }

  screenshot() {
    return screenshot(this.display);
  }

  xdotool(...args) {
    return run('xdotool', args, { env: { ...process.env, DISPLAY: this.display }, timeoutMs: 15000 }).then((r) =>
      r.stdout.toString().trim()
    );
  }

  async windowId() {
    const out = await files.waitFor(
      async () => {
        try {
          return await this.xdotool('search', '--onlyvisible', '--pid', String(this.program.pid));
        } catch {
          return '';
        }
      },
      { timeoutMs: 15000, what: 'the program window' }
    );
    return out.split('\n')[0];
  }

  async focus() {
    const id = await this.windowId();
    await this.xdotool('windowfocus', '--sync', id);
    return id;
  }

  // Real key presses through the X server, e.g. key('Left'), key('ctrl+plus'), key('Return', 'Escape').
  async key(...keys) {
    await this.focus();
    return this.xdotool('key', '--delay', '60', ...keys);
  }

  async keyDown(key) {
    await this.focus();
    return this.xdotool('keydown', key);
  }

  async keyUp(key) {
    await this.focus();
    return this.xdotool('keyup', key);
  }

  async type(text) {
    await this.focus();
    return this.xdotool('type', '--delay', '40', text);
  }

  async click(x, y, button = 1) {
    await this.focus();
    return this.xdotool('mousemove', '--sync', String(x), String(y), 'click', String(button));
  }

  async inputSocket(options) {
    const client = await connectInputSocket(this.inputSocketPath, options);
    this.sockets.push(client);
    return client;
  }

  readLog() {
    return files.readLog(this.logFile);
  }

  waitForLog(pattern, options) {
    return files.waitForLog(this.logFile, pattern, options);
  }

  readJournal() {
    return files.readJournal(this.journalFile);
  }

  journalCalls(name) {
    return files.journalCalls(this.journalFile, name);
  }

  waitForJournal(predicate, options) {
    return files.waitForJournal(this.journalFile, predicate, options);
  }

  readSettings() {
    return files.readSettings(this.settingsFile);
  }

  programOutput() {
    return this.program ? this.program.output() : '';
  }

  // Waits for the program to end by itself; answers {code, signal}.
  async waitForExit(timeoutMs = 15000) {
    let timer;
    const result = await Promise.race([
      this.program.exited,
      new Promise((resolve) => {
        timer = setTimeout(() => resolve(null), timeoutMs);
      }),
    ]);
    clearTimeout(timer);
    if (!result) throw new Error(`the program did not end within ${timeoutMs} ms`);
    return result;
  }

  // Ends everything this session started; safe to call more than once.
  async stop() {
    if (this.stopped) return this.stopResult;
    this.stopped = true;
    clearTimeout(this.watchdog);
    const errors = [];
    const attempt = async (what, fn) => {
      try {
        await fn();
      } catch (err) {
        errors.push(`${what}: ${err.message}`);
      }
    };
    for (const s of this.sockets) await attempt('input socket', () => s.close());
    if (this.cdp) await attempt('DevTools', () => this.cdp.close());
    let programResult = null;
    if (this.program)
      await attempt('program', async () => {
        programResult = await this.program.stop(8000);
      });
    if (this.xvfb) await attempt('Xvfb', () => this.xvfb.stop());
    if (this.server && this.ownsServer) await attempt('demo server', () => this.server.close());
    const keep = this.options.keep || process.env.ZEPHYRION_E2E_KEEP === '1';
    if (this.dir && !keep) await attempt('temporary folder', () => fsp.rm(this.dir, { recursive: true, force: true }));
    else if (this.dir) process.stderr.write(`e2e: kept ${this.dir}\n`);
    this.stopResult = { programResult, errors };
    return this.stopResult;
  }

  // A text for failure messages: the program's output and log tails.
  diagnostics(lines = 40) {
    const tail = (text) => text.split('\n').slice(-lines).join('\n');
    let log = '';
    try {
      log = this.readLog().join('\n');
    } catch {
      /* no log yet */
    }
    return (
      `--- program output (${this.outputFile}) ---\n${tail(this.programOutput())}\n` +
      `--- log (${this.logFile}) ---\n${tail(log)}`
    );
  }

  // Runs a test's body; a failure carries the program's output and log tails (`lines` of each).
  async diagnose(fn, lines = 40) {
    try {
      return await fn();
    } catch (err) {
      err.message += `\n${this.diagnostics(lines)}`;
      throw err;
    }
  }
}

async function startSession(options = {}) {
  const session = new Session(options);
  try {
    await session.start();
  } catch (err) {
    const diag = session.program ? `\n${session.diagnostics()}` : '';
    await session.stop();
    err.message += diag;
    throw err;
  }
  return session;
}

module.exports = { Session, startSession, findProgram, skipUnlessProgram, freePort, REPO };
