'use strict';
// Only the configured server's pages and the program's own get the native shell and the web channel: a
// hostile test server of our own offers links, a form, a location change, a redirect and an iframe to
// another origin, and an https page with an http script.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const e2e = require('./lib');
const { startHostileServers, externalAddress } = require('./lib/hostile-server');

const NATIVE =
  '[typeof qt !== "undefined" && !!qt.webChannelTransport, typeof window.NativeShell, typeof window.kezInfo]';

async function setUp(t, { page, settings } = {}) {
  const hostile = await startHostileServers();
  t.after(() => hostile.close());
  // Stands in for the user's browser: Qt hands it the addresses it is asked to open.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zephyrion-browser-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const opened = path.join(dir, 'opened.txt');
  const browser = path.join(dir, 'browser.sh');
  fs.writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`, { mode: 0o755 });
  const webClientUrl = page ? page(hostile) : `${hostile.a}/index.html`;
  const session = await e2e.startSession({ server: hostile, webClientUrl, settings, env: { BROWSER: browser } });
  t.after(() => session.stop());
  const openedInBrowser = () =>
    fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : [];
  return { hostile, session, webClientUrl, openedInBrowser };
}

test(
  'another origin gets neither script nor channel, whatever way the page goes there',
  { skip: e2e.skipUnlessProgram(), timeout: 180000 },
  async (t) => {
    const { hostile, session, webClientUrl, openedInBrowser } = await setUp(t);
    await session.diagnose(async () => {
      assert.deepEqual(await session.evaluate(NATIVE), [true, 'object', 'object'], 'the configured server has them');

      // A frame of the other origin inside the server's page: none of the three.
      await e2e.waitFor(() => hostile.reportsVia('frame').length > 0, { what: "the frame's report" });
      assert.deepEqual(hostile.reportsVia('frame')[0], {
        via: 'frame',
        transport: 'false',
        shell: 'false',
        info: 'false',
      });

      const attempts = [
        ['link', 'document.getElementById("link").click()'],
        ['location', `location.href = ${JSON.stringify(`${hostile.b}/top.html?location`)}`],
        ['replace', `location.replace(${JSON.stringify(`${hostile.b}/top.html?replace`)})`],
        ['form=1', 'document.getElementById("form").submit()'],
        ['redirect', `location.href = ${JSON.stringify(`${hostile.a}/redirect`)}`],
      ];
      for (const [via, action] of attempts) {
        await session.evaluate(`setTimeout(() => { ${action}; }, 0); true`);
        const target = `${hostile.b}/top.html?${via}`;
        await e2e.waitFor(() => openedInBrowser().includes(target), { what: `${target} opened in the browser` });
        await e2e.sleep(500);
        assert.equal(await session.evaluate('location.href'), webClientUrl, `${via}: the view stayed on the server`);
        assert.deepEqual(hostile.reportsVia(via), [], `${via}: a page of the other origin ran in the view`);
        assert.equal(hostile.requestsTo('/top.html').length, 0, `${via}: the view asked the other origin for the page`);
      }
      const pages = (await session.targets()).filter((x) => x.type === 'page').map((x) => x.url);
      assert.ok(
        pages.every((u) => u.startsWith(hostile.a)),
        `only the server's pages: ${pages}`
      );
      assert.ok(!session.readLog().some((l) => l.includes('WebEngineLoadRequest failure')), 'an error page showed');

      // The server's own pages keep everything.
      await session.evaluate('document.getElementById("same").click(); true');
      await session.attachPage(`${hostile.a}/second.html`);
      assert.deepEqual(await session.evaluate(NATIVE), [true, 'object', 'object']);
      const objects = await session.evaluate('window.apiPromise.then((o) => Object.keys(o).sort())');
      assert.ok(objects.includes('system') && objects.includes('settings'), `channel objects: ${objects}`);
    });
  }
);

test(
  'an https server page runs no http script; http images are not blocked',
  {
    skip:
      e2e.skipUnlessProgram() ||
      (!externalAddress() &&
        'this machine has no address besides loopback, ' + 'and loopback http is never insecure content'),
    timeout: 120000,
  },
  async (t) => {
    // The https twin of the server is the configured one; its certificate is accepted by setting.
    const { hostile: servers, session } = await setUp(t, {
      page: (h) => `${h.aTls}/mixed.html`,
      settings: { main: { ignoreSSLErrors: true } },
    });
    await session.diagnose(async () => {
      await session.waitForExpression('document.getElementById("pixel").complete');
      await e2e.sleep(1000);
      assert.equal(await session.evaluate('typeof window.insecureRan'), 'undefined', 'the http script ran');
      assert.deepEqual(servers.reportsVia('insecure'), []);
      assert.equal(servers.requestsTo('/insecure.js').length, 0, 'the http script was fetched');
      // The engine's own account: the script is blocked; the image, passive content, is requested (the
      // engine upgrades such requests to https by itself, with or without this setting).
      const log = session.readLog().filter((l) => l.includes('Mixed Content'));
      assert.ok(
        log.some((l) => /insecure script '[^']*insecure\.js'\. This request has been blocked/.test(l)),
        log.join('\n')
      );
      assert.ok(
        log.some((l) => /insecure element '[^']*pixel\.png'\. This request was automatically upgraded/.test(l)),
        log.join('\n')
      );
      assert.ok(!log.some((l) => /pixel\.png'\. This request has been blocked/.test(l)), 'the image was blocked');
      assert.deepEqual(await session.evaluate(NATIVE), [true, 'object', 'object']);
    });
  }
);
