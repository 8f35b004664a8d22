'use strict';
// The client-settings dialog in the real view against the demo web client: where it sits, that it holds the page
// behind it, and how real keys (xdotool) work it in desktop and TV mode.
const test = require('node:test');
const assert = require('node:assert/strict');
const e2e = require('./lib');

const skip = e2e.skipUnlessProgram();
const HELLO = /Web-client \(kezInputPlugin\) fully inited\./;
const TV = { layout: 'tv', settings: { main: { webMode: 'tv', layout: 'tv' } } };
// A setting whose change nothing on screen follows: its row's label and its key in section video.
const CHECKBOX_LABEL = 'Force Transcode HEVC';
const CHECKBOX_KEY = 'force_transcode_hevc';

async function withSession(t, options) {
  const session = await e2e.startSession(options);
  t.after(() => session.stop());
  return session;
}

const isOpen = '!!document.querySelector(".dialogContainer .formDialog")';

async function openDialog(session) {
  await session.evaluate('window.NativeShell.openClientSettings(), true');
  await session.waitForExpression(isOpen);
}

function waitClosed(session) {
  return session.waitForExpression(`!(${isOpen})`, { timeoutMs: 10000 });
}

// The focused element when it is a control of the dialog: its kind and the text of its row.
const FOCUSED = `(() => {
  const a = document.activeElement;
  const dialog = document.querySelector('.formDialog');
  if (!dialog || !a || !dialog.contains(a)) return null;
  const row = a.closest('label.inputContainer');
  return { tag: a.tagName, type: a.type || null, checked: a.checked === true, old: a.__e2eOld === true,
    row: (row || a).textContent.trim() };
})()`;

function focused(session) {
  return session.evaluate(FOCUSED);
}

// Focuses the checkbox whose row starts with label and marks it, so that a rebuilt one can be told apart.
function focusCheckbox(session, label) {
  return session.evaluate(`(() => {
    const row = [...document.querySelectorAll('.formDialog label.inputContainer')]
      .find((r) => r.textContent.trim().startsWith(${JSON.stringify(label)}));
    const box = row.querySelector('input[type=checkbox]');
    box.__e2eOld = true;
    box.focus();
    return document.activeElement === box;
  })()`);
}

function commandsOf(session, source) {
  return session.clientState().then((s) => s.commands.filter((c) => c.source === source).map((c) => c.command));
}

async function settingWritten(session, expected) {
  await e2e.waitFor(() => session.readSettings().sections?.video?.[CHECKBOX_KEY] === expected, {
    what: `video.${CHECKBOX_KEY} = ${expected} in the settings file`,
    timeoutMs: 10000,
  });
}

// The focus is back on a fresh checkbox of the same row, in the state the key gave it.
async function focusKept(session, label, checked) {
  const state = await e2e.waitFor(
    async () => {
      const f = await focused(session);
      return f && !f.old && f.checked === checked ? f : null;
    },
    { what: `the rebuilt "${label}" checkbox focused and ${checked ? 'checked' : 'clear'}`, timeoutMs: 10000 }
  );
  assert.equal(state.type, 'checkbox');
  assert.ok(state.row.startsWith(label), state.row);
}

test(
  'client settings in desktop mode: over the page, centred, closed by Escape',
  { skip, timeout: 240000 },
  async (t) => {
    const session = await withSession(t, {});
    await session.diagnose(async () => {
      await session.evaluate('window.demoClient.ready');

      await t.test('a real click opens it over the whole window, centred and scrolling inside', async () => {
        const button = await session.evaluate(`(() => { const r = document.querySelector('#btnClientSettings')
        .getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2),
        page: document.documentElement.scrollHeight }; })()`);
        await session.click(button.x, button.y);
        await session.waitForExpression(isOpen);
        const g = await session.evaluate(`(() => {
        const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
        const backdrop = document.querySelector('.dialogContainer');
        const dialog = backdrop.querySelector('.formDialog');
        const content = dialog.querySelector('.formDialogContent');
        const close = dialog.querySelector('.formDialogFooter button');
        const help = dialog.querySelector('.help_outline');
        const style = getComputedStyle(close);
        // The viewport: the window less the page's own scroll bar.
        const view = document.documentElement;
        return { window: [view.clientWidth, view.clientHeight], page: view.scrollHeight,
          backdrop: box(backdrop), position: getComputedStyle(backdrop).position, dialog: box(dialog),
          content: [content.scrollHeight, content.clientHeight], close: box(close),
          colours: [style.color, style.backgroundColor], help: box(help),
          helpMark: getComputedStyle(help, '::before').content };
      })()`);
        const [width, height] = g.window;
        assert.equal(g.position, 'fixed');
        assert.deepEqual(g.backdrop, [0, 0, width, height], 'the backdrop covers the window');
        assert.equal(g.page, button.page, 'the page did not grow');
        const [left, top, w, h] = g.dialog;
        assert.ok(w > 200 && w <= width && h > 200 && h <= height, `dialog ${w}x${h} inside ${width}x${height}`);
        assert.ok(Math.abs(left + w / 2 - width / 2) <= 2, `centred across (left ${left}, width ${w})`);
        assert.ok(Math.abs(top + h / 2 - height / 2) <= 2, `centred down (top ${top}, height ${h})`);
        assert.ok(g.content[0] > g.content[1], `the sections scroll inside the dialog (${g.content})`);
        assert.ok(g.close[1] + g.close[3] <= top + h, 'Close is inside the dialog');
        assert.ok(contrast(...g.colours) >= 4.5, `Close readable: ${g.colours.join(' on ')}`);
        assert.ok(g.help[2] >= 10 && g.help[3] >= 10, `help mark ${g.help[2]}x${g.help[3]}`);
        assert.notEqual(g.helpMark, 'none', 'the help mark draws something');
      });

      await t.test('the page behind takes no clicks; a click beside the dialog closes it', async () => {
        if (!(await session.evaluate(isOpen))) await openDialog(session);
        await session.evaluate(`window.__appClicks = 0;
        document.querySelector('#app').addEventListener('click', () => window.__appClicks++); true`);
        // A card of the library that lies beside the dialog.
        const spot = await session.evaluate(`(() => {
        const d = document.querySelector('.formDialog').getBoundingClientRect();
        for (const c of document.querySelectorAll('.card')) {
          const r = c.getBoundingClientRect();
          const x = r.left + r.width / 2, y = r.top + r.height / 2;
          if (r.width && (x < d.left - 5 || x > d.right + 5) && y > 0 && y < innerHeight)
            return { x: Math.round(x), y: Math.round(y), id: c.dataset.id };
        }
        return null;
      })()`);
        assert.ok(spot, 'a card beside the dialog');
        await session.click(spot.x, spot.y);
        await waitClosed(session);
        await e2e.sleep(500);
        assert.equal(await session.evaluate('window.__appClicks'), 0);
        assert.equal((await session.clientState()).nowPlaying.state, 'None', `${spot.id} was not played`);
      });

      await t.test('Escape closes it, and the web client does not go back', async () => {
        await openDialog(session);
        const before = await commandsOf(session, 'keyboard');
        await session.key('Escape');
        await waitClosed(session);
        await e2e.sleep(300);
        assert.deepEqual((await commandsOf(session, 'keyboard')).slice(before.length), []);
      });

      await t.test('a changed control keeps the focus after its section is rebuilt', async () => {
        await openDialog(session);
        assert.ok(await focusCheckbox(session, CHECKBOX_LABEL));
        await session.key('space');
        await settingWritten(session, true);
        await focusKept(session, CHECKBOX_LABEL, true);
        // The keys go on working on it.
        await session.key('space');
        await settingWritten(session, false);
        await focusKept(session, CHECKBOX_LABEL, false);
        await session.key('Escape');
        await waitClosed(session);
      });
    });
  }
);

test('client settings in TV mode: the remote keys work inside the dialog', { skip, timeout: 240000 }, async (t) => {
  const session = await withSession(t, TV);
  await session.diagnose(async () => {
    await session.waitForLog(HELLO);
    await session.evaluate('window.demoClient.ready');
    await openDialog(session);
    assert.ok(await focusCheckbox(session, CHECKBOX_LABEL));
    const before = await commandsOf(session, 'inputManager');

    await session.key('Down');
    const below = await e2e.waitFor(
      async () => {
        const f = await focused(session);
        return f && !f.row.startsWith(CHECKBOX_LABEL) ? f : null;
      },
      { what: 'the focus on the next control of the dialog', timeoutMs: 10000 }
    );
    await session.key('Up');
    await e2e.waitFor(async () => ((await focused(session)) || { row: '' }).row.startsWith(CHECKBOX_LABEL), {
      what: `the focus back on "${CHECKBOX_LABEL}" (it was on "${below.row}")`,
      timeoutMs: 10000,
    });

    // Return toggles the focused checkbox; the focus stays on it after the rebuild.
    await session.key('Return');
    await settingWritten(session, true);
    await focusKept(session, CHECKBOX_LABEL, true);

    // Esc (the remote's back) closes the dialog.
    await session.key('Escape');
    await waitClosed(session);
    await e2e.sleep(300);
    assert.deepEqual(
      (await commandsOf(session, 'inputManager')).slice(before.length),
      [],
      'no key went to the web client while the dialog was open'
    );
    // Closed, the arrows are the web client's again.
    await session.key('Down');
    await e2e.waitFor(async () => (await commandsOf(session, 'inputManager')).slice(before.length).includes('down'), {
      what: 'the web client getting "down" after the dialog closed',
      timeoutMs: 10000,
    });
  });
});

// WCAG contrast ratio of two CSS rgb()/rgba() colours (the background taken as opaque).
function contrast(foreground, background) {
  const luminance = (css) => {
    const [r, g, b] = css
      .match(/[\d.]+/g)
      .slice(0, 3)
      .map((v) => {
        const c = Number(v) / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [a, b] = [luminance(foreground), luminance(background)].sort((x, y) => y - x);
  return (a + 0.05) / (b + 0.05);
}
