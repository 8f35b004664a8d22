'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, defaultInfo, settle, plain } = require('./helpers/page');
const { webClient, mediaSource } = require('./helpers/webclient');

const subtitleUrl = 'http://127.0.0.1:8321/Videos/abc/abc/Subtitles/5/0/Stream.srt';
const extractedUrl = 'http://127.0.0.1:8321/Videos/abc/abc/Subtitles/8/0/Stream.ass';

// Embedded and external streams mixed, as the server lists them.
function streams() {
    return [
        { Index: 0, Type: 'Video', RealFrameRate: 23.976, AverageFrameRate: 24 },
        { Index: 1, Type: 'Audio' },
        { Index: 2, Type: 'Audio', IsExternal: true },
        { Index: 3, Type: 'Audio' },
        { Index: 4, Type: 'Subtitle', DeliveryMethod: 'Embed' },
        { Index: 5, Type: 'Subtitle', IsExternal: true, DeliveryMethod: 'External', DeliveryUrl: subtitleUrl },
        { Index: 6, Type: 'Subtitle', DeliveryMethod: 'Embed' },
        { Index: 7, Type: 'Subtitle', IsExternal: true },
        { Index: 8, Type: 'Subtitle', DeliveryMethod: 'External', DeliveryUrl: extractedUrl }
    ];
}

function playOptions(extra = {}, sourceExtra = {}) {
    return Object.assign(
        {
            url: 'http://127.0.0.1:8321/Videos/abc/stream.mkv?static=true',
            item: { Id: 'abc', Name: 'Film', MediaType: 'Video' },
            mediaSource: mediaSource(streams(), sourceExtra),
            playMethod: 'DirectPlay',
            playerStartPositionTicks: 600000000,
            fullscreen: true
        },
        extra
    );
}

async function setup({ info, savedVolume = 0.8, confirmAnswer = true } = {}) {
    const page = openPage({ info });
    await page.ready();
    const client = webClient({ savedVolume, confirmAnswer });
    const player = new page.window._mpvVideoPlayer(client);
    page.channel.answer('player', 'load', true);
    return { page, client, player, channel: page.channel, doc: page.window.document };
}

const nativeSignals = [
    'playing',
    'positionUpdate',
    'finished',
    'updateDuration',
    'error',
    'paused',
    'bufferedRangesUpdated',
    'buffering',
    'canceled',
    'stopped',
    'stateChanged',
    'videoPlaybackActive',
    'windowVisible',
    'onVideoRecangleChanged',
    'onMetaData'
];

function connectedCounts(channel) {
    return nativeSignals.map((name) => channel.signal('player', name).handlers.length);
}

test('video player identity and capabilities', async () => {
    const { page, player } = await setup();
    assert.equal(player.name, 'MPV Video Player');
    assert.equal(player.type, 'mediaplayer');
    assert.equal(player.id, 'mpvvideoplayer');
    assert.equal(player.syncPlayWrapAs, 'htmlvideoplayer');
    assert.equal(player.priority, -1);
    assert.equal(player.useFullSubtitleUrls, true);
    assert.equal(player.isLocalPlayer, true);
    assert.equal(player.isFetching, false);
    assert.equal(player.canPlayMediaType('Video'), true);
    assert.equal(player.canPlayMediaType('VIDEO'), true);
    assert.equal(player.canPlayMediaType('Audio'), false);
    assert.equal(player.canPlayMediaType(undefined), false);
    assert.equal(player.canPlayItem({ MediaType: 'Video' }), true);
    assert.equal(player.canPlayItem({ MediaType: 'Audio' }), false);
    assert.equal(player.supports('PlaybackRate'), true);
    assert.equal(player.supports('SetAspectRatio'), true);
    assert.equal(player.supports('PictureInPicture'), false);
    assert.equal(player.supportsPlayMethod('DirectPlay'), true);
    assert.equal(player.canSetAudioStreamIndex(), true);
    assert.equal(player.isPictureInPictureEnabled(), false);
    assert.equal(player.isAirPlayEnabled(), false);
    assert.equal(player.getBrightness(), 100);
    assert.deepEqual(
        plain(player.getSupportedPlaybackRates()).map((r) => r.name),
        ['0.5x', '0.75x', '1x', '1.25x', '1.5x', '1.75x', '2x', '2.5x', '3x', '3.5x', '4.0x']
    );
    assert.deepEqual(
        plain(player.getSupportedPlaybackRates()).map((r) => r.id),
        [0.5, 0.75, 1, 1.25, 1.5, 1.75, 2, 2.5, 3, 3.5, 4]
    );
    assert.equal((await player.getDeviceProfile({ Id: 'x' })).Name, 'host profile');
    player.appHost = {};
    assert.deepEqual(plain(await player.getDeviceProfile({ Id: 'x' })), {});
    page.close();
});

test('video load arguments', async (t) => {
    await t.test('url, start, autoplay, metadata and frame rate', async () => {
        const { page, player, channel } = await setup();
        const answer = await player.play(
            playOptions({}, { DefaultAudioStreamIndex: 3, DefaultSubtitleStreamIndex: 6 })
        );
        assert.equal(answer, true, 'play resolves with the answer of load');
        const [url, options, metadata, audio, subtitle] = channel.argsOf('player', 'load')[0];
        assert.equal(url, 'http://127.0.0.1:8321/Videos/abc/stream.mkv?static=true');
        assert.deepEqual(options, { startMilliseconds: 60000, autoplay: true });
        assert.deepEqual(metadata, {
            type: 'video',
            headers: { 'User-Agent': 'MarlowenDesktop/1.2.3 (Linux; x86_64) Chrome/108' },
            metadata: { Id: 'abc', Name: 'Film', MediaType: 'Video' },
            media: {},
            frameRate: 23.976
        });
        assert.equal(audio, 2);
        assert.equal(subtitle, 2);
        assert.equal(player.currentSrc(), url);
        page.close();
    });

    await t.test('frame rate falls back to the average and is left out when unknown', async () => {
        const cases = [
            [{ Index: 0, Type: 'Video', AverageFrameRate: 25 }, 25],
            [{ Index: 0, Type: 'Video', RealFrameRate: 0, AverageFrameRate: 0 }, undefined],
            [{ Index: 0, Type: 'Audio' }, undefined]
        ];
        for (const [stream, expected] of cases) {
            const { page, player, channel } = await setup();
            await player.play(playOptions({ playerStartPositionTicks: undefined, mediaSource: mediaSource([stream]) }));
            const [, options, metadata] = channel.argsOf('player', 'load')[0];
            assert.equal(metadata.frameRate, expected, JSON.stringify(stream));
            assert.equal(options.startMilliseconds, 0);
            page.close();
        }
    });

    await t.test('stream selectors from the defaults, external streams not counted', async () => {
        // [DefaultAudioStreamIndex, DefaultSubtitleStreamIndex, playMethod] -> [audio, subtitle]
        const cases = [
            [
                [1, null, 'DirectPlay'],
                [1, -1]
            ],
            [
                [3, 4, 'DirectPlay'],
                [2, 1]
            ],
            [
                [3, 6, 'DirectStream'],
                [2, 2]
            ],
            [
                [3, 5, 'DirectPlay'],
                [2, '#,' + subtitleUrl]
            ],
            [
                [1, 8, 'DirectPlay'],
                [1, '#,' + extractedUrl]
            ],
            [
                [1, 7, 'DirectPlay'],
                [1, -1]
            ],
            [
                [1, 99, 'DirectPlay'],
                [1, -1]
            ],
            [
                [1, -1, 'DirectPlay'],
                [1, -1]
            ],
            [
                [3, 6, 'Transcode'],
                [1, 2]
            ],
            [
                [null, 4, 'DirectPlay'],
                [1, 1]
            ],
            [
                [-1, 4, 'DirectPlay'],
                [1, 1]
            ],
            // The server's external audio file is no libmpv track of the file.
            [
                [2, 4, 'DirectPlay'],
                [1, 1]
            ]
        ];
        for (const [[audioIndex, subtitleIndex, playMethod], expected] of cases) {
            const { page, player, channel } = await setup();
            await player.play(
                playOptions(
                    { playMethod },
                    { DefaultAudioStreamIndex: audioIndex, DefaultSubtitleStreamIndex: subtitleIndex }
                )
            );
            const args = channel.argsOf('player', 'load')[0];
            assert.deepEqual(args.slice(3), expected, JSON.stringify([audioIndex, subtitleIndex, playMethod]));
            page.close();
        }
    });
});

test('track changes use relative indexes', async () => {
    const cases = [
        // [method, index, playMethod] -> selector sent
        ['setSubtitleStreamIndex', 6, 'DirectPlay', ['setSubtitleStream', 2]],
        ['setSubtitleStreamIndex', 4, 'DirectPlay', ['setSubtitleStream', 1]],
        ['setSubtitleStreamIndex', 5, 'DirectPlay', ['setSubtitleStream', '#,' + subtitleUrl]],
        ['setSubtitleStreamIndex', 7, 'DirectPlay', ['setSubtitleStream', -1]],
        ['setSubtitleStreamIndex', -1, 'DirectPlay', ['setSubtitleStream', -1]],
        ['setAudioStreamIndex', 3, 'DirectPlay', ['setAudioStream', 2]],
        ['setAudioStreamIndex', 1, 'DirectPlay', ['setAudioStream', 1]],
        ['setAudioStreamIndex', 3, 'Transcode', ['setAudioStream', 1]],
        ['setAudioStreamIndex', -1, 'Transcode', ['setAudioStream', -1]],
        ['setAudioStreamIndex', 2, 'DirectPlay', ['setAudioStream', -1]]
    ];
    for (const [method, index, playMethod, [nativeMethod, selector]] of cases) {
        const { page, player, channel } = await setup();
        await player.play(playOptions({ playMethod }));
        player[method](index);
        assert.deepEqual(channel.argsOf('player', nativeMethod), [[selector]], `${method}(${index}) ${playMethod}`);
        page.close();
    }
});

test('video container and native signals', async (t) => {
    await t.test('the container is made once, with the signals connected once', async () => {
        const { page, player, channel, client, doc } = await setup();
        doc.body.appendChild(doc.createElement('main'));
        await player.play(playOptions({ backdropUrl: 'http://127.0.0.1:8321/Items/abc/Images/Backdrop/0' }));
        const dlg = doc.querySelector('.videoPlayerContainer');
        assert.equal(doc.body.firstChild, dlg);
        assert.equal(dlg.style.position, 'fixed');
        assert.equal(dlg.style.display, 'flex');
        assert.equal(dlg.style.alignItems, 'center');
        assert.equal(dlg.style.zIndex, '1000');
        assert.match(dlg.style.backgroundImage, /Images\/Backdrop\/0/);
        assert.equal(dlg.style.backgroundSize, 'cover');
        assert.ok(doc.body.classList.contains('hide-scroll'));
        assert.deepEqual(
            client.log.filter((e) => e.kind === 'backdrop'),
            [{ kind: 'backdrop', level: 2 }]
        );
        assert.deepEqual(
            connectedCounts(channel),
            nativeSignals.map(() => 1)
        );

        // The signals the player does not act on are written to the console.
        channel.signal('player', 'buffering').emit(42);
        channel.signal('player', 'onVideoRecangleChanged').emit();
        assert.ok(page.consoleLines.some((l) => /buffering/.test(l.text) && /42/.test(l.text)));
        assert.ok(page.consoleLines.some((l) => /onVideoRecangleChanged/.test(l.text)));

        await player.play(playOptions());
        assert.equal(doc.querySelectorAll('.videoPlayerContainer').length, 1);
        assert.deepEqual(
            connectedCounts(channel),
            nativeSignals.map(() => 1)
        );
        page.close();
    });

    await t.test('a windowed play has no z-index and no hide-scroll', async () => {
        const { page, player, doc, client } = await setup();
        await player.play(playOptions({ fullscreen: false }));
        assert.equal(doc.querySelector('.videoPlayerContainer').style.zIndex, '');
        assert.equal(doc.body.classList.contains('hide-scroll'), false);
        assert.equal(
            client.log.some((e) => e.kind === 'loading'),
            false
        );
        page.close();
    });

    await t.test('first playing, pause and unpause', async () => {
        const { page, player, channel, client, doc } = await setup();
        const info = page.window.kezInfo;
        info.settings.video.default_playback_speed = 1.25;
        await player.play(playOptions({ backdropUrl: 'http://127.0.0.1:8321/b.jpg' }));
        channel.clear();
        const playing = channel.signal('player', 'playing');
        playing.emit();
        const dlg = doc.querySelector('.videoPlayerContainer');
        assert.equal(dlg.style.zIndex, 'unset');
        assert.equal(dlg.style.backgroundImage, '');
        assert.deepEqual(
            channel.calls.map((c) => [c.method, ...c.args]),
            [
                ['setVolume', 80],
                ['setPlaybackRate', 1250],
                ['notifyRateChange', 1.25],
                ['setVideoRectangle', 0, 0, 0, 0]
            ]
        );
        assert.equal(
            client.log.some((e) => e.kind === 'save'),
            false,
            'the first volume is not saved'
        );
        assert.deepEqual(
            client.log.filter((e) => e.kind !== 'event' && e.kind !== 'backdrop').map((e) => e.kind),
            ['loading', 'loading', 'osd']
        );
        assert.deepEqual(client.eventNames(), ['playing']);
        assert.ok(client.log.filter((e) => e.kind === 'event').every((e) => e.target === player));

        client.clear();
        channel.clear();
        channel.signal('player', 'paused').emit();
        assert.equal(player.paused(), true);
        playing.emit();
        playing.emit();
        assert.deepEqual(client.eventNames(), ['pause', 'unpause', 'playing', 'playing']);
        assert.equal(player.paused(), false);
        assert.equal(channel.calls.length, 0, 'the first-play steps run once per item');
        page.close();
    });

    await t.test('an item that starts paused is started by its first paused', async () => {
        const { page, player, channel, client, doc } = await setup();
        await player.play(playOptions({ backdropUrl: 'http://127.0.0.1:8321/b.jpg' }));
        channel.clear();
        client.clear();
        channel.signal('player', 'paused').emit();
        const dlg = doc.querySelector('.videoPlayerContainer');
        assert.equal(dlg.style.backgroundImage, '', 'the backdrop gives way to the picture');
        assert.equal(dlg.style.zIndex, 'unset');
        assert.deepEqual(
            channel.calls.map((c) => [c.method, ...c.args]),
            [
                ['setVolume', 80],
                ['setPlaybackRate', 1000],
                ['notifyRateChange', 1],
                ['setVideoRectangle', 0, 0, 0, 0]
            ]
        );
        assert.deepEqual(
            client.log.filter((e) => e.kind === 'loading').map((e) => e.name),
            ['hide'],
            'the loading indicator is hidden'
        );
        assert.ok(
            client.log.some((e) => e.kind === 'osd'),
            'the on-screen display is shown'
        );
        assert.deepEqual(client.eventNames(), ['pause']);
        assert.equal(player.paused(), true);

        client.clear();
        channel.clear();
        channel.signal('player', 'playing').emit();
        assert.deepEqual(client.eventNames(), ['unpause', 'playing']);
        assert.equal(channel.calls.length, 0, 'the first-play steps ran once');
        page.close();
    });

    await t.test('position, duration, buffered ranges and the end of the item', async () => {
        const { page, player, channel, client } = await setup();
        const options = playOptions();
        await player.play(options);
        assert.equal(player.duration(), null);
        assert.equal(player.seekable(), false);
        assert.equal(player.currentTime(), null);
        channel.signal('player', 'updateDuration').emit(0);
        assert.equal(player.duration(), null);
        channel.signal('player', 'updateDuration').emit(5400000);
        channel.signal('player', 'positionUpdate').emit(61000);
        channel.signal('player', 'bufferedRangesUpdated').emit([{ start: 0, end: 900000000 }]);
        assert.equal(player.duration(), 5400000);
        assert.equal(player.seekable(), true);
        assert.equal(player.currentTime(), 61000);
        assert.deepEqual(plain(player.getBufferedRanges()), [{ start: 0, end: 900000000 }]);
        assert.deepEqual(client.eventNames(), ['timeupdate']);

        player.currentTime(120500);
        channel.answer('player', 'getPosition', 61234);
        assert.equal(await player.currentTimeAsync(), 61234);
        assert.deepEqual(channel.argsOf('player', 'seekTo'), [[120500]]);

        client.clear();
        channel.signal('player', 'finished').emit();
        assert.deepEqual(
            client.log.map((e) => [e.name, e.args]),
            [['stopped', [{ src: options.url }]]]
        );
        assert.equal(player.currentSrc(), null);
        assert.equal(player.currentTime(), null);
        page.close();
    });

    await t.test('stop(true) stops, reports and removes the video', async () => {
        const { page, player, channel, client, doc } = await setup();
        const options = playOptions();
        await player.play(options);
        channel.signal('player', 'updateDuration').emit(5000);
        client.clear();
        channel.clear();
        await player.stop(true);
        assert.deepEqual(
            client.log.map((e) => e.name || e.kind),
            ['stopped', 'backdrop']
        );
        assert.deepEqual(client.log[0].args, [{ src: options.url }]);
        assert.deepEqual(client.log[1].level, 0);
        assert.deepEqual(
            channel.callsOf('player').map((c) => [c.method, ...c.args]),
            [['stop'], ['stop'], ['setVideoRectangle', -1, 0, 0, 0]]
        );
        assert.equal(doc.querySelector('.videoPlayerContainer'), null);
        assert.equal(doc.body.classList.contains('hide-scroll'), false);
        assert.deepEqual(
            connectedCounts(channel),
            nativeSignals.map(() => 0)
        );
        assert.equal(player.duration(), null);
        // Native signals after destroy reach nothing.
        channel.signal('player', 'playing').emit();
        assert.equal(client.eventNames().length, 1);

        // A new play builds the container and connects again.
        await player.play(playOptions());
        assert.deepEqual(
            connectedCounts(channel),
            nativeSignals.map(() => 1)
        );
        page.close();
    });

    await t.test('stop without destroying keeps the video', async () => {
        const { page, player, channel, doc } = await setup();
        await player.play(playOptions());
        await player.stop(false);
        assert.deepEqual(channel.argsOf('player', 'stop'), [[]]);
        assert.ok(doc.querySelector('.videoPlayerContainer'));
        page.close();
    });

    await t.test('errors offer a retry with transcoding', async () => {
        for (const [confirmAnswer, expected] of [
            [true, { type: 'mediadecodeerror' }],
            [false, { type: 'mediadecodeerror', streamInfo: { mediaSource: { SupportsTranscoding: false } } }]
        ]) {
            const { page, player, channel, client, doc } = await setup({ confirmAnswer });
            await player.play(playOptions());
            channel.signal('player', 'error').emit('loading failed');
            await settle();
            assert.equal(doc.querySelector('.videoPlayerContainer'), null);
            const asked = client.log.find((e) => e.kind === 'confirm').options;
            assert.deepEqual(plain(asked), {
                title: 'Playback Failed',
                text: 'Playback failed with error "loading failed". Retry with transcode? (Note this may hang the player.)',
                cancelText: 'Cancel',
                confirmText: 'Retry'
            });
            const errors = client.log.filter((e) => e.name === 'error');
            assert.deepEqual(
                errors.map((e) => e.args),
                [[expected]]
            );
            page.close();
        }
    });
});

test('video volume, mute and rate', async (t) => {
    await t.test('setVolume rounds, clamps, ignores what is not a number and saves as a fraction', async () => {
        const cases = [
            // [value, save] -> [native volume or null, saved value or null, volumechange]
            [
                [150, undefined],
                [100, 1, true]
            ],
            [
                [-5, undefined],
                [0, null, true]
            ],
            [
                [33.6, undefined],
                [34, 0.34, true]
            ],
            [
                ['47', undefined],
                [47, 0.47, true]
            ],
            [
                [62, false],
                [62, null, false]
            ],
            [
                ['abc', undefined],
                [null, null, false]
            ],
            [
                [NaN, undefined],
                [null, null, false]
            ],
            [
                [undefined, undefined],
                [null, null, false]
            ]
        ];
        for (const [[value, save], [nativeVolume, saved, event]] of cases) {
            const { page, player, channel, client } = await setup();
            player.setVolume(20, false);
            channel.clear();
            if (save === undefined) {
                player.setVolume(value);
            } else {
                player.setVolume(value, save);
            }
            const label = JSON.stringify([value, save]);
            assert.deepEqual(
                channel.argsOf('player', 'setVolume'),
                nativeVolume === null ? [] : [[nativeVolume]],
                label
            );
            assert.equal(player.getVolume(), nativeVolume === null ? 20 : nativeVolume, label);
            assert.deepEqual(
                client.log.filter((e) => e.kind === 'save').map((e) => e.value),
                saved === null ? [] : [saved],
                label
            );
            assert.equal(client.eventNames().includes('volumechange'), event, label);
            page.close();
        }
    });

    await t.test('volume steps and mute', async () => {
        const { page, player, channel, client } = await setup();
        assert.equal(player.getVolume(), 100);
        player.volumeUp();
        player.volumeDown();
        player.volumeDown();
        player.setVolume(1, false);
        player.volumeDown();
        assert.deepEqual(channel.argsOf('player', 'setVolume'), [[100], [98], [96], [1], [0]]);
        client.clear();
        player.setMute(true);
        assert.equal(player.isMuted(), true);
        player.setMute(false, false);
        assert.equal(player.isMuted(), false);
        assert.deepEqual(channel.argsOf('player', 'setMuted'), [[true], [false]]);
        assert.deepEqual(client.eventNames(), ['volumechange']);
        page.close();
    });

    await t.test('playback rate: setting default, text values, native thousandths', async () => {
        const info = defaultInfo();
        info.settings.video.default_playback_speed = 1.5;
        const { page, player, channel } = await setup({ info });
        assert.equal(player.getPlaybackRate(), 1.5);
        player.setPlaybackRate('1.75');
        assert.equal(player.getPlaybackRate(), 1.75);
        player.setPlaybackRate(0.5);
        assert.deepEqual(channel.argsOf('player', 'setPlaybackRate'), [[1750], [500]]);
        assert.deepEqual(channel.argsOf('player', 'notifyRateChange'), [[1.75], [0.5]]);
        page.close();

        const bare = defaultInfo();
        delete bare.settings.video;
        const other = await setup({ info: bare });
        assert.equal(other.player.getPlaybackRate(), 1);
        other.page.close();
    });

    await t.test('subtitle offset in seconds, sent in milliseconds', async () => {
        const { page, player, channel } = await setup();
        player.setSubtitleOffset(-0.25);
        player.setSubtitleOffset(2.5);
        assert.equal(player.getSubtitleOffset(), 2.5);
        player.enableShowingSubtitleOffset();
        assert.equal(player.isShowingSubtitleOffsetEnabled(), true);
        player.resetSubtitleOffset();
        assert.equal(player.getSubtitleOffset(), 0);
        assert.equal(player.isShowingSubtitleOffsetEnabled(), false);
        assert.deepEqual(channel.argsOf('player', 'setSubtitleDelay'), [[-250], [2500], [0]]);
        page.close();
    });
});

test('video full screen, aspect ratio and statistics', async (t) => {
    await t.test('full screen reads the setting and toggles through the host command', async () => {
        const { page, player, channel } = await setup();
        const main = page.window.kezInfo.settings.main;
        assert.equal(player.isFullscreen(), false);
        channel.signal('settings', 'sectionValueUpdate').emit('main', { fullscreen: true });
        assert.equal(main.fullscreen, true);
        assert.equal(player.isFullscreen(), true);
        channel.signal('settings', 'sectionValueUpdate').emit('main', { fullscreen: 'true' });
        assert.equal(player.isFullscreen(), false);
        player.toggleFullscreen();
        assert.deepEqual(channel.argsOf('input', 'executeActions'), [[['host:fullscreen']]]);
        page.close();

        const info = defaultInfo();
        delete info.settings.main;
        const other = await setup({ info });
        assert.equal(other.player.isFullscreen(), false);
        other.page.close();
    });

    await t.test('aspect ratios from the setting description, written through the settings', async () => {
        const info = defaultInfo();
        info.settings.video.aspect = 'zoom';
        info.settingsDescriptions.video = [
            { key: 'cache', options: [{ value: 75, title: 'Default' }] },
            {
                key: 'aspect',
                displayName: 'Aspect Ratio',
                options: [
                    { value: 'custom', title: 'Default' },
                    { value: 'normal', title: 'video.aspect.normal' },
                    { value: 'zoom', title: 'video.aspect.zoom' },
                    { value: 'force_4_3', title: 'video.aspect.force_4_3' },
                    { value: 'stretch', title: 'video.aspect.stretch' }
                ]
            }
        ];
        const { page, player, channel } = await setup({ info });
        assert.deepEqual(plain(player.getSupportedAspectRatios()), [
            { id: 'custom', name: 'Default', selected: false },
            { id: 'normal', name: 'T(Auto)', selected: false },
            { id: 'zoom', name: 'T(AspectRatioCover)', selected: true },
            { id: 'force_4_3', name: 'force_4_3', selected: false },
            { id: 'stretch', name: 'T(AspectRatioFill)', selected: false }
        ]);
        assert.equal(player.getAspectRatio(), 'zoom');
        player.setAspectRatio('stretch');
        assert.equal(player.getAspectRatio(), 'stretch');
        assert.deepEqual(channel.argsOf('settings', 'setValue'), [['video', 'aspect', 'stretch']]);
        page.close();
    });

    await t.test('statistics', async () => {
        const { page, player } = await setup();
        assert.deepEqual(plain(await player.getStats()), { categories: [] });
        await player.play(playOptions({ url: 'https://media.local/v.mkv' }));
        assert.deepEqual(plain(await player.getStats()), {
            categories: [
                {
                    stats: [
                        { label: 'T(LabelProtocol)', value: 'https' },
                        { label: 'T(LabelStreamType)', value: 'Video' }
                    ],
                    type: 'media'
                },
                { stats: [], type: 'video' },
                { stats: [], type: 'audio' }
            ]
        });
        page.close();
    });

    await t.test("supported audio streams are the item's audio streams", async () => {
        const { page, player } = await setup();
        assert.deepEqual(plain(player.getSupportedAudioStreams()), []);
        await player.play(playOptions());
        assert.deepEqual(
            plain(player.getSupportedAudioStreams()).map((s) => s.Index),
            [1, 2, 3]
        );
        page.close();
    });
});
