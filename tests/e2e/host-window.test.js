'use strict';
// The web client host through the real program: the injected info object, the page console, the desktop
// shortcuts and their absence in TV mode, full screen in step with the settings and the page, load failures
// with their Retry link, certificate errors, and what page input may reach on the desktop.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const e2e = require('./lib');

const skip = e2e.skipUnlessProgram();
// White text through the overlay's 0.7 opacity.
const OVERLAY_TEXT = [179, 179, 179];

// The native objects over the page's own web channel client (the injected one, or one of the test's).
const API = `(window.__hostApi || (window.__hostApi = window.api ? Promise.resolve(window.api) :
  new Promise((resolve) => new QWebChannel(qt.webChannelTransport, (ch) => resolve(ch.objects)))))`;

function call(session, object, method, ...args) {
  return session.evaluate(`${API}.then((api) => new Promise((resolve) =>
    api.${object}.${method}(${args.map((a) => JSON.stringify(a)).join(', ')}${args.length ? ', ' : ''}resolve)))`);
}

async function withSession(t, options = {}) {
  const session = await e2e.startSession(options);
  t.after(() => session.stop());
  // The page target can be listed with its address while the view still shows its first, empty document.
  if (options.waitForPage !== false) await session.attachPage(session.webClientUrl);
  return session;
}

// Counts pixels near a colour inside the window's area of the root window.
async function countColour(session, colour, tolerance = 40) {
  const shot = await session.screenshot();
  return shot.coverage(colour, { tolerance }) * shot.width * shot.height;
}

// Pixels of the given colour, as a bounding box, or null when none shows.
async function findColour(session, colour, tolerance = 30) {
  const shot = await session.screenshot();
  let box = null;
  for (let y = 0; y < shot.height; y++) {
    for (let x = 0; x < shot.width; x++) {
      if (!e2e.colourNear(shot.pixel(x, y), colour, tolerance)) continue;
      if (!box) box = { x0: x, y0: y, x1: x, y1: y };
      box.x0 = Math.min(box.x0, x);
      box.x1 = Math.max(box.x1, x);
      box.y0 = Math.min(box.y0, y);
      box.y1 = Math.max(box.y1, y);
    }
  }
  return box;
}

test(
  'every page receives the info object before its own scripts, and its console reaches the log',
  { skip, timeout: 120000 },
  async (t) => {
    // A page whose first script looks for the object while the document is parsed, on another address
    // that is the saved server: pages of any other origin get no info object.
    const server = http.createServer((req, res) =>
      res.end(
        '<!DOCTYPE html><script>window.early = typeof kezInfo;' +
          'console.warn("early-console", typeof kezInfo)</script><p>early</p>'
      )
    );
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    t.after(() => new Promise((resolve) => server.close(resolve)));
    const early = `http://localhost:${server.address().port}/early.html`;
    const session = await withSession(t, {
      settings: {
        system: { systemname: 'Zéphyr 😀 salon' },
        main: { userWebClient: `http://localhost:${server.address().port}` },
      },
    });
    await session.diagnose(async () => {
      const info = await session.evaluate('JSON.stringify(kezInfo) === JSON.stringify(window.kezInfo) && kezInfo');
      // The page-side shell appends its two callback lists to the eight keys the native side sends.
      assert.deepEqual(Object.keys(info), [
        'deviceName',
        'mode',
        'scriptPath',
        'sections',
        'settings',
        'settingsDescriptions',
        'userAgent',
        'version',
        'settingsUpdate',
        'settingsDescriptionsUpdate',
      ]);
      assert.ok(
        await session.evaluate(
          'Array.isArray(kezInfo.settingsUpdate) && ' + 'Array.isArray(kezInfo.settingsDescriptionsUpdate)'
        )
      );
      assert.equal(info.deviceName, 'Zéphyr 😀 salon');
      assert.equal(info.mode, 'desktop');
      assert.equal(info.version, '2.0.0-dev');
      assert.match(info.userAgent, /^MarlowenDesktop\/2\.0\.0-dev \(\w+; x86_64\) Chrome\/\d+\.0\.0\.0$/);
      assert.equal(await session.evaluate('navigator.userAgent'), info.userAgent);
      assert.ok(info.settings.state && info.settings.path && info.settings.system, 'hidden sections are there');

      // Another page of the server gets its own copy.
      const page = `${session.server.url}/web/about.html`;
      await session.evaluate(`location.href = ${JSON.stringify(page)}`);
      await session.attachPage(page);
      assert.equal(await session.evaluate('kezInfo.deviceName'), 'Zéphyr 😀 salon');

      await session.evaluate(`location.href = ${JSON.stringify(early)}`);
      await session.attachPage(early);
      assert.equal(await session.evaluate('window.early'), 'object');
      await session.waitForLog(/\[warning\].* - JS: .*:1 early-console object$/);

      await session.evaluate('console.log("host-e2e info line"); console.error("host-e2e error line"); true');
      await session.waitForLog(/\[info\].* - JS: .*:1 host-e2e info line$/);
      await session.waitForLog(/\[critical\].* - JS: .*:1 host-e2e error line$/);
    });
  }
);

test(
  'desktop shortcuts act, and full screen stays in step with the setting and the page',
  { skip, timeout: 180000 },
  async (t) => {
    const session = await withSession(t, { settings: { main: { allowBrowserZoom: true } } });
    await session.diagnose(async () => {
      await session.evaluate(`${API}.then((api) => { window.switches = 0;
        api.window.fullScreenSwitched.connect(() => { window.switches++; }); return true; })`);

      await session.key('F11');
      await e2e.waitFor(() => call(session, 'window', 'isFullScreen'), { what: 'full screen after F11' });
      assert.equal(await call(session, 'settings', 'value', 'main', 'fullscreen'), true);
      await session.waitForExpression('window.switches === 1');

      await session.key('alt+Return');
      await e2e.waitFor(async () => !(await call(session, 'window', 'isFullScreen')), {
        what: 'windowed after Alt+Return',
      });
      assert.equal(await call(session, 'settings', 'value', 'main', 'fullscreen'), false);
      await session.waitForExpression('window.switches === 2');
      // The window's state stays in memory: the file keeps what was stored.
      assert.equal(session.readSettings().sections.main?.fullscreen, false);

      // Ctrl+Shift+D shows the debug overlay: white text over the black window, once the page is see-through.
      await session.evaluate(`document.documentElement.style.background = "transparent";
        document.body.style.visibility = "hidden"; true`);
      await e2e.sleep(500);
      const whiteBefore = await countColour(session, OVERLAY_TEXT, 70);
      await session.key('ctrl+shift+d');
      await e2e.waitFor(async () => (await countColour(session, OVERLAY_TEXT, 70)) > whiteBefore + 500, {
        what: 'the debug overlay text',
        timeoutMs: 10000,
      });
      await session.key('ctrl+shift+d');
      await e2e.waitFor(async () => (await countColour(session, OVERLAY_TEXT, 70)) <= whiteBefore + 50, {
        what: 'the debug overlay to go',
        timeoutMs: 10000,
      });

      // Ctrl+wheel zooms the page (zoom is allowed here); Ctrl+0 resets it.
      await session.evaluate('document.body.style.visibility = "visible"; true');
      const id = await session.focus();
      await session.xdotool('mousemove', '--window', id, '400', '300');
      await session.xdotool('keydown', 'ctrl');
      await session.xdotool('click', '--repeat', '3', '--delay', '100', '4');
      await session.xdotool('keyup', 'ctrl');
      await e2e.waitFor(async () => (await session.evaluate('window.devicePixelRatio')) > 1.01, {
        what: 'page zoom after Ctrl+wheel',
        timeoutMs: 5000,
      });
      await session.key('ctrl+0');
      await session.waitForExpression('Math.abs(window.devicePixelRatio - 1) < 0.001');
    });
  }
);

test('no window shortcut acts in TV mode', { skip, timeout: 120000 }, async (t) => {
  const session = await withSession(t, { layout: 'tv', settings: { main: { webMode: 'tv', layout: 'tv' } } });
  await session.diagnose(async () => {
    await session.evaluate(`document.documentElement.style.background = "transparent";
      document.body.style.visibility = "hidden"; true`);
    await e2e.sleep(500);
    const whiteBefore = await countColour(session, OVERLAY_TEXT, 70);
    await session.key('F11', 'alt+Return', 'ctrl+shift+d');
    await e2e.sleep(1500);
    assert.equal(await call(session, 'window', 'isFullScreen'), false);
    assert.ok((await countColour(session, OVERLAY_TEXT, 70)) <= whiteBefore + 50, 'no debug overlay');
    // Ctrl+Q would quit in desktop mode.
    await session.key('ctrl+q');
    await e2e.sleep(1000);
    assert.equal(session.program.running, true);
  });
});

test('a failed load shows the error label and its Retry link reloads', { skip, timeout: 120000 }, async (t) => {
  const port = await e2e.freePort();
  const url = `http://127.0.0.1:${port}/`;
  const session = await withSession(t, { webClientUrl: url, waitForPage: false });
  let server = null;
  t.after(() => server && new Promise((resolve) => server.close(resolve)));
  await session.diagnose(async () => {
    await session.waitForLog(`WebEngineLoadRequest failure: ${url} error code:`, { timeoutMs: 60000 });
    const red = [0xff, 0x22, 0x22];
    const link = [0xa8, 0x5d, 0xc3];
    await e2e.waitFor(() => findColour(session, red), { what: 'the error label', timeoutMs: 10000 });
    const box = await e2e.waitFor(() => findColour(session, link), { what: 'the Retry link', timeoutMs: 10000 });

    // Now the address answers; Retry loads it again.
    server = http.createServer((req, res) => res.end('<!DOCTYPE html><title>back</title><p>back</p>'));
    await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
    await session.click(Math.round((box.x0 + box.x1) / 2), Math.round((box.y0 + box.y1) / 2));
    await session.waitForLog(`WebEngineLoadRequest success: ${url}`, { timeoutMs: 20000 });
    await e2e.waitFor(async () => !(await findColour(session, red)), { what: 'the label to hide', timeoutMs: 10000 });
  });
});

for (const ignore of [false, true]) {
  test(
    `a certificate error is ${ignore ? 'accepted when ignoreSSLErrors is on' : 'refused by default'}`,
    { skip, timeout: 120000 },
    async (t) => {
      const server = await e2e.startDemoServer({ port: 0, https: true, prepareMedia: false });
      t.after(() => server.close());
      const url = `${server.httpsUrl}/web/index.html`;
      const session = await withSession(t, {
        server,
        webClientUrl: url,
        waitForPage: ignore,
        settings: { main: { ignoreSSLErrors: ignore } },
      });
      await session.diagnose(async () => {
        if (ignore) {
          assert.equal(await session.evaluate('location.href'), url);
          await session.waitForLog(`WebEngineLoadRequest success: ${url}`);
        } else {
          await session.waitForLog(`WebEngineLoadRequest failure: ${url}`, { timeoutMs: 60000 });
          assert.ok(!session.readLog().some((l) => l.includes(`WebEngineLoadRequest success: ${url}`)));
        }
      });
    }
  );
}

test(
  'page input cannot open local files or run scripts outside the scripts folder',
  { skip, timeout: 120000 },
  async (t) => {
    const session = await withSession(t);
    await session.diagnose(async () => {
      const marker = path.join(session.dir, 'opened');
      // Were a file address handed on, the desktop's handler would run this.
      const bait = path.join(session.dir, 'bait.sh');
      fs.writeFileSync(bait, `#!/bin/sh\ntouch '${marker}'\n`, { mode: 0o755 });
      await call(session, 'system', 'openExternalUrl', `file://${bait}`);
      await session.waitForLog(`Refusing to open external URL with scheme "file" : "file://${bait}"`);

      const scripts = path.join(session.paths.profileDir, 'scripts');
      const inside = path.join(session.dir, 'ran-inside');
      const outside = path.join(session.dir, 'ran-outside');
      fs.writeFileSync(path.join(scripts, 'probe.sh'), `#!/bin/sh\ntouch '${inside}'\n`, { mode: 0o755 });
      fs.writeFileSync(path.join(session.paths.profileDir, 'probe.sh'), `#!/bin/sh\ntouch '${outside}'\n`, {
        mode: 0o755,
      });
      await call(session, 'system', 'runUserScript', '../probe.sh');
      await e2e.waitFor(() => fs.existsSync(inside), { what: 'the script in the scripts folder' });
      await call(session, 'system', 'runUserScript', '..');
      await session.waitForLog('Could not find script:');
      await e2e.sleep(500);
      assert.equal(fs.existsSync(outside), false);
      assert.equal(fs.existsSync(marker), false);
    });
  }
);

test('restart brings the program back with its own command line', { skip, timeout: 120000 }, async (t) => {
  const session = await withSession(t);
  // The new process is detached from the session's own; it is found by its config dir and ended here.
  t.after(async () => {
    const ps = await e2e.run('pgrep', ['-f', '--', `--config-dir ${session.configDir}`]).catch(() => null);
    const pids = ps ? ps.stdout.toString().trim().split('\n').filter(Boolean).map(Number) : [];
    for (const pid of pids) e2e.killGroup(pid, 'SIGKILL');
  });
  await session.diagnose(async () => {
    const firstPid = session.program.pid;
    // Called a moment later, so this evaluation returns before the program goes.
    await session.evaluate(`${API}.then((api) => { setTimeout(() => api.system.restart(), 300); return true; })`);
    const exit = await session.waitForExit(30000);
    assert.equal(exit.code, 0);

    // The new instance rotates the old log away and loads the web client; the browser-engine switches
    // were not handed to its parser.
    const oldLog = `${session.logFile}.1`;
    await e2e.waitFor(() => fs.existsSync(oldLog), { what: "the first run's log to be rotated", timeoutMs: 30000 });
    await session.waitForLog(`WebEngineLoadRequest success: ${session.webClientUrl}`, { timeoutMs: 30000 });
    assert.match(session.readLog()[0], /Zephyrion starting ver:/);
    assert.doesNotMatch(session.programOutput(), /Unknown option/);
    const ps = await e2e.run('pgrep', ['-f', '--', `--config-dir ${session.configDir}`]);
    const pids = ps.stdout.toString().trim().split('\n').filter(Boolean).map(Number);
    assert.ok(pids.length >= 1 && !pids.includes(firstPid), `a new process runs: ${pids}`);
    // The program path comes once, then the arguments the first process was given.
    const commandLine = fs.readFileSync(`/proc/${pids[0]}/cmdline`, 'utf8').split('\0').slice(0, -1);
    assert.deepEqual(commandLine, [session.bin, ...session.args]);
  });
});
