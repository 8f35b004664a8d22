'use strict';
// The setting commands as the page reaches them: host actions through the input object change the
// settings file and are announced on the system object's settingsMessage; a refused one changes nothing.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const e2e = require('./lib');

const skip = e2e.skipUnlessProgram();

const API = `(window.__hostApi || (window.__hostApi = window.api ? Promise.resolve(window.api) :
  new Promise((resolve) => new QWebChannel(qt.webChannelTransport, (ch) => resolve(ch.objects)))))`;

function executeActions(session, actions) {
  return session.evaluate(`${API}.then((api) => new Promise((r) => api.input.executeActions(${JSON.stringify(actions)}, r)))`);
}

test('set_setting and cycle_setting from the page change the settings file and announce the change',
  { skip, timeout: 120000 }, async (t) => {
    const session = await e2e.startSession();
    t.after(() => session.stop());
    await session.waitForExpression(`location.href === ${JSON.stringify(session.webClientUrl)} &&
      document.readyState === "complete"`, { timeoutMs: 30000 });
    try {
      await session.evaluate(`${API}.then((api) => { window.__announced = [];
        api.system.settingsMessage.connect((setting, value) => window.__announced.push([setting, value]));
        return true; })`);

      await executeActions(session, ['host:set_setting main.alwaysOnTop true', 'host:cycle_setting video.aspect']);
      await e2e.waitFor(() => {
        const s = session.readSettings().sections;
        return s.main.alwaysOnTop === true && s.video.aspect === 'zoom';
      }, { what: 'the settings file with both changes' });
      await session.waitForExpression('window.__announced.length === 2');
      assert.deepEqual(await session.evaluate('window.__announced'), [['alwaysOnTop', 'true'], ['aspect', 'Zoom']]);

      // A value without a space before it is refused: the call has returned once its callback came back,
      // and by then the file is byte for byte as it was and the critical line is in the log.
      const before = fs.readFileSync(session.settingsFile);
      const mark = session.readLog().length;
      await executeActions(session, ['host:set_setting main.alwaysOnTop']);
      assert.ok(fs.readFileSync(session.settingsFile).equals(before));
      await session.waitForLog(/\[critical\] .* - No value provided to settings set command\.$/);
      const refusals = session.readLog().slice(mark).filter((l) => /No value provided to settings set command/.test(l));
      assert.equal(refusals.length, 1);
      assert.equal(await session.evaluate('window.__announced.length'), 2);
    } catch (err) {
      err.message += `\n${session.diagnostics()}`;
      throw err;
    }
  });
