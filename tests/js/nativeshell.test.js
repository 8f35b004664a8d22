'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, defaultInfo, settle, plain } = require('./helpers/page');

function infoWith(changes) {
    const info = defaultInfo();
    for (const [section, values] of Object.entries(changes)) {
        info.settings[section] = Object.assign({}, info.settings[section], values);
    }
    return info;
}

test('host detection: plugins, features and app identity', async (t) => {
    await t.test('plugin list with and without the native player, factories return the registered classes', () => {
        const page = openPage();
        const w = page.window;
        assert.deepEqual(plain(w.NativeShell.getPlugins()), [
            'mpvVideoPlayer',
            'mpvAudioPlayer',
            'inputPlugin',
            'updatePlugin'
        ]);
        assert.equal(w.mpvVideoPlayer(), w._mpvVideoPlayer);
        assert.equal(w.mpvAudioPlayer(), w._mpvAudioPlayer);
        assert.equal(typeof w._mpvVideoPlayer, 'function');
        // The input and update plugins come from their own scripts; the factory looks them up when called.
        w._inputPlugin = function inputPlugin() {};
        assert.equal(w.inputPlugin(), w._inputPlugin);
        page.close();

        const without = openPage({ info: infoWith({ main: { enableMPV: false } }) });
        assert.deepEqual(plain(without.window.NativeShell.getPlugins()), ['inputPlugin', 'updatePlugin']);
        assert.equal(without.window.mpvVideoPlayer, undefined);
        without.close();
    });

    await t.test('supports answers the fourteen features in any case and nothing else', () => {
        const page = openPage();
        const host = page.window.NativeShell.AppHost;
        const features = [
            'filedownload',
            'displaylanguage',
            'htmlaudioautoplay',
            'htmlvideoautoplay',
            'externallinks',
            'clientsettings',
            'multiserver',
            'exitmenu',
            'remotecontrol',
            'fullscreenchange',
            'remotevideo',
            'displaymode',
            'screensaver',
            'fileinput'
        ];
        for (const f of features) {
            assert.equal(host.supports(f), true, f);
        }
        assert.equal(host.supports('FileDownload'), true);
        assert.equal(host.supports('EXITMENU'), true);
        for (const f of ['chromecast', 'filedownloads', '', undefined]) {
            assert.equal(host.supports(f), false, String(f));
        }
        page.close();
    });

    await t.test('AppHost identity and init', async () => {
        const page = openPage();
        const host = page.window.NativeShell.AppHost;
        assert.deepEqual(plain(await host.init()), {
            deviceName: 'Test Desk',
            appName: 'Marlowen Desktop',
            appVersion: '1.2.3-test'
        });
        assert.equal(host.appName(), 'Marlowen Desktop');
        assert.equal(host.appVersion(), '1.2.3-test');
        assert.equal(host.deviceName(), 'Test Desk');
        assert.equal(host.getDefaultLayout(), 'desktop');
        page.close();
    });

    await t.test('non-ASCII info values arrive unchanged', async () => {
        const info = defaultInfo();
        info.deviceName = 'Salle de séjour 🎬';
        const page = openPage({ info });
        assert.equal(page.window.NativeShell.AppHost.deviceName(), 'Salle de séjour 🎬');
        page.close();
    });

    await t.test('openUrl, downloadFile and exit reach the system object', async () => {
        const page = openPage();
        const shell = page.window.NativeShell;
        shell.openUrl('https://example.org/a', '_blank');
        await page.ready();
        shell.downloadFile({ url: 'http://127.0.0.1:8321/Items/1/Download', title: 'x' });
        shell.AppHost.exit();
        await settle();
        assert.deepEqual(page.channel.argsOf('system', 'openExternalUrl'), [
            ['https://example.org/a'],
            ['http://127.0.0.1:8321/Items/1/Download']
        ]);
        assert.deepEqual(page.channel.argsOf('system', 'exit'), [[]]);
        page.close();
    });
});

test('device profile follows the settings', async (t) => {
    const allForceOff = {
        force_transcode_hevc: false,
        force_transcode_4k: false,
        force_transcode_av1: false,
        force_transcode_hdr: false,
        force_transcode_hi10p: false,
        force_transcode_dovi: false
    };

    await t.test('fixed members and the fourteen subtitle profiles', () => {
        const page = openPage();
        const profile = plain(page.window.NativeShell.AppHost.getDeviceProfile());
        assert.equal(profile.Name, 'Marlowen Desktop');
        assert.equal(profile.MaxStaticBitrate, 1000000000);
        assert.equal(profile.MusicStreamingTranscodingBitrate, 1280000);
        assert.equal(profile.TimelineOffsetSeconds, 5);
        assert.deepEqual(profile.ResponseProfiles, []);
        assert.deepEqual(profile.ContainerProfiles, []);
        assert.deepEqual(profile.TranscodingProfiles[0], { Type: 'Audio' });
        assert.deepEqual(profile.TranscodingProfiles[2], { Container: 'jpeg', Type: 'Photo' });
        assert.deepEqual(profile.TranscodingProfiles[1], {
            Container: 'ts',
            Type: 'Video',
            Protocol: 'hls',
            AudioCodec: 'aac,mp3,ac3,opus,vorbis',
            VideoCodec: 'h264,mpeg4,mpeg2video',
            MaxAudioChannels: '2'
        });
        assert.deepEqual(
            profile.SubtitleProfiles.map((p) => `${p.Format} ${p.Method}`),
            [
                'srt External',
                'srt Embed',
                'ass External',
                'ass Embed',
                'sub Embed',
                'sub External',
                'ssa Embed',
                'ssa External',
                'smi Embed',
                'smi External',
                'pgssub Embed',
                'dvdsub Embed',
                'dvbsub Embed',
                'pgs Embed'
            ]
        );
        assert.deepEqual(plain(page.window.NativeShell.AppHost.getSyncProfile()), profile);
        page.close();
    });

    await t.test('transcoding VideoCodec', () => {
        const cases = [
            [{ allow_transcode_to_hevc: false, prefer_transcode_to_h265: true }, 'h264,mpeg4,mpeg2video'],
            [{ allow_transcode_to_hevc: true, prefer_transcode_to_h265: false }, 'h264,h265,hevc,mpeg4,mpeg2video'],
            [{ allow_transcode_to_hevc: true, prefer_transcode_to_h265: true }, 'h265,hevc,h264,mpeg4,mpeg2video'],
            // Only a real true counts.
            [{ allow_transcode_to_hevc: 'true', prefer_transcode_to_h265: true }, 'h264,mpeg4,mpeg2video']
        ];
        for (const [video, expected] of cases) {
            const page = openPage({ info: infoWith({ video }) });
            const profile = page.window.NativeShell.AppHost.getDeviceProfile();
            assert.equal(profile.TranscodingProfiles[1].VideoCodec, expected, JSON.stringify(video));
            page.close();
        }
    });

    await t.test('MaxAudioChannels', () => {
        for (const [channels, expected] of [
            ['2.0', '2'],
            ['5.1,2.0', '6'],
            ['7.1,5.1,2.0', '6'],
            ['auto', '6'],
            [2, '6']
        ]) {
            const page = openPage({ info: infoWith({ audio: { channels } }) });
            const profile = page.window.NativeShell.AppHost.getDeviceProfile();
            assert.equal(profile.TranscodingProfiles[1].MaxAudioChannels, expected, String(channels));
            page.close();
        }
    });

    await t.test('CodecProfiles per force setting, in table order', () => {
        const cond = (Condition, Property, Value) => ({ Condition, Property, Value });
        const dovi = { Type: 'Video', Conditions: [cond('NotEquals', 'VideoRangeType', 'DOVI')] };
        const hdr = { Type: 'Video', Conditions: [cond('Equals', 'VideoRangeType', 'SDR')] };
        const hi10p = { Type: 'Video', Conditions: [cond('LessThanEqual', 'VideoBitDepth', '8')] };
        const hevc = [
            { Type: 'Video', Codec: 'hevc', Conditions: [cond('Equals', 'Width', '0')] },
            { Type: 'Video', Codec: 'h265', Conditions: [cond('Equals', 'Width', '0')] }
        ];
        const av1 = { Type: 'Video', Codec: 'av1', Conditions: [cond('Equals', 'Width', '0')] };
        const k4 = {
            Type: 'Video',
            Conditions: [cond('LessThanEqual', 'Width', '1920'), cond('LessThanEqual', 'Height', '1080')]
        };
        const cases = [
            [{}, []],
            [{ force_transcode_dovi: true }, [dovi]],
            [{ force_transcode_hdr: true }, [hdr]],
            [{ force_transcode_hi10p: true }, [hi10p]],
            [{ force_transcode_hevc: true }, hevc],
            [{ force_transcode_av1: true }, [av1]],
            [{ force_transcode_4k: true }, [k4]],
            [
                {
                    force_transcode_4k: true,
                    force_transcode_av1: true,
                    force_transcode_hevc: true,
                    force_transcode_hi10p: true,
                    force_transcode_hdr: true,
                    force_transcode_dovi: true
                },
                [dovi, hdr, hi10p, ...hevc, av1, k4]
            ]
        ];
        for (const [video, expected] of cases) {
            const page = openPage({ info: infoWith({ video: Object.assign({}, allForceOff, video) }) });
            assert.deepEqual(
                plain(page.window.NativeShell.AppHost.getDeviceProfile().CodecProfiles),
                expected,
                JSON.stringify(video)
            );
            page.close();
        }
        // The shipped defaults: only Dolby Vision is forced.
        const page = openPage();
        assert.deepEqual(plain(page.window.NativeShell.AppHost.getDeviceProfile().CodecProfiles), [dovi]);
        page.close();
    });

    await t.test('DirectPlayProfiles drop video when transcoding is always forced', () => {
        for (const [always, expected] of [
            [false, ['Audio', 'Photo', 'Video']],
            [true, ['Audio', 'Photo']]
        ]) {
            const page = openPage({ info: infoWith({ video: { always_force_transcode: always } }) });
            const profile = page.window.NativeShell.AppHost.getDeviceProfile();
            assert.deepEqual(
                plain(profile.DirectPlayProfiles),
                expected.map((Type) => ({ Type }))
            );
            page.close();
        }
    });

    await t.test('the profile is read at each call, through the settings mirror', async () => {
        const page = openPage();
        await page.ready();
        const host = page.window.NativeShell.AppHost;
        assert.equal(host.getDeviceProfile().TranscodingProfiles[1].MaxAudioChannels, '2');
        page.channel.signal('settings', 'sectionValueUpdate').emit('audio', { channels: '5.1,2.0' });
        assert.equal(host.getDeviceProfile().TranscodingProfiles[1].MaxAudioChannels, '6');
        page.close();
    });
});

test('settings mirror', async (t) => {
    await t.test('a write after initCompleted calls setValue and updates sessionStorage at once', async () => {
        const page = openPage();
        await page.ready();
        const settings = page.window.kezInfo.settings;
        settings.main.userWebClient = 'http://media.local:8096/web/';
        assert.equal(JSON.parse(page.session('settings')).main.userWebClient, 'http://media.local:8096/web/');
        assert.equal(settings.main.userWebClient, 'http://media.local:8096/web/');
        settings.video.default_playback_speed = 1.5;
        settings.main.fullscreen = true;
        assert.deepEqual(page.channel.argsOf('settings', 'setValue'), [
            ['main', 'userWebClient', 'http://media.local:8096/web/'],
            ['video', 'default_playback_speed', 1.5],
            ['main', 'fullscreen', true]
        ]);
        // Other values of the section are untouched.
        assert.equal(settings.main.layout, 'desktop');
        page.close();
    });

    await t.test('before initCompleted writes change only the page copy', async () => {
        const page = openPage();
        page.window.kezInfo.settings.main.layout = 'tv';
        assert.equal(page.channel.callsOf('settings').length, 0);
        assert.equal(page.session('settings'), null);
        page.close();
    });

    await t.test('native changes merge, run the callbacks in order and reach sessionStorage', async () => {
        const page = openPage();
        await page.ready();
        const info = page.window.kezInfo;
        const seen = [];
        info.settingsUpdate.push((section, data) => seen.push(['first', section, plain(data)]));
        info.settingsUpdate.push(() => {
            throw new Error('broken handler');
        });
        info.settingsUpdate.push((section) =>
            seen.push(['third', section, JSON.parse(page.session('settings') || '{}').video])
        );
        page.channel.signal('settings', 'sectionValueUpdate').emit('video', { aspect: 'zoom', newKey: 7 });
        assert.equal(info.settings.video.aspect, 'zoom');
        assert.equal(info.settings.video.newKey, 7);
        assert.equal(info.settings.video.cache, undefined);
        assert.equal(info.settings.video.force_transcode_dovi, true);
        assert.deepEqual(seen[0], ['first', 'video', { aspect: 'zoom', newKey: 7 }]);
        assert.equal(seen[1][0], 'third');
        assert.ok(page.consoleLines.some((l) => l.level === 'error' && l.text.startsWith('Update handler failed:')));
        const stored = JSON.parse(page.session('settings'));
        assert.equal(stored.video.aspect, 'zoom');
        assert.equal(stored.main.layout, 'desktop');
        // A key the native side added is written back like the others.
        info.settings.video.newKey = 8;
        assert.deepEqual(page.channel.argsOf('settings', 'setValue'), [['video', 'newKey', 8]]);
        page.close();
    });

    await t.test('description updates replace the section and are kept in sessionStorage', async () => {
        const info = defaultInfo();
        info.settingsDescriptions = { audio: [{ key: 'channels', displayName: 'Channels', help: '' }] };
        const page = openPage({ info });
        await page.ready();
        const seen = [];
        page.window.kezInfo.settingsDescriptionsUpdate.push(() => {
            throw new Error('broken');
        });
        page.window.kezInfo.settingsDescriptionsUpdate.push((section, data) => seen.push([section, plain(data)]));
        const description = { key: 'audio', settings: [{ key: 'devicetype', displayName: 'Device Type', help: 'h' }] };
        page.channel.signal('settings', 'groupUpdate').emit('audio', description);
        assert.deepEqual(plain(page.window.kezInfo.settingsDescriptions.audio), description.settings);
        assert.deepEqual(seen, [['audio', description]]);
        assert.ok(page.consoleLines.some((l) => l.text.startsWith('Description update handler failed:')));
        assert.deepEqual(JSON.parse(page.session('settingsDescriptions')).audio, description.settings);
        page.close();
    });

    await t.test('a reload keeps the newer settings and descriptions over the injected snapshot', async () => {
        const first = openPage();
        await first.ready();
        first.channel.signal('settings', 'sectionValueUpdate').emit('main', { layout: 'tv' });
        first.channel.signal('settings', 'groupUpdate').emit('main', { key: 'main', settings: [{ key: 'layout' }] });
        const items = first.sessionItems();
        first.close();

        const second = openPage({ sessionItems: items });
        const info = second.window.kezInfo;
        assert.equal(info.settings.main.layout, 'tv');
        assert.deepEqual(plain(info.settingsDescriptions.main), [{ key: 'layout' }]);
        assert.deepEqual(plain(info.settingsUpdate).length, 1); // only the shell's own full-screen follower
        await second.ready();
        assert.equal(info.settings.main.layout, 'tv');
        info.settings.main.layout = 'desktop';
        assert.deepEqual(second.channel.argsOf('settings', 'setValue'), [['main', 'layout', 'desktop']]);
        second.close();
    });

    await t.test('an unreadable stored item falls back to the snapshot', async () => {
        const page = openPage({ sessionItems: { settings: '{not json', settingsDescriptions: '[1]' } });
        assert.equal(page.window.kezInfo.settings.main.layout, 'desktop');
        assert.deepEqual(plain(page.window.kezInfo.settingsDescriptions), {});
        assert.equal(typeof page.window.NativeShell.AppHost, 'object');
        assert.ok(page.consoleLines.some((l) => l.level === 'error' && /settings/.test(l.text)));
        page.close();
    });
});

test('full-screen changes are passed to the player and the web client', async () => {
    const page = openPage();
    const triggered = [];
    const current = { id: 'currentPlayer' };
    page.window.Events = { trigger: (target, name) => triggered.push([target, name]) };
    page.window.playbackManager = { _currentPlayer: current };
    await page.ready();
    const update = page.channel.signal('settings', 'sectionValueUpdate');
    update.emit('main', { fullscreen: true });
    update.emit('main', { fullscreen: true });
    update.emit('main', { layout: 'tv' });
    update.emit('video', { fullscreen: false });
    update.emit('main', { fullscreen: false });
    assert.deepEqual(page.channel.argsOf('player', 'notifyFullscreenChange'), [[true], [false]]);
    assert.deepEqual(triggered, [
        [current, 'fullscreenchange'],
        [current, 'fullscreenchange']
    ]);
    assert.equal(page.consoleLines.filter((l) => l.text === 'Player fullscreen notified').length, 2);
    page.close();
});

test('the cursor follows the mouseIdle class of the body', async () => {
    const page = openPage();
    await page.ready();
    const body = page.window.document.body;
    body.classList.add('mouseIdle');
    await settle();
    body.classList.add('hide-scroll');
    await settle();
    body.classList.remove('mouseIdle');
    await settle();
    body.setAttribute('data-other', 'x'); // not the class attribute
    await settle();
    assert.deepEqual(page.channel.argsOf('window', 'setCursorVisibility'), [[false], [false], [true]]);
    page.close();
});

test('each part of the injected script stands alone', async (t) => {
    const cases = [
        {
            what: "the video player's text left out",
            parts: { 'mpvVideoPlayer.js': null },
            gone: ['mpvVideoPlayer', 'mpvAudioPlayer'],
            errors: [/^mpvAudioPlayer: the players' base is missing/]
        },
        {
            what: "the video player's text throwing",
            parts: { 'mpvVideoPlayer.js': 'throw new Error("broken video player");' },
            gone: ['mpvVideoPlayer', 'mpvAudioPlayer'],
            errors: [
                /^Page script mpvVideoPlayer\.js failed: Error: broken video player$/,
                /^mpvAudioPlayer: the players' base is missing/
            ]
        },
        {
            what: "the input plugin's text throwing",
            parts: { 'inputPlugin.js': 'missingFunction();\nwindow._inputPlugin = function () {};' },
            gone: ['inputPlugin'],
            errors: [/^Page script inputPlugin\.js failed: ReferenceError: missingFunction is not defined$/]
        }
    ];
    for (const { what, parts, gone, errors } of cases) {
        await t.test(what, async () => {
            const page = openPage({ parts });
            const w = page.window;
            await page.ready();
            assert.deepEqual(
                page.consoleLines.filter((l) => l.level === 'error').map((l) => l.text).length,
                errors.length
            );
            errors.forEach((pattern, i) =>
                assert.match(page.consoleLines.filter((l) => l.level === 'error')[i].text, pattern)
            );

            const all = ['mpvVideoPlayer', 'mpvAudioPlayer', 'inputPlugin', 'updatePlugin'];
            for (const name of all) {
                assert.equal(typeof w['_' + name], gone.includes(name) ? 'undefined' : 'function', name);
            }
            // The web client is offered the plugins that are there, and each of them works.
            assert.deepEqual(
                plain(w.NativeShell.getPlugins()),
                all.filter((name) => !gone.includes(name))
            );
            assert.equal(typeof w.api, 'object', 'the channel is up');

            // The connectivity helper behind the broken part answers.
            const check = w.kezCheckServerConnectivity('http://a:1');
            await settle();
            page.channel.objects.system.serverConnectivityResult.emit('http://a:1', true, 'http://a:1/web/');
            assert.equal(await check, 'http://a:1/web/');
            page.close();
        });
    }
});
