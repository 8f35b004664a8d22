'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, defaultInfo, settle, plain } = require('./helpers/page');
const { eventHub, inputClient } = require('./helpers/inputclient');

function dialogInfo({ userWebClient = '' } = {}) {
    const info = defaultInfo();
    info.sections = [
        { key: 'video', order: 2 },
        { key: 'other', order: 9 },
        { key: 'main', order: 0 }
    ];
    info.settings.main.userWebClient = userWebClient;
    info.settings.main.alwaysOnTop = false;
    info.settings.video.cache = 75;
    info.settings.other = { other_conf: 'hwdec=no' };
    info.settingsDescriptions = {
        main: [
            { key: 'fullscreen', displayName: 'Fullscreen', help: 'Start in full screen.' },
            { key: 'alwaysOnTop', displayName: '', help: '' }
        ],
        video: [
            {
                key: 'aspect',
                displayName: 'Aspect Ratio',
                help: '',
                options: [
                    { value: 'normal', title: 'video.aspect.normal' },
                    { value: 'zoom', title: 'video.aspect.zoom' },
                    { value: 'stretch', title: 'video.Stretch' },
                    { value: 'noscaling', title: 'No Scale' }
                ]
            },
            {
                key: 'cache',
                displayName: 'Cache Size',
                help: 'Memory for the cache.',
                options: [
                    { value: 10, title: 'Tiny (10 MB)' },
                    { value: 75, title: 'Default (75 MB)' },
                    { value: 150, title: 'Large (150 MB)' }
                ]
            }
        ],
        other: [
            {
                key: 'other_conf',
                displayName: 'Manual MPV Configuration',
                help: 'mpv.conf lines',
                inputType: 'textarea'
            }
        ]
    };
    return info;
}

async function openDialog(options = {}) {
    const page = openPage({ info: dialogInfo(options) });
    if (options.nativeUserWebClient !== undefined) {
        page.channel.answer('settings', 'value', () => options.nativeUserWebClient);
    }
    page.window.NativeShell.openClientSettings();
    await page.ready();
    const doc = page.window.document;
    const dialog = doc.querySelector('.dialogContainer');
    assert.ok(dialog, 'dialog shown');
    const fieldsets = () => [...doc.querySelectorAll('.formDialogContent fieldset')];
    const fieldsetOf = (name) => fieldsets().find((f) => f.querySelector('legend h2').textContent === name);
    return { page, doc, dialog, fieldsets, fieldsetOf };
}

function change(window, element) {
    element.dispatchEvent(new window.Event('change', { bubbles: true }));
}

function keyDown(window, target, key) {
    const event = new window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    return event;
}

// The focused control's row label (its first text), or null when the focus is outside the dialog.
function focusedRow(doc) {
    const active = doc.activeElement;
    const dialog = doc.querySelector('.formDialog');
    if (!dialog || !dialog.contains(active)) {
        return null;
    }
    const row = active.closest('label.inputContainer');
    return row ? row.textContent : active.textContent;
}

test('client-settings dialog', async (t) => {
    await t.test('frame, sections in order and headings', async () => {
        const { page, doc, dialog, fieldsets, fieldsetOf } = await openDialog();
        assert.equal(dialog.parentNode, doc.body);
        assert.equal(dialog.style.backgroundColor, 'rgba(0, 0, 0, 0.5)');
        const box = dialog.firstElementChild;
        assert.equal(box.className, 'focuscontainer dialog dialog-fixedSize dialog-small formDialog opened');
        assert.equal(box.querySelector('.formDialogHeader .formDialogHeaderTitle').textContent, 'Client Settings');
        assert.equal(box.querySelector('.formDialogContent').className, 'formDialogContent smoothScrollY');
        assert.ok(doc.head.querySelector('style').textContent.includes('.tooltip-text'));

        assert.deepEqual(
            fieldsets().map((f) => f.querySelector('legend h2').textContent),
            ['main', 'video', 'other']
        );
        assert.deepEqual(plain(page.window.kezInfo.sections.map((s) => s.key)), ['main', 'video', 'other']);
        for (const f of fieldsets()) {
            assert.equal(f.className, 'editItemMetadataForm editMetadataForm dialog-content-centered');
            assert.equal(f.querySelector('legend h2').style.textTransform, 'capitalize');
        }
        assert.equal(
            fieldsetOf('other').querySelector('legend h3').textContent,
            'Use this section to input custom MPV configuration. These will override the above settings.'
        );
        assert.equal(fieldsetOf('video').querySelector('legend h3'), null);
        // No saved server: no such section.
        assert.equal(fieldsetOf('Saved Server'), undefined);
        page.close();
    });

    await t.test('a select per description with options, writing typed values', async () => {
        const { page, fieldsetOf } = await openDialog();
        const video = fieldsetOf('video');
        const [aspect, cache] = video.querySelectorAll('select');
        assert.equal(aspect.className, 'quon-select-withcolor quon-select');
        assert.deepEqual(
            [...aspect.options].map((o) => o.textContent),
            ['normal', 'zoom', 'Stretch', 'No Scale']
        );
        assert.equal(aspect.value, 'normal');
        const labels = [...video.querySelectorAll('label.inputContainer')];
        assert.equal(labels[0].querySelector('.inputLabel').textContent, 'Aspect Ratio: ');
        assert.equal(labels[0].querySelector('.help_outline'), null, 'no help, no icon');
        assert.equal(labels[1].querySelector('.inputLabel').textContent, 'Cache Size: ');
        assert.equal(labels[1].querySelector('.tooltip .material-icons.help_outline').style.fontSize, '18px');
        assert.equal(labels[1].querySelector('.tooltip-text').textContent, 'Memory for the cache.');
        // The label and its icon come before the select.
        assert.deepEqual(
            [...labels[1].children].map((c) => c.tagName),
            ['LABEL', 'SPAN', 'SELECT']
        );

        // The stored 75 matches the choice 75 by value.
        assert.equal(cache.selectedIndex, 1);
        cache.selectedIndex = 2;
        change(page.window, cache);
        aspect.selectedIndex = 1;
        change(page.window, aspect);
        assert.deepEqual(page.channel.argsOf('settings', 'setValue'), [
            ['video', 'cache', 150],
            ['video', 'aspect', 'zoom']
        ]);
        assert.equal(page.window.kezInfo.settings.video.cache, 150);
        page.close();
    });

    await t.test('loose matching selects a choice whose type differs from the stored value', async () => {
        const info = dialogInfo();
        info.settings.video.cache = '150';
        const page = openPage({ info });
        page.window.NativeShell.openClientSettings();
        await page.ready();
        const cache = page.window.document.querySelectorAll('fieldset select')[1];
        assert.equal(cache.selectedIndex, 2);
        page.close();
    });

    await t.test('a text area for textarea descriptions, a checkbox otherwise', async () => {
        const { page, fieldsetOf } = await openDialog();
        const area = fieldsetOf('other').querySelector('textarea');
        assert.equal(area.className, 'quon-select-withcolor quon-select');
        assert.equal(area.rows, 5);
        assert.equal(area.style.resize, 'none');
        assert.equal(area.value, 'hwdec=no');
        assert.equal(fieldsetOf('other').querySelector('.inputLabel').textContent, 'Manual MPV Configuration: ');
        area.value = 'hwdec=auto\nvo=gpu';
        change(page.window, area);

        const main = fieldsetOf('main');
        const containers = [...main.querySelectorAll('label.inputContainer')];
        const boxes = containers.map((c) => c.querySelector('input[type=checkbox]'));
        assert.equal(boxes.length, 2);
        assert.equal(boxes[0].checked, false);
        assert.equal(containers[0].firstChild, boxes[0]);
        assert.equal(containers[0].childNodes[1].textContent, ' Fullscreen');
        assert.ok(containers[0].querySelector('.tooltip'));
        // Without a display name the key is shown.
        assert.equal(containers[1].childNodes[1].textContent, ' alwaysOnTop');
        assert.equal(containers[1].querySelector('.tooltip'), null);
        assert.equal(main.querySelector('select'), null);

        boxes[0].checked = true;
        change(page.window, boxes[0]);
        assert.deepEqual(page.channel.argsOf('settings', 'setValue'), [
            ['other', 'other_conf', 'hwdec=auto\nvo=gpu'],
            ['main', 'fullscreen', true]
        ]);
        page.close();
    });

    // A text setting without choices gets a text field: a checkbox would offer only values the native
    // side refuses for it.
    await t.test('a text field for a text value without choices, writing the text', async () => {
        const info = dialogInfo();
        info.settings.main.forceFSScreen = 'HDMI-1';
        info.settingsDescriptions.main.push({
            key: 'forceFSScreen',
            displayName: 'Force Full Screen Display',
            help: 'The display to use.'
        });
        const page = openPage({ info });
        page.window.NativeShell.openClientSettings();
        await page.ready();
        const main = [...page.window.document.querySelectorAll('.formDialogContent fieldset')].find(
            (f) => f.querySelector('legend h2').textContent === 'main'
        );
        const containers = [...main.querySelectorAll('label.inputContainer')];
        assert.equal(containers.length, 3);
        assert.equal(main.querySelectorAll('input[type=checkbox]').length, 2);
        const field = containers[2].querySelector('input');
        assert.equal(field.type, 'text');
        assert.equal(field.value, 'HDMI-1');
        assert.equal(containers[2].querySelector('.inputLabel').textContent, 'Force Full Screen Display: ');
        assert.ok(containers[2].querySelector('.tooltip'));
        field.value = 'DP-2';
        change(page.window, field);
        assert.deepEqual(page.channel.argsOf('settings', 'setValue'), [['main', 'forceFSScreen', 'DP-2']]);
        page.close();
    });

    await t.test('native changes rebuild the section they name while the dialog is open', async () => {
        const { page, fieldsetOf } = await openDialog();
        const update = page.channel.signal('settings', 'sectionValueUpdate');
        update.emit('video', { aspect: 'zoom' });
        assert.equal(fieldsetOf('video').querySelector('select').value, 'zoom');
        page.channel.signal('settings', 'groupUpdate').emit('main', {
            key: 'main',
            settings: [
                {
                    key: 'layout',
                    displayName: 'Layout',
                    help: '',
                    options: [
                        { value: 'desktop', title: 'desktop' },
                        { value: 'tv', title: 'tv' }
                    ]
                }
            ]
        });
        const main = fieldsetOf('main');
        assert.equal(main.querySelectorAll('label.inputContainer').length, 1);
        assert.equal(main.querySelector('select').value, 'desktop');
        assert.equal(main.querySelector('legend h2').textContent, 'main');
        page.close();
    });

    await t.test('Close and a backdrop click remove the dialog and its update callbacks', async () => {
        const { page, doc, dialog } = await openDialog();
        const info = page.window.kezInfo;
        assert.equal(info.settingsUpdate.length, 2);
        assert.equal(info.settingsDescriptionsUpdate.length, 1);
        // A click inside the dialog does not close it.
        doc.querySelector('.formDialogContent').click();
        assert.ok(dialog.isConnected);
        const close = doc.querySelector('.formDialogFooter button');
        assert.equal(close.textContent, 'Close');
        assert.equal(close.className, 'raised button-cancel block btnCancel formDialogFooterItem quon-button');
        close.click();
        assert.equal(doc.querySelector('.dialogContainer'), null);
        assert.equal(info.settingsUpdate.length, 1);
        assert.equal(info.settingsDescriptionsUpdate.length, 0);

        page.window.NativeShell.openClientSettings();
        await settle();
        doc.querySelector('.dialogContainer').click();
        assert.equal(doc.querySelector('.dialogContainer'), null);
        assert.equal(info.settingsUpdate.length, 1);
        page.close();
    });

    await t.test('a saved server can be reset', async () => {
        const { page, fieldsetOf } = await openDialog({ userWebClient: 'http://media.local:8096/web/' });
        const saved = fieldsetOf('Saved Server');
        assert.ok(saved);
        assert.equal(
            saved.querySelector('legend h3').textContent,
            'The server you first connected to is your saved server. ' +
                'It provides the web client for Marlowen in the absence of a bundled one. ' +
                'You can use this option to change it to another one. This does NOT log you off.'
        );
        const button = saved.querySelector('button');
        assert.equal(button.textContent, 'Reset Saved Server');
        assert.equal(button.className, 'raised button-cancel block btnCancel quon-button');
        button.click();
        assert.deepEqual(page.channel.argsOf('settings', 'setValue'), [['main', 'userWebClient', '']]);
        assert.equal(JSON.parse(page.session('settings')).main.userWebClient, '');
        // jsdom does not navigate; it reports the attempt.
        assert.ok(page.jsdomErrors.some((e) => /navigation/.test(e.message)));
        page.close();
    });

    await t.test('the saved server is offered from the native value, newer than the page copy', async () => {
        // Saved on another page (the server-selection page) after this page's copy was made.
        const newer = await openDialog({ nativeUserWebClient: 'http://127.0.0.1:8321' });
        assert.ok(newer.fieldsetOf('Saved Server'));
        newer.page.close();
        // Reset elsewhere: the stale copy does not bring the section back.
        const reset = await openDialog({ userWebClient: 'http://old:8096', nativeUserWebClient: '' });
        assert.equal(reset.fieldsetOf('Saved Server'), undefined);
        reset.page.close();
    });
    await t.test(
        'opening focuses the first control; Escape closes, gives the focus back and stays in the dialog',
        async () => {
            const page = openPage({ info: dialogInfo() });
            const doc = page.window.document;
            const opener = doc.createElement('button');
            doc.body.appendChild(opener);
            opener.focus();
            const pageKeys = [];
            doc.addEventListener('keydown', (e) => pageKeys.push(e.key));
            page.window.NativeShell.openClientSettings();
            await page.ready();
            assert.equal(doc.activeElement, doc.querySelector('.formDialog input[type=checkbox]'));
            // A second request while it is open makes no second dialog.
            page.window.NativeShell.openClientSettings();
            await settle();
            assert.equal(doc.querySelectorAll('.dialogContainer').length, 1);

            keyDown(page.window, doc.activeElement, 'Escape');
            assert.equal(doc.querySelector('.dialogContainer'), null);
            assert.deepEqual(pageKeys, [], 'the page behind does not see the Escape');
            assert.equal(doc.activeElement, opener);
            assert.equal(page.window.kezInfo.settingsUpdate.length, 1);
            assert.equal(page.window.kezInfo.dialogActions, null);
            // Closed, the keys are the page's again.
            keyDown(page.window, opener, 'Escape');
            assert.deepEqual(pageKeys, ['Escape']);
            page.close();
        }
    );

    await t.test('desktop arrows move between the controls unless the control uses them', async () => {
        const { page, doc } = await openDialog();
        const pageKeys = [];
        doc.addEventListener('keydown', (e) => pageKeys.push(e.key));
        assert.match(focusedRow(doc), /Fullscreen/);
        assert.ok(keyDown(page.window, doc.activeElement, 'ArrowDown').defaultPrevented);
        assert.match(focusedRow(doc), /alwaysOnTop/);
        keyDown(page.window, doc.activeElement, 'ArrowRight');
        assert.match(focusedRow(doc), /Aspect Ratio/);
        // A select keeps its own arrows, and the web client ignores keys on one.
        const select = doc.activeElement;
        assert.equal(select.tagName, 'SELECT');
        assert.equal(keyDown(page.window, select, 'ArrowDown').defaultPrevented, false);
        assert.equal(doc.activeElement, select);
        assert.deepEqual(pageKeys, ['ArrowDown']);
        keyDown(page.window, doc.activeElement, 'ArrowUp');
        assert.equal(doc.activeElement, select, 'still on the select');
        // Focus on the page behind: the arrows bring it into the dialog.
        doc.activeElement.blur();
        keyDown(page.window, doc.body, 'ArrowDown');
        assert.match(focusedRow(doc), /Fullscreen/);
        page.close();
    });

    await t.test('the changed control keeps the focus when its section is rebuilt', async () => {
        const { page, doc, fieldsetOf } = await openDialog();
        const update = page.channel.signal('settings', 'sectionValueUpdate');
        const cases = [
            // [section, pick the control, change it, the update that comes back, the value it then shows]
            ['video', (f) => f.querySelectorAll('select')[1], (c) => (c.selectedIndex = 2), { cache: 150 }, '150'],
            [
                'main',
                (f) => f.querySelector('input[type=checkbox]'),
                (c) => (c.checked = true),
                { fullscreen: true },
                'on'
            ],
            [
                'other',
                (f) => f.querySelector('textarea'),
                (c) => (c.value = 'vo=gpu'),
                { other_conf: 'vo=gpu' },
                'vo=gpu'
            ]
        ];
        for (const [section, pick, edit, data, shown] of cases) {
            const before = pick(fieldsetOf(section));
            before.focus();
            edit(before);
            change(page.window, before);
            update.emit(section, data);
            const after = pick(fieldsetOf(section));
            assert.ok(!before.isConnected && after !== before, `${section}: the section was rebuilt`);
            assert.equal(doc.activeElement, after, `${section}: focus kept`);
            assert.equal(after.type === 'checkbox' ? (after.checked ? 'on' : 'off') : after.value, shown);
        }
        // A rebuild of another section leaves the focus where it is.
        const box = fieldsetOf('main').querySelector('input[type=checkbox]');
        box.focus();
        update.emit('video', { aspect: 'zoom' });
        assert.equal(doc.activeElement, box);
        page.close();
    });

    await t.test('remote actions work the open dialog; the web client gets the others', async () => {
        const page = openPage({ info: dialogInfo() });
        page.window.Events = eventHub();
        const client = inputClient();
        page.window.playbackManager = client.playbackManager;
        new page.window._inputPlugin(client);
        page.window.NativeShell.openClientSettings();
        await page.ready();
        const doc = page.window.document;
        const send = (...actions) => page.channel.signal('input', 'hostInput').emit(actions);

        send('down', 'down');
        assert.match(focusedRow(doc), /Aspect Ratio/);
        send('up');
        assert.match(focusedRow(doc), /alwaysOnTop/);
        send('left', 'left');
        assert.match(focusedRow(doc), /Fullscreen/, 'stops at the first control');
        send('enter');
        assert.deepEqual(page.channel.argsOf('settings', 'setValue'), [['main', 'fullscreen', true]]);
        // On a select, left and right step its choice.
        send('down', 'down', 'right');
        assert.equal(doc.activeElement.value, 'zoom');
        send('play_pause', 'home');
        assert.deepEqual(page.channel.argsOf('settings', 'setValue').at(-1), ['video', 'aspect', 'zoom']);
        assert.deepEqual(
            client.commands.map(([c]) => c),
            ['playpause', 'home']
        );

        send('back');
        assert.equal(doc.querySelector('.dialogContainer'), null);
        send('down', 'back', 'enter');
        assert.deepEqual(
            client.commands.map(([c]) => c),
            ['playpause', 'home', 'down', 'back', 'select']
        );
        page.close();
    });
});
