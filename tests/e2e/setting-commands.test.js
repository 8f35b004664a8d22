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
  return session.evaluate(
    `${API}.then((api) => new Promise((r) => api.input.executeActions(${JSON.stringify(actions)}, r)))`
  );
}

test(
  'set_setting and cycle_setting from the page change the settings file and announce the change',
  { skip, timeout: 120000 },
  async (t) => {
    const session = await e2e.startSession();
    t.after(() => session.stop());
    await session.attachPage(session.webClientUrl);
    await session.diagnose(async () => {
      await session.evaluate(`${API}.then((api) => { window.__announced = [];
        api.system.settingsMessage.connect((setting, value) => window.__announced.push([setting, value]));
        return true; })`);

      await executeActions(session, ['host:set_setting main.alwaysOnTop true', 'host:cycle_setting video.aspect']);
      await e2e.waitFor(
        () => {
          const s = session.readSettings().sections;
          return s.main.alwaysOnTop === true && s.video.aspect === 'zoom';
        },
        { what: 'the settings file with both changes' }
      );
      await session.waitForExpression('window.__announced.length === 2');
      assert.deepEqual(await session.evaluate('window.__announced'), [
        ['alwaysOnTop', 'true'],
        ['aspect', 'Zoom'],
      ]);

      // A value without a space before it is refused: the call has returned once its callback came back,
      // and by then the file is byte for byte as it was and the critical line is in the log.
      const before = fs.readFileSync(session.settingsFile);
      const mark = session.readLog().length;
      await executeActions(session, ['host:set_setting main.alwaysOnTop']);
      assert.ok(fs.readFileSync(session.settingsFile).equals(before));
      await session.waitForLog(/\[critical\] .* - No value provided to settings set command\.$/);
      const refusals = session
        .readLog()
        .slice(mark)
        .filter((l) => /No value provided to settings set command/.test(l));
      assert.equal(refusals.length, 1);
      assert.equal(await session.evaluate('window.__announced.length'), 2);
    });
  }
);

test(
  'the page cannot reach the protected settings, and its console cannot forge log lines',
  { skip, timeout: 120000 },
  async (t) => {
    const session = await e2e.startSession();
    t.after(() => session.stop());
    await session.attachPage(session.webClientUrl);
    await session.diagnose(async () => {
      const before = fs.readFileSync(session.settingsFile);
      const mark = session.readLog().length;
      const call = (method, ...args) =>
        session.evaluate(`${API}.then((api) => new Promise((r) =>
        api.settings.${method}(${args.map((a) => JSON.stringify(a)).join(', ')}, r)))`);
      await call('setValue', 'path', 'startupurl_desktop', 'http://other.example/');
      await call('setValue', 'main', 'ignoreSSLErrors', true);
      await call('setValue', 'main', 'layout', 42);
      await call('setValues', { key: 'main', value: { ignoreSSLErrors: true } });
      assert.ok(fs.readFileSync(session.settingsFile).equals(before));
      await e2e.waitFor(
        () =>
          session
            .readLog()
            .slice(mark)
            .filter((l) => /\[warning\] .* - Refused a setting from the page: /.test(l)).length === 4,
        { what: 'four refusals' }
      );

      // A console message with a line break stays one line of the log.
      await session.evaluate('console.log("first\\n2026-12-26 09:00:00.000 [critical]  @ 0 - forged"), true');
      const line = await session.waitForLog(/JS: .*first\\n2026-12-26 09:00:00\.000 \[critical\]/);
      assert.ok(line);
      assert.ok(!session.readLog().some((l) => l.startsWith('2026-12-26 09:00:00.000 [critical]')));
    });
  }
);

test(
  "setting commands from the page keep the page's limits, and a refused value leaves the page's copy true",
  { skip, timeout: 120000 },
  async (t) => {
    const session = await e2e.startSession();
    t.after(() => session.stop());
    await session.attachPage(session.webClientUrl);
    await session.diagnose(async () => {
      const before = fs.readFileSync(session.settingsFile);
      const mark = session.readLog().length;
      const output = () => fs.readFileSync(session.outputFile, 'utf8');
      const outputMark = output().length;
      await executeActions(session, [
        'host:set_setting main.fullscreen "x"',
        'host:set_setting main.undescribedKey {"nested":[1]}',
        `host:set_setting other.other_conf "${'y'.repeat(4 * 1024 * 1024)}"`,
        'host:set_setting main.fullscreen "a\u001b[2J\nval: \'forged\'"',
      ]);
      assert.ok(fs.readFileSync(session.settingsFile).equals(before), 'the settings file is unchanged');
      await e2e.waitFor(
        () =>
          session
            .readLog()
            .slice(mark)
            .filter((l) => /\[warning\] .* - Refused a setting from the page: /.test(l)).length === 4,
        { what: 'four refusals' }
      );

      // Each value text is one bounded line on standard output.
      await e2e.waitFor(
        () =>
          output()
            .slice(outputMark)
            .split('\n')
            .filter((l) => l.startsWith('val: ')).length >= 4,
        { what: 'four value lines' }
      );
      const lines = output().slice(outputMark).split('\n');
      const printed = lines.filter((l) => l.startsWith('val: '));
      assert.equal(printed.length, 4, printed.map((l) => l.slice(0, 80)).join('\n'));
      assert.ok(
        printed.every((l) => l.length < 4200),
        'bounded'
      );
      assert.ok(!lines.some((l) => l.startsWith("val: 'forged'")), 'no line forged');
      assert.ok(!output().includes('\u001b[2J'), 'no terminal control');

      // The page's own setter: the refusal comes back, and the copy reads the stored value again.
      await session.evaluate(
        'window.initCompleted.then(() => { kezInfo.settings.main.forceFSScreen = true; return true; })'
      );
      await session.waitForExpression('kezInfo.settings.main.forceFSScreen === ""');
      assert.equal(session.readSettings().sections.main.forceFSScreen, '');
    });
  }
);
