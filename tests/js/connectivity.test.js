'use strict';
// The connectivity helper's hooks and the update plugin, over the fake channel and clock.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, defaultInfo, settle } = require('./helpers/page');

function rejection(promise) {
    return promise.then(
        () => assert.fail('expected a rejection'),
        (error) => error.message
    );
}

test('connectivity hook', async (t) => {
    await t.test('resolves with the result for its own address and ignores others', async () => {
        const page = openPage();
        await page.ready();
        const w = page.window;
        const system = page.channel.objects.system;
        const check = w.kezCheckServerConnectivity('http://a:1');
        await settle();
        assert.deepEqual(page.channel.argsOf('system', 'checkServerConnectivity'), [['http://a:1']]);
        let settled = false;
        check.then(
            () => {
                settled = true;
            },
            () => {
                settled = true;
            }
        );
        system.serverConnectivityResult.emit('http://other:2', true, 'http://other:2/web/');
        await settle();
        assert.equal(settled, false, 'a result for another address settled the check');
        system.serverConnectivityResult.emit('http://a:1', true, 'https://a/web/index.html');
        assert.equal(await check, 'https://a/web/index.html');
        assert.equal(system.serverConnectivityResult.handlers.length, 0, 'the handler stays connected');
        page.close();
    });

    await t.test('a second check cancels the first; abort cancels the active one', async () => {
        const page = openPage();
        await page.ready();
        const w = page.window;
        const system = page.channel.objects.system;
        const first = w.kezCheckServerConnectivity('http://a:1');
        await settle();
        const second = w.kezCheckServerConnectivity('http://b:2');
        assert.equal(await rejection(first), 'Connection cancelled');
        await settle();
        // The first's late result changes nothing; the second gets its own.
        system.serverConnectivityResult.emit('http://a:1', true, 'http://a:1');
        system.serverConnectivityResult.emit('http://b:2', true, 'http://b:2/r');
        assert.equal(await second, 'http://b:2/r');

        const third = w.kezCheckServerConnectivity('http://c:3');
        await settle();
        w.kezCheckServerConnectivity.abort();
        assert.equal(await rejection(third), 'Connection cancelled');
        assert.equal(system.serverConnectivityResult.handlers.length, 0);
        // The native check is not told by the hook itself.
        assert.equal(page.channel.callsOf('system', 'cancelServerConnectivity').length, 0);
        page.close();
    });

    await t.test('a failed attempt rejects with "Connection failed"', async () => {
        const page = openPage();
        await page.ready();
        const check = page.window.kezCheckServerConnectivity('http://a:1');
        await settle();
        page.channel.objects.system.serverConnectivityResult.emit('http://a:1', false, 'http://a:1');
        assert.equal(await rejection(check), 'Connection failed');
        page.close();
    });

    await t.test('the failure carries the kind and reason given for its own address only', async () => {
        const page = openPage();
        await page.ready();
        const system = page.channel.objects.system;
        const check = page.window.kezCheckServerConnectivity('https://a:1');
        await settle();
        system.serverConnectivityFailed.emit('https://b:2', 'network', 'Connection refused');
        system.serverConnectivityFailed.emit('https://a:1', 'certificate', 'not trusted');
        system.serverConnectivityResult.emit('https://a:1', false, '');
        const error = await check.then(assert.fail, (e) => e);
        assert.deepEqual(
            [error.message, error.kind, error.reason],
            ['Connection failed', 'certificate', 'not trusted']
        );
        assert.equal(system.serverConnectivityFailed.handlers.length, 0, 'the handler stays connected');

        // A failure without a reason (an older native side) still rejects.
        const bare = page.window.kezCheckServerConnectivity('https://a:1');
        await settle();
        system.serverConnectivityResult.emit('https://a:1', false, '');
        const plainError = await bare.then(assert.fail, (e) => e);
        assert.deepEqual([plainError.kind, plainError.reason], ['', '']);
        page.close();
    });

    await t.test('without a channel both hooks give up after 50 tries of 100 ms', async () => {
        const page = openPage();
        const w = page.window;
        // A page whose channel never comes up.
        Object.defineProperty(w, 'api', { get: () => undefined, set() {}, configurable: true });
        const check = rejection(w.kezCheckServerConnectivity('http://a:1'));
        const fetch = rejection(w.kezFetchPage('http://a:1/page'));
        for (let i = 0; i < 49; i++) {
            page.clock.tick(100);
            await settle();
        }
        let done = false;
        check.then(() => {
            done = true;
        });
        await settle();
        assert.equal(done, false, 'gave up before 5 s');
        page.clock.tick(100);
        assert.equal(await check, 'WebChannel not available');
        assert.equal(await fetch, 'WebChannel not available');
        page.close();
    });

    await t.test('page fetch: one at a time, the first signal settles it', async () => {
        const page = openPage();
        await page.ready();
        const w = page.window;
        const fetch = w.kezFetchPage('http://a:1/page');
        assert.equal(await rejection(w.kezFetchPage('http://a:1/other')), 'Page fetch already in progress');
        await settle();
        assert.deepEqual(page.channel.argsOf('system', 'fetchPageForCSPWorkaround'), [['http://a:1/page']]);
        page.channel.objects.system.pageContentReady.emit('<html></html>', 'http://a:1/final', true);
        assert.deepEqual(JSON.parse(JSON.stringify(await fetch)), {
            html: '<html></html>',
            finalUrl: 'http://a:1/final',
            hadCSP: true
        });
        // Free again.
        w.kezFetchPage('http://a:1/again');
        await settle();
        assert.equal(page.channel.callsOf('system', 'fetchPageForCSPWorkaround').length, 2);
        page.close();
    });

    await t.test('page fetch: a refused or failed fetch rejects and frees the hook', async () => {
        const page = openPage();
        await page.ready();
        const w = page.window;
        const system = page.channel.objects.system;
        const fetch = rejection(w.kezFetchPage('http://other:1/admin'));
        await settle();
        system.pageFetchFailed.emit('http://other:1/admin', 'refused');
        assert.equal(await fetch, 'Page fetch failed');
        assert.equal(system.pageFetchFailed.handlers.length, 0);
        assert.equal(system.pageContentReady.handlers.length, 0);
        // Free again, and a later page is read as before.
        const next = w.kezFetchPage('http://a:1/page');
        await settle();
        system.pageContentReady.emit('<p>x</p>', 'http://a:1/page', false);
        assert.equal((await next).html, '<p>x</p>');
        page.close();
    });
});

test('update plugin', async (t) => {
    // Builds the plugin as the web client does, with a confirm that records its questions.
    async function startPlugin({ version = '1.2.3', releaseUrl, fetchFails = false, answer = true } = {}) {
        const info = defaultInfo();
        info.version = version;
        const page = openPage({ info });
        const w = page.window;
        const fetched = [];
        w.fetch = async (url) => {
            fetched.push(url);
            if (fetchFails) throw new TypeError('Failed to fetch');
            return { url: releaseUrl };
        };
        const questions = [];
        const confirm = (question) => {
            questions.push(JSON.parse(JSON.stringify(question)));
            return answer ? Promise.resolve() : Promise.reject(new Error('declined'));
        };
        await page.ready();
        const plugin = new w._updatePlugin({ confirm });
        await settle();
        return { page, plugin, fetched, questions };
    }

    await t.test('identity, and one update check per construction', async () => {
        const { page, plugin } = await startPlugin();
        assert.equal(plugin.name, 'Update Plugin');
        assert.equal(plugin.type, 'input');
        assert.equal(plugin.id, 'updatePlugin');
        assert.equal(page.channel.callsOf('system', 'checkForUpdates').length, 1);
        assert.equal(page.channel.objects.system.updateInfoEmitted.handlers.length, 1);
        page.close();
    });

    await t.test('a newer version shows the notice after 3 s; Download opens the release page', async () => {
        const { page, fetched, questions } = await startPlugin({
            releaseUrl: 'https://example.org/releases/tag/v1.4.0'
        });
        page.channel.objects.system.updateInfoEmitted.emit('SSL_UNAVAILABLE');
        await settle();
        assert.equal(fetched.length, 1);
        page.clock.tick(2999);
        await settle();
        assert.equal(questions.length, 0, 'the notice came before 3 s');
        page.clock.tick(1);
        await settle();
        assert.deepEqual(questions, [
            {
                title: 'Update Available',
                text: 'Zephyrion version 1.4.0 is available.',
                cancelText: 'Ignore',
                confirmText: 'Download'
            }
        ]);
        assert.deepEqual(page.channel.argsOf('system', 'openExternalUrl'), [
            ['https://example.org/releases/tag/v1.4.0']
        ]);
        page.close();
    });

    await t.test('declined notice opens nothing', async () => {
        const { page, questions } = await startPlugin({ releaseUrl: 'https://example.org/r/v2.0.0', answer: false });
        page.channel.objects.system.updateInfoEmitted.emit('SSL_UNAVAILABLE');
        await settle();
        page.clock.tick(3000);
        await settle();
        assert.equal(questions.length, 1);
        assert.equal(page.channel.callsOf('system', 'openExternalUrl').length, 0);
        page.close();
    });

    const quiet = [
        ['a segment that is no version', { releaseUrl: 'https://example.org/releases/latest' }],
        ['the running version', { releaseUrl: 'https://example.org/r/v1.2.3' }],
        ['a pre-release running', { version: '1.3.0-pre1', releaseUrl: 'https://example.org/r/v1.4.0' }],
        ['an offline release page', { fetchFails: true }]
    ];
    for (const [name, options] of quiet) {
        await t.test(`no notice for ${name}`, async () => {
            const { page, questions } = await startPlugin(options);
            page.channel.objects.system.updateInfoEmitted.emit('SSL_UNAVAILABLE');
            await settle();
            page.clock.tick(10000);
            await settle();
            assert.equal(questions.length, 0);
            assert.equal(page.channel.callsOf('system', 'openExternalUrl').length, 0);
            page.close();
        });
    }

    await t.test('an address given by the native side is used without a fetch', async () => {
        const { page, fetched, questions } = await startPlugin();
        page.channel.objects.system.updateInfoEmitted.emit('https://example.org/dl/v9.9');
        await settle();
        page.clock.tick(3000);
        await settle();
        assert.equal(fetched.length, 0);
        assert.equal(questions[0].text, 'Zephyrion version 9.9 is available.');
        page.close();
    });
});
