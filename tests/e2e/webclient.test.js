'use strict';
// The whole chain once: Xvfb, the demo server, the real program loading the demo web client,
// an evaluation in its page, and a clean stop of everything that was started.
const test = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const fs = require('node:fs');
const e2e = require('./lib');

function refused(url) {
  return new Promise((resolve) => {
    const u = new URL(url);
    const s = net.connect(Number(u.port), u.hostname);
    s.once('connect', () => {
      s.destroy();
      resolve(false);
    });
    s.once('error', () => resolve(true));
  });
}

test(
  'the program loads the demo web client, answers in its page and stops cleanly',
  { skip: e2e.skipUnlessProgram(), timeout: 120000 },
  async (t) => {
    const session = await e2e.startSession();
    t.after(() => session.stop());
    await session.diagnose(async () => {
      assert.equal(await session.evaluate('location.href'), session.webClientUrl);
      assert.equal(await session.evaluate('document.title'), 'Zephyrion Demo');
      assert.equal(await session.evaluate('window.demoClient.ready'), true);
      const state = await session.clientState();
      assert.deepEqual(state.errors, []);
      assert.equal(await session.evaluate('document.querySelectorAll("#library .card").length'), 4);
      assert.ok(session.server.requestsTo('/web/index.html').length >= 1, 'the page came from the demo server');
      assert.ok(session.server.requestsTo('/Items').length >= 1, 'the page read the library');
    });

    const { pid } = session.program;
    const xvfbSocket = session.xvfb.socketPath;
    const serverUrl = session.server.url;
    const dir = session.dir;
    const result = await session.stop();
    assert.deepEqual(result.errors, []);
    assert.equal(e2e.groupAlive(pid), false, 'no process of the program is left');
    assert.equal(fs.existsSync(xvfbSocket), false, 'the X server is gone');
    assert.equal(await refused(serverUrl), true, 'the demo server is closed');
    assert.equal(fs.existsSync(dir), false, 'the temporary folder is removed');
  }
);
