'use strict';
// What a page of the configured server can and cannot make of the view: a document of another origin in
// the top frame gets no native access even where no navigation was asked about, window.open opens the
// address asked for, the server's own http-to-https redirect shows its web client, and a failed load
// shows a label that fits the window and retries with Return.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const e2e = require('./lib');
const { startHostileServers } = require('./lib/hostile-server');

const NATIVE =
  '[typeof qt !== "undefined" && !!qt.webChannelTransport, typeof window.NativeShell, typeof window.kezInfo]';

// Stands in for the user's browser: Qt hands it the addresses it is asked to open.
function fakeBrowser(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zephyrion-browser-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const opened = path.join(dir, 'opened.txt');
  const browser = path.join(dir, 'browser.sh');
  fs.writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`, { mode: 0o755 });
  return {
    env: { BROWSER: browser },
    opened: () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
  };
}

async function hostileSession(t, pagePath) {
  const hostile = await startHostileServers();
  t.after(() => hostile.close());
  const browser = fakeBrowser(t);
  const session = await e2e.startSession({
    server: hostile,
    webClientUrl: `${hostile.a}${pagePath}`,
    env: browser.env,
  });
  t.after(() => session.stop());
  return { hostile, session, browser };
}

test(
  "a top-frame about:blank made by another origin's frame has no channel, shell or info",
  { skip: e2e.skipUnlessProgram(), timeout: 120000 },
  async (t) => {
    const { session } = await hostileSession(t, '/blank-frame.html');
    await session.diagnose(async () => {
      assert.deepEqual(await session.evaluate(NATIVE), [true, 'object', 'object'], "the server's page has them");
      await session.waitForExpression(
        'document.getElementById("blanker").contentWindow.length === 0 && ' +
          'document.getElementById("blanker").getBoundingClientRect().width === 600'
      );
      await e2e.sleep(500);
      // A real click in the frame: the user activation lets it navigate the top frame.
      await session.click(100, 100);
      await session.attachPage((u) => u === 'about:blank', 20000);
      assert.equal(await session.evaluate('location.href'), 'about:blank');
      assert.deepEqual(await session.evaluate(NATIVE), [false, 'undefined', 'undefined']);
      // Nor can the document open the channel by itself.
      assert.equal(await session.evaluate('typeof window.QWebChannel'), 'undefined');
      await session.waitForLog(/Native shell withheld from a document of/, { timeoutMs: 10000 });
    });
  }
);

test(
  'a sandboxed page of the server itself has an opaque origin and gets no native access',
  { skip: e2e.skipUnlessProgram(), timeout: 120000 },
  async (t) => {
    const { hostile, session } = await hostileSession(t, '/index.html');
    await session.diagnose(async () => {
      assert.deepEqual(await session.evaluate(NATIVE), [true, 'object', 'object']);
      const sandboxed = `${hostile.a}/sandboxed.html`;
      await session.evaluate(`location.href = ${JSON.stringify(sandboxed)}; true`);
      await session.attachPage(sandboxed, 20000);
      assert.equal(await session.evaluate('String(window.origin)'), 'null');
      assert.deepEqual(await session.evaluate(NATIVE), [false, 'undefined', 'undefined']);
    });
  }
);

test(
  'a server page can neither read another origin nor make it trusted nor save it as the server',
  { skip: e2e.skipUnlessProgram(), timeout: 120000 },
  async (t) => {
    const { hostile, session } = await hostileSession(t, '/index.html');
    await session.diagnose(async () => {
      await session.waitForExpression('window.initCompleted.then(() => true)');
      const settingsBefore = fs.readFileSync(session.settingsFile, 'utf8');
      // The server's own page is read; another origin's is not, and B is never asked.
      const own = await session.evaluate(
        `kezFetchPage(${JSON.stringify(`${hostile.a}/second.html`)}).then((r) => r.html)`
      );
      assert.match(own, /<h1>A<\/h1>/);
      const other = await session.evaluate(
        `kezFetchPage(${JSON.stringify(`${hostile.b}/admin`)})` + '.then((r) => "read: " + r.html, (e) => e.message)'
      );
      assert.equal(other, 'Page fetch failed');
      assert.equal(hostile.requestsTo('/admin').length, 0, 'the other origin was asked for its page');
      await session.waitForLog(/fetchPageForCSPWorkaround: refusing an address outside the server:/);

      // A successful check the page runs on B trusts nothing.
      const resolved = await session.evaluate(`kezCheckServerConnectivity(${JSON.stringify(hostile.b)})`);
      assert.equal(resolved, hostile.b);
      assert.equal(
        await session.evaluate(
          `new Promise((r) => api.system.isTrustedPageUrl(${JSON.stringify(`${hostile.b}/top.html`)}, r))`
        ),
        false
      );
      // Nor may the page save B as the user's server; the settings file stays as it was.
      await session.evaluate(
        `new Promise((r) => api.settings.setValue("main", "userWebClient", ${JSON.stringify(hostile.b)}, r))`
      );
      await session.waitForLog(
        /Refused a setting from the page: main\.userWebClient is chosen only on the program's server-selection page/
      );
      assert.equal(fs.readFileSync(session.settingsFile, 'utf8'), settingsBefore);
      assert.equal(
        await session.evaluate(
          `new Promise((r) => api.system.isTrustedPageUrl(${JSON.stringify(`${hostile.b}/top.html`)}, r))`
        ),
        false
      );
    });
  }
);

test(
  'window.open opens the address the page asked for, not the hovered link',
  { skip: e2e.skipUnlessProgram(), timeout: 120000 },
  async (t) => {
    const { hostile, session, browser } = await hostileSession(t, '/open.html');
    await session.diagnose(async () => {
      await e2e.sleep(500);
      await session.click(100, 100);
      await e2e.waitFor(() => browser.opened().length > 0, { what: 'an address opened in the browser' });
      await e2e.sleep(500);
      assert.deepEqual(browser.opened(), [`${hostile.b}/requested.html`]);
    });
  }
);

test(
  'a start address that redirects to the https port shows the web client there',
  { skip: e2e.skipUnlessProgram(), timeout: 120000 },
  async (t) => {
    const server = await e2e.startDemoServer({ port: 0, https: true });
    t.after(() => server.close());
    const browser = fakeBrowser(t);
    const session = await e2e.startSession({
      server,
      webClientUrl: `${server.url}/to-https/web/index.html`,
      settings: { main: { ignoreSSLErrors: true } },
      env: browser.env,
      pageUrl: `${server.httpsUrl}/web/index.html`,
    });
    t.after(() => session.stop());
    await session.diagnose(async () => {
      await session.waitForExpression('window.demoClient && window.demoClient.ready', { timeoutMs: 30000 });
      assert.deepEqual(await session.evaluate(NATIVE), [true, 'object', 'object']);
      assert.deepEqual(browser.opened(), [], 'the redirect went to the browser');
      const log = session.readLog();
      assert.ok(
        log.some((l) => l.includes("Following the configured server's redirect to")),
        'no redirect line'
      );
      assert.ok(!log.some((l) => /navigation request action|deprecated/i.test(l)), 'Qt warned about the refusal');
    });
  }
);

// A port with nothing behind it until the test starts a page there.
async function laterServer() {
  const port = await e2e.freePort();
  let server = null;
  return {
    url: `http://127.0.0.1:${port}/index.html`,
    start: () =>
      new Promise((resolve) => {
        server = http.createServer((req, res) => {
          res.writeHead(200, { 'Content-Type': 'text/html' });
          res.end('<!DOCTYPE html><html><body style="background:#202020"><h1 id="up">up</h1></body></html>');
        });
        server.listen(port, '127.0.0.1', resolve);
      }),
    close: () => new Promise((resolve) => (server ? server.close(() => resolve()) : resolve())),
  };
}

for (const layout of ['desktop', 'tv']) {
  test(
    `${layout} mode: the load-error label fits a narrow window and Return retries`,
    { skip: e2e.skipUnlessProgram(), timeout: 120000 },
    async (t) => {
      const later = await laterServer();
      t.after(() => later.close());
      const session = await e2e.startSession({ webClientUrl: later.url, waitForPage: false, layout });
      t.after(() => session.stop());
      await session.diagnose(async () => {
        await session.waitForLog(/WebEngineLoadRequest failure: /, { timeoutMs: 30000 });
        const id = await session.windowId();
        await session.xdotool('windowsize', '--sync', id, '1100', '720');
        await session.xdotool('windowmove', '--sync', id, '0', '0');
        // The label is drawn whole once the window has laid itself out again: red text inside the window,
        // none cut at its edges, and the Retry link with it.
        const red = [0xff, 0x22, 0x22];
        const link = [0xa8, 0x5d, 0xc3];
        const edges = (shot) => [0, 1092].map((x) => shot.coverage(red, { x, y: 0, w: 8, h: 720, tolerance: 60 }));
        let last = null;
        try {
          await e2e.waitFor(
            async () => {
              last = await session.screenshot();
              return (
                last.coverage(red, { x: 0, y: 0, w: 1100, h: 720, tolerance: 60 }) > 0.002 &&
                last.coverage(link, { x: 0, y: 0, w: 1100, h: 720, tolerance: 40 }) > 0.0002 &&
                edges(last).every((c) => c === 0)
              );
            },
            { timeoutMs: 15000, what: 'the whole error label inside the 1100 px window' }
          );
        } finally {
          if (process.env.ZEPHYRION_E2E_SHOT && last) last.save(`${process.env.ZEPHYRION_E2E_SHOT}-${layout}.png`);
        }
        await later.start();
        await session.key('Return');
        await session.attachPage(later.url, 20000);
        assert.equal(await session.evaluate('document.getElementById("up").textContent'), 'up');
        await e2e.waitFor(
          async () => {
            const taken = await session.screenshot();
            return taken.coverage(red, { tolerance: 60 }) < 0.0005;
          },
          { timeoutMs: 10000, what: 'the label hidden' }
        );
      });
    }
  );
}
