'use strict';
// The server-selection page under jsdom: its own document and scripts over the injected script, a fake
// channel and a fake clock.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openPage, settle, extensionDir } = require('./helpers/page');

const html = fs.readFileSync(path.join(extensionDir, 'find-webclient.html'), 'utf8');

async function openSelection({ saved = '', language } = {}) {
    const page = openPage({
        html,
        language,
        url: 'file:///opt/zephyrion/web-client/extension//find-webclient.html',
        pageScripts: ['find-webclient.lang.js', 'find-webclient.js']
    });
    page.channel.answer('settings', 'value', (section, key) =>
        section === 'main' && key === 'userWebClient' ? saved : null
    );
    await page.ready();
    // With a saved server the page stays connecting until a result comes.
    if (!saved) {
        await page.window.findWebClient.ready;
    }
    await settle();
    const d = page.window.document;
    page.el = (id) => d.getElementById(id);
    page.shown = (id) => page.el(id).classList.contains('shown');
    page.key = (target, key) =>
        target.dispatchEvent(new page.window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    page.type = (text) => {
        page.el('address').value = text;
        page.el('address').dispatchEvent(new page.window.Event('input', { bubbles: true }));
    };
    page.checks = () => page.channel.argsOf('system', 'checkServerConnectivity').map((a) => a[0]);
    page.saved = () =>
        page.channel.argsOf('settings', 'setValue').filter((a) => a[0] === 'main' && a[1] === 'userWebClient');
    page.result = (url, success, resolved) =>
        page.channel.objects.system.serverConnectivityResult.emit(url, success, resolved);
    page.navigated = () => page.jsdomErrors.some((e) => /navigation/.test(e.message));
    return page;
}

function assertIdle(page) {
    assert.equal(page.shown('title'), true, 'heading shown');
    assert.equal(page.shown('address'), true, 'field shown');
    assert.equal(page.el('address').disabled, false, 'field enabled');
    assert.equal(page.shown('connect-button'), true, 'button shown');
    assert.equal(page.shown('spinner'), false, 'spinner hidden');
}

test('language of the page', async (t) => {
    await t.test('tags choose their record, cut at "-", else en-us', async () => {
        const page = await openSelection();
        const choose = (language) => page.window.findWebClientLanguage.chooseRecord({ language }).lang;
        assert.equal(choose('de-AT'), 'de');
        assert.equal(choose('DE'), 'de');
        assert.equal(choose('fr-CA'), 'fr-ca');
        assert.equal(choose('pt-BR'), 'pt-br');
        assert.equal(choose('xx-YY'), 'en-us');
        // Codes with capitals can never match a lower-cased tag.
        assert.equal(choose('es-419'), 'es');
        assert.equal(choose('bn_BD'), 'en-us');
        assert.equal(choose('ur_PK'), 'en-us');
        assert.equal(page.window.findWebClientLanguage.chooseRecord({ languages: ['it-CH'] }).lang, 'it');
        assert.equal(page.window.findWebClientLanguage.chooseRecord({}).lang, 'en-us');
        assert.equal(page.window.findWebClientLanguage.records.length, 93);
        page.close();
    });

    await t.test('heading and button in the chosen language, English where a record has none', async () => {
        const german = await openSelection({ language: 'de-AT' });
        assert.equal(german.el('title').textContent, 'Serveradresse');
        assert.equal(german.el('connect-button').textContent, 'Verbinden');
        german.close();
        const unknown = await openSelection({ language: 'kk' });
        assert.equal(unknown.el('title').textContent, 'Server Address');
        assert.equal(unknown.el('connect-button').textContent, 'Connect');
        assert.equal(unknown.el('address').placeholder, 'http://127.0.0.1:8321');
        unknown.close();
    });
});

test('server-selection page', async (t) => {
    await t.test('no saved server: the form shows, the button follows the field', async () => {
        const page = await openSelection();
        assertIdle(page);
        assert.equal(page.window.document.activeElement, page.el('address'));
        assert.equal(page.el('connect-button').disabled, true);
        // Enter in an empty field starts nothing.
        page.key(page.el('address'), 'Enter');
        page.type('   ');
        assert.equal(page.el('connect-button').disabled, true);
        page.type('127.0.0.1:8321');
        assert.equal(page.el('connect-button').disabled, false);
        await settle();
        assert.deepEqual(page.checks(), []);
        page.close();
    });

    await t.test('a bare host and port gets http://, is checked once, saved and handed over', async () => {
        const page = await openSelection();
        page.type('127.0.0.1:8321');
        page.key(page.el('address'), 'Enter');
        await settle();
        assert.deepEqual(page.checks(), ['http://127.0.0.1:8321']);
        assert.equal(page.shown('spinner'), true);
        assert.equal(page.shown('address'), false);
        assert.equal(page.shown('connect-button'), false);
        assert.equal(page.el('title').textContent, '');
        page.result('http://127.0.0.1:8321', true, 'http://127.0.0.1:8321/web/index.html');
        await settle();
        // The address the user gave is saved, not the resolved one.
        assert.deepEqual(page.saved(), [['main', 'userWebClient', 'http://127.0.0.1:8321']]);
        assert.ok(page.consoleLines.some((l) => l.text === 'Resolved URL: http://127.0.0.1:8321/web/index.html'));
        assert.equal(page.navigated(), true);
        page.close();
    });

    await t.test('the page moves on only once the native side has stored the server', async () => {
        const page = await openSelection();
        const held = [];
        const settings = page.channel.objects.settings;
        const value = settings.value;
        settings.value = (...args) => {
            held.push(args);
        };
        page.type('127.0.0.1:8321');
        page.key(page.el('address'), 'Enter');
        await settle();
        page.result('http://127.0.0.1:8321', true, 'http://127.0.0.1:8321/web/index.html');
        await settle();
        assert.deepEqual(page.saved(), [['main', 'userWebClient', 'http://127.0.0.1:8321']]);
        assert.equal(page.navigated(), false, 'the page left before the native side answered');
        assert.equal(held.length, 1);
        settings.value = value;
        held[0][held[0].length - 1]('http://127.0.0.1:8321');
        await settle();
        assert.equal(page.navigated(), true);
        page.close();
    });

    await t.test('addresses starting with http stay as given; a click starts one check', async () => {
        for (const address of ['https://media.example:8920', 'http://10.0.0.2/jf']) {
            const page = await openSelection();
            page.type(address);
            page.el('connect-button').click();
            await settle();
            assert.deepEqual(page.checks(), [address]);
            page.close();
        }
    });

    await t.test(
        'a failed attempt shows the message and the form, saves nothing, and a later success hands over',
        async () => {
            const page = await openSelection();
            page.type('127.0.0.1:1');
            page.el('connect-button').click();
            await settle();
            page.result('http://127.0.0.1:1', false, 'http://127.0.0.1:1');
            await settle();
            assertIdle(page);
            assert.equal(page.el('title').textContent, 'Server Address');
            assert.equal(page.shown('error'), true);
            assert.match(page.el('error').textContent, /unable to connect/);
            assert.equal(page.el('connect-button').disabled, false);
            assert.deepEqual(page.saved(), []);
            // The native check goes on; its success still leads to the server.
            page.result('http://127.0.0.1:1', true, 'http://127.0.0.1:1/web/');
            await settle();
            assert.deepEqual(page.saved(), [['main', 'userWebClient', 'http://127.0.0.1:1']]);
            page.close();
        }
    );

    await t.test('Escape cancels while connecting and after a failure', async () => {
        const page = await openSelection();
        page.type('127.0.0.1:1');
        page.el('connect-button').click();
        await settle();
        page.key(page.window.document, 'Escape');
        await settle();
        assert.equal(page.channel.callsOf('system', 'cancelServerConnectivity').length, 1);
        assertIdle(page);
        // A result arriving after the cancel changes nothing.
        page.result('http://127.0.0.1:1', true, 'http://127.0.0.1:1/web/');
        await settle();
        assert.deepEqual(page.saved(), []);

        page.el('connect-button').click();
        await settle();
        page.result('http://127.0.0.1:1', false, '');
        await settle();
        page.key(page.window.document, 'Escape');
        await settle();
        assert.equal(page.channel.callsOf('system', 'cancelServerConnectivity').length, 2);
        assert.equal(page.shown('error'), false);
        page.result('http://127.0.0.1:1', true, 'http://127.0.0.1:1/web/');
        await settle();
        assert.deepEqual(page.saved(), []);
        assert.equal(page.navigated(), false);
        page.close();
    });

    await t.test('a saved server is checked at once; on failure the field holds it and has the focus', async () => {
        const page = await openSelection({ saved: 'http://192.168.1.5:8096' });
        assert.deepEqual(page.checks(), ['http://192.168.1.5:8096']);
        assert.equal(page.shown('spinner'), true);
        page.result('http://192.168.1.5:8096', false, '');
        await settle();
        assertIdle(page);
        assert.equal(page.el('address').value, 'http://192.168.1.5:8096');
        assert.equal(page.window.document.activeElement, page.el('address'));
        page.close();
    });
});

test('why a check failed, and addresses that are never checked', async (t) => {
    const failed = (page, url, kind, reason) => {
        page.channel.objects.system.serverConnectivityFailed.emit(url, kind, reason);
        page.result(url, false, '');
    };
    const certificate =
        "The server's certificate is not trusted (SSL handshake failed: The issuer certificate of a locally " +
        "looked up certificate could not be found). Make this computer trust the server's certificate, or start " +
        'the program with --ignore-certificate-errors to connect anyway.';
    const cases = [
        { what: 'an untrusted certificate names it and the option', kind: 'certificate', shows: certificate },
        { what: 'no answer keeps the general message', kind: 'network', shows: /unable to connect/ },
        { what: "an answer that is not a server's keeps it too", kind: 'answer', shows: /unable to connect/ },
        { what: 'a reason for another address is not taken', kind: 'certificate', other: true, shows: /unable/ }
    ];
    for (const { what, kind, shows, other } of cases) {
        await t.test(what, async () => {
            const page = await openSelection();
            page.type('https://127.0.0.1:8920');
            page.el('connect-button').click();
            await settle();
            if (other) {
                page.channel.objects.system.serverConnectivityFailed.emit('https://elsewhere:1', kind, certificate);
                page.result('https://127.0.0.1:8920', false, '');
            } else {
                failed(
                    page,
                    'https://127.0.0.1:8920',
                    kind,
                    kind === 'certificate' ? certificate : 'Connection refused'
                );
            }
            await settle();
            assertIdle(page);
            assert.equal(page.shown('error'), true);
            if (typeof shows === 'string') {
                assert.equal(page.el('error').textContent, shows);
            } else {
                assert.match(page.el('error').textContent, shows);
            }
            page.close();
        });
    }

    await t.test('a scheme other than http(s), or no address at all, gets its own message and no check', async () => {
        const rows = [
            ['ftp://media.example', /^Only http:\/\/ and https:\/\/ server addresses can be used, not ftp:\.$/],
            ['file:///etc/passwd', /not file:/],
            ['javascript:alert(1)', /not javascript:/],
            ['http://:::: no address', /^This is not a server address\./],
            ['http://', /^This is not a server address\./],
            ['two words', /^This is not a server address\./]
        ];
        const page = await openSelection();
        for (const [text, message] of rows) {
            page.type(text);
            page.el('connect-button').click();
            await settle();
            assert.match(page.el('error').textContent, message, text);
            assertIdle(page);
            assert.equal(page.window.document.activeElement, page.el('address'));
        }
        // A host and port is not a scheme.
        for (const text of ['media:8096', 'localhost:8096/jf']) {
            assert.equal(page.window.findWebClient.addressProblem(text), null, text);
        }
        assert.deepEqual(page.checks(), []);
        page.close();
    });

    await t.test('a saved address that is not one shows the form with its message', async () => {
        const page = await openSelection({ saved: 'ftp://media.example' });
        await page.window.findWebClient.ready;
        await settle();
        assertIdle(page);
        assert.match(page.el('error').textContent, /not ftp:/);
        assert.deepEqual(page.checks(), []);
        page.close();
    });
});
