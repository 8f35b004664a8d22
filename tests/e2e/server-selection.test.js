'use strict';
// First start on a fresh profile: the server-selection page, typing the server's address with real keys,
// saving it, auto-connect on the next start, "Reset Saved Server", and the failure paths.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const e2e = require('./lib');

const SELECTION_PAGE = /\/web-client\/extension\/+find-webclient\.html$/;
const shown = (id) => `document.getElementById(${JSON.stringify(id)}).classList.contains("shown")`;

async function freshSession(t, options = {}) {
  const session = await e2e.startSession({ freshProfile: true, pageUrl: SELECTION_PAGE, ...options });
  t.after(() => session.stop());
  await session.waitForExpression(`${shown('address')} && document.activeElement.id === "address"`);
  return session;
}

function savedServer(session) {
  try {
    const main = session.readSettings().sections.main || {};
    return main.userWebClient;
  } catch (err) {
    if (err.code === 'ENOENT') return undefined;
    throw err;
  }
}

// Types an address into the page's field (replacing what it holds) and presses Return, with real keys.
async function typeAndConnect(session, address) {
  await session.key('ctrl+a', 'BackSpace');
  await session.type(address);
  await session.key('Return');
}

async function waitForFailureShown(session, timeoutMs) {
  await session.waitForExpression(
    `${shown('error')} && ${shown('connect-button')} && ` +
      '!document.getElementById("connect-button").disabled && !document.getElementById("address").disabled',
    { timeoutMs }
  );
  return session.evaluate('document.getElementById("error").textContent');
}

test(
  'first start shows the server-selection page; the typed address is checked, saved and reconnected',
  { skip: e2e.skipUnlessProgram(), timeout: 240000 },
  async (t) => {
    const session = await freshSession(t);
    await session.diagnose(async () => {
      // The page shows its heading, field and button, not an empty window.
      assert.equal(await session.evaluate('document.getElementById("title").textContent'), 'Server Address');
      const rect = (id) =>
        session.evaluate(
          `(() => { const r = document.getElementById(${JSON.stringify(id)})` +
            '.getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.round); })()'
        );
      const [fx, fy, fw, fh] = await rect('address');
      const [, by, bw, bh] = await rect('connect-button');
      // The window paints a moment after the page has laid itself out.
      const fieldDrawn = (shot) =>
        shot.coverage([0x29, 0x29, 0x29], { x: fx + 8, y: fy + 8, w: fw - 16, h: fh - 16, tolerance: 12 }) > 0.5;
      const shot = await e2e.waitFor(
        async () => {
          const taken = await session.screenshot();
          return fieldDrawn(taken) && taken;
        },
        { timeoutMs: 15000, what: 'the address field on the screen' }
      );
      assert.ok(shot.coverage([0x10, 0x10, 0x10], { tolerance: 8 }) > 0.5, 'the dark page fills the window');
      assert.ok(
        shot.coverage([0xff, 0x22, 0x22], { x: fx, y: fy - 40, w: fw, h: 40, tolerance: 60 }) > 0.005,
        'the heading is drawn above the field'
      );
      assert.ok(bw > 100 && bh > 20 && by > fy, 'the button sits below the field');
      assert.ok(!savedServer(session), 'no server is saved yet');

      const port = new URL(session.server.url).port;
      await typeAndConnect(session, `127.0.0.1:${port}`);
      await session.attachPage(`${session.server.url}/web/index.html`, 30000);
      await session.waitForExpression('window.demoClient && window.demoClient.ready');
      assert.equal(savedServer(session), `http://127.0.0.1:${port}`);
      assert.ok(session.server.requestsTo('/System/Info/Public').length >= 1);

      // The next start goes to the saved server by itself.
      session.server.clearRequests();
      await session.restartProgram(`${session.server.url}/web/index.html`);
      await session.waitForExpression('window.demoClient && window.demoClient.ready');
      assert.ok(session.server.requestsTo('/System/Info/Public').length >= 1, 'the saved server was checked');
      const log = session.readLog().join('\n');
      assert.match(log, /Auto-connect: checking saved server/);

      // "Reset Saved Server" in the client-settings dialog, clicked for real.
      await session.evaluate('window.initCompleted.then(() => NativeShell.openClientSettings())');
      const reset = await session.waitForExpression(
        '(() => { const b = Array.from(document.querySelectorAll("button"))' +
          '.find((x) => x.textContent === "Reset Saved Server"); if (!b) return null; b.scrollIntoView();' +
          ' const r = b.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()'
      );
      await session.click(Math.round(reset[0]), Math.round(reset[1]));
      await session.attachPage(SELECTION_PAGE, 20000);
      await session.waitForExpression(`${shown('address')} && ${shown('connect-button')}`);
      assert.equal(await session.evaluate('document.getElementById("address").value'), '');
      assert.equal(await session.evaluate('document.getElementById("connect-button").disabled'), true);
      assert.equal(savedServer(session), '');
    });
  }
);

test(
  "failure paths: nothing listening, an answer that is not the server's, a hanging server; a retry and Escape",
  { skip: e2e.skipUnlessProgram(), timeout: 300000 },
  async (t) => {
    const session = await freshSession(t);
    await session.diagnose(async () => {
      // Nothing listens on this port.
      const closedPort = await e2e.freePort();
      await typeAndConnect(session, `127.0.0.1:${closedPort}`);
      assert.match(await waitForFailureShown(session, 20000), /unable to connect/);
      await session.key('Escape');
      await session.waitForExpression(`!${shown('error')}`);

      // A server whose system information is not valid: the check fails, retries 5 s later, Escape stops it.
      // One real retry shows the interval; that the retries go on is the unit tests' to show.
      const bad = `${session.server.url.replace('http://', '')}/bad-info/array/web/index.html`;
      session.server.clearRequests();
      await typeAndConnect(session, bad);
      assert.match(await waitForFailureShown(session, 20000), /unable to connect/);
      const attempts = () =>
        session.server.requestsTo('/bad-info/array/web/index.html').filter((r) => r.method === 'HEAD');
      await e2e.waitFor(() => attempts().length >= 2, { timeoutMs: 20000, what: 'the retry' });
      const [first, second] = attempts().map((r) => r.time);
      t.diagnostic(`retry after ${second - first} ms`);
      // Qt's coarse timers may fire up to 5 % early (4753 ms seen), and the times are the server's, to the ms.
      assert.ok(second - first >= 4500, `retried ${second - first} ms after the first attempt`);
      await session.key('Escape');
      await session.waitForExpression(`!${shown('error')}`);
      const afterEscape = session.server.requests.length;
      await e2e.sleep(7000);
      assert.equal(session.server.requests.length, afterEscape, 'a request arrived after Escape');

      // Escape while the spinner still shows.
      await typeAndConnect(session, `${session.server.url.replace('http://', '')}/slow/20000/web/index.html`);
      await session.waitForExpression(shown('spinner'));
      await session.key('Escape');
      await session.waitForExpression(`${shown('address')} && !${shown('spinner')}`);

      // A server whose information request never answers: the request ends at its 30 s time limit, then the
      // failure shows. One limit passed for real is enough here; the unit tests let each request hang.
      await typeAndConnect(session, `${session.server.url.replace('http://', '')}/hang-info/web/index.html`);
      await session.waitForExpression(shown('spinner'));
      const hangStarted = Date.now();
      assert.match(await waitForFailureShown(session, 60000), /unable to connect/);
      assert.ok(Date.now() - hangStarted >= 27000, `failed ${Date.now() - hangStarted} ms after the check began`);
      await session.key('Escape');

      assert.ok(!savedServer(session), 'nothing was saved');
      assert.equal(await session.evaluate('location.href').then((u) => SELECTION_PAGE.test(u)), true);
    });
  }
);

test(
  'through a linked folder the selection page keeps the native shell, saves a server and comes back',
  { skip: e2e.skipUnlessProgram(), timeout: 180000 },
  async (t) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zephyrion-linked-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    // The program's own pages through a link, as an install prefix that is a link gives them; and a
    // folder outside them, reached through a link too.
    const extension = fs.realpathSync(path.join(path.dirname(e2e.findProgram()), 'web-client', 'extension'));
    const linked = path.join(dir, 'linked');
    fs.symlinkSync(extension, linked, 'dir');
    fs.mkdirSync(path.join(dir, 'outside'));
    fs.writeFileSync(path.join(dir, 'outside', 'page.html'), '<!DOCTYPE html><p>outside</p>');
    fs.symlinkSync(path.join(dir, 'outside'), path.join(dir, 'alias'), 'dir');

    const session = await e2e.startSession({
      webClientUrl: pathToFileURL(path.join(linked, 'find-webclient.html')).href,
      settings: { path: { startupurl_extension: `${linked}/` } },
      pageUrl: /\/find-webclient\.html$/,
    });
    t.after(() => session.stop());
    await session.diagnose(async () => {
      const withheld = () => session.readLog().filter((l) => l.includes('Native shell withheld'));
      await session.waitForExpression(`${shown('address')} && document.activeElement.id === "address"`);
      assert.deepEqual(withheld(), []);
      assert.deepEqual(
        await session.evaluate(
          '[!!qt.webChannelTransport, typeof window.NativeShell, typeof kezCheckServerConnectivity]'
        ),
        [true, 'object', 'function']
      );
      assert.equal(
        await session.evaluate('location.href'),
        pathToFileURL(path.join(extension, 'find-webclient.html')).href
      );

      const port = new URL(session.server.url).port;
      await typeAndConnect(session, `127.0.0.1:${port}`);
      await session.attachPage(`${session.server.url}/web/index.html`, 30000);
      await session.waitForExpression('window.demoClient && window.demoClient.ready');
      assert.equal(savedServer(session), `http://127.0.0.1:${port}`);

      // Resetting the saved server opens the page at the configured (linked) extension address.
      await session.evaluate('window.initCompleted.then(() => { kezInfo.settings.main.userWebClient = ""; })');
      await session.attachPage(/\/find-webclient\.html$/, 20000);
      await session.waitForExpression(`${shown('address')} && ${shown('connect-button')}`);
      assert.equal(await session.evaluate('typeof window.api'), 'object');
      assert.deepEqual(withheld(), []);

      // A local page outside the program's own, through a link: refused, the selection page stays.
      const outsidePage = pathToFileURL(path.join(dir, 'alias', 'page.html')).href;
      await session.evaluate(`setTimeout(() => { location.href = ${JSON.stringify(outsidePage)}; }, 0); true`);
      await session.waitForLog(`Opening untrusted page outside the view: ${outsidePage}`);
      await e2e.sleep(500);
      assert.match(await session.evaluate('location.href'), /\/find-webclient\.html$/);
      assert.equal(await session.evaluate('typeof window.api'), 'object');
    });
  }
);

test(
  'a server whose certificate is not trusted is named as such, with the option that connects anyway',
  { skip: e2e.skipUnlessProgram(), timeout: 240000 },
  async (t) => {
    // Its certificate comes from a throw-away authority of the test's own, which this machine does not trust.
    const server = await e2e.startDemoServer({ port: 0, https: true, prepareMedia: false });
    t.after(() => server.close());
    const saved = server.httpsUrl;
    // A later start with that server saved: the selection page checks it at once.
    const session = await e2e.startSession({
      server,
      webClientUrl: 'bundled',
      settings: { main: { userWebClient: saved } },
      pageUrl: SELECTION_PAGE,
    });
    t.after(() => session.stop());
    const certificateMessage =
      /^The server's certificate is not trusted \(SSL handshake failed: .+\)\. .*--ignore-certificate-errors/;
    await session.diagnose(async () => {
      assert.match(await waitForFailureShown(session, 30000), certificateMessage);
      await session.waitForLog(
        /checkServerConnectivity: The server's certificate is not trusted \(SSL handshake failed: .*--ignore-certificate-errors/
      );
      assert.ok(!session.readLog().some((l) => /unable to connect/.test(l)));

      // Typed again: the same.
      await session.key('Escape');
      await typeAndConnect(session, saved);
      assert.match(await waitForFailureShown(session, 30000), certificateMessage);
      await session.key('Escape');

      // Not an http(s) address, or none at all: a message of its own, and nothing is asked of any server.
      for (const [text, expected] of [
        ['ftp://127.0.0.1:21', 'Only http:// and https:// server addresses can be used, not ftp:.'],
        ['http://:::: no address', 'This is not a server address.'],
      ]) {
        server.clearRequests();
        await typeAndConnect(session, text);
        await session.waitForExpression(
          `${shown('error')} && document.getElementById("error").textContent.startsWith(${JSON.stringify(expected)})`
        );
        await e2e.sleep(500);
        assert.equal(server.requests.length, 0, text);
      }

      // What the message says works: started with the option, the saved server connects.
      session.args.push('--ignore-certificate-errors');
      await session.restartProgram(`${saved}/web/index.html`);
      await session.waitForExpression('window.demoClient && window.demoClient.ready');
    });
  }
);
