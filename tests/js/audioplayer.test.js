'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, settle, plain } = require('./helpers/page');
const { webClient } = require('./helpers/webclient');

const trackUrl = 'http://127.0.0.1:8321/Audio/song/universal?static=true';

async function setup({ savedVolume = 0.4 } = {}) {
    const page = openPage();
    await page.ready();
    const client = webClient({ savedVolume });
    const player = new page.window._mpvAudioPlayer(client);
    page.channel.answer('player', 'load', true);
    return { page, client, player, channel: page.channel, clock: page.clock };
}

function song(extra = {}) {
    return Object.assign({ url: trackUrl, item: { Id: 'song', Name: 'Song', MediaType: 'Audio' } }, extra);
}

const followed = [
    'playing',
    'positionUpdate',
    'finished',
    'updateDuration',
    'error',
    'paused',
    'bufferedRangesUpdated'
];

function connectedCounts(channel) {
    return followed.map((name) => channel.signal('player', name).handlers.length);
}

test('audio player identity and load', async () => {
    const { page, player, channel } = await setup();
    assert.equal(player.name, 'MPV Audio Player');
    assert.equal(player.type, 'mediaplayer');
    assert.equal(player.id, 'mpvaudioplayer');
    assert.equal(player.syncPlayWrapAs, 'htmlaudioplayer');
    assert.equal(player.useServerPlaybackInfoForAudio, true);
    assert.equal(player.priority, undefined);
    assert.equal(player.canPlayMediaType('audio'), true);
    assert.equal(player.canPlayMediaType('Audio'), true);
    assert.equal(player.canPlayMediaType('Video'), false);
    assert.equal(player.supports('PlaybackRate'), true);
    assert.equal(player.supports('SetAspectRatio'), false);
    assert.deepEqual(
        plain(player.getSupportedPlaybackRates()).map((r) => r.name),
        ['0.5x', '0.75x', '1x', '1.25x', '1.5x', '1.75x', '2x']
    );
    assert.equal(player.getVolume(), 40, 'starts at the saved volume');
    assert.equal(player.getPlaybackRate(), 1);
    assert.deepEqual(
        connectedCounts(channel),
        followed.map(() => 0)
    );

    assert.equal(await player.play(song({ playerStartPositionTicks: 25000000 })), true);
    assert.deepEqual(channel.argsOf('player', 'load'), [
        [
            trackUrl,
            { startMilliseconds: 2500, autoplay: true },
            {
                type: 'music',
                headers: { 'User-Agent': 'MarlowenDesktop/1.2.3 (Linux; x86_64) Chrome/108' },
                metadata: { Id: 'song', Name: 'Song', MediaType: 'Audio' },
                media: {}
            },
            '#1',
            ''
        ]
    ]);
    await player.play(song());
    assert.deepEqual(
        connectedCounts(channel),
        followed.map(() => 1),
        'connected once'
    );
    page.close();
});

test('audio playing events and the first volume', async (t) => {
    await t.test('the saved volume is applied without saving when it is already current', async () => {
        const { page, player, channel, client } = await setup();
        await player.play(song());
        channel.clear();
        channel.signal('player', 'playing').emit();
        assert.deepEqual(
            channel.calls.map((c) => [c.method, ...c.args]),
            [
                ['setVolume', 40],
                ['setPlaybackRate', 1000],
                ['notifyRateChange', 1]
            ]
        );
        assert.deepEqual(client.eventNames(), ['playing']);

        client.clear();
        channel.clear();
        channel.signal('player', 'paused').emit();
        channel.signal('player', 'playing').emit();
        // The rate goes out on every playing, the volume only on the first.
        assert.deepEqual(
            channel.calls.map((c) => c.method),
            ['setPlaybackRate', 'notifyRateChange']
        );
        assert.deepEqual(client.eventNames(), ['pause', 'unpause', 'playing']);
        page.close();
    });

    await t.test('a saved volume that differs from the current one is saved again', async () => {
        const { page, player, channel, client } = await setup();
        player.setVolume(70, false);
        await player.play(song());
        channel.signal('player', 'playing').emit();
        assert.deepEqual(channel.argsOf('player', 'setVolume').slice(-1), [[40]]);
        assert.deepEqual(
            client.log.filter((e) => e.kind === 'save').map((e) => e.value),
            [0.4]
        );
        assert.ok(client.eventNames().includes('volumechange'));
        page.close();
    });

    await t.test('setVolume: rounding, clamping, and a zero volume saved as full', async () => {
        const cases = [
            [150, 100, 1],
            [-3, 0, 1],
            [0, 0, 1],
            [12.4, 12, 0.12],
            ['abc', null, null],
            [null, null, null]
        ];
        for (const [value, nativeVolume, saved] of cases) {
            const { page, player, channel, client } = await setup();
            player.setVolume(value);
            assert.deepEqual(
                channel.argsOf('player', 'setVolume'),
                nativeVolume === null ? [] : [[nativeVolume]],
                String(value)
            );
            assert.deepEqual(
                client.log.filter((e) => e.kind === 'save').map((e) => e.value),
                saved === null ? [] : [saved],
                String(value)
            );
            assert.equal(player.getVolume(), nativeVolume === null ? 40 : nativeVolume);
            page.close();
        }
    });

    await t.test('errors are shown and reported', async () => {
        const { page, player, channel, client } = await setup();
        await player.play(song());
        channel.signal('player', 'error').emit('cannot open');
        assert.deepEqual(
            client.log.filter((e) => e.kind === 'toast'),
            [{ kind: 'toast', text: 'media error: cannot open' }]
        );
        assert.deepEqual(
            client.log.filter((e) => e.name === 'error').map((e) => e.args),
            [[{ type: 'mediadecodeerror' }]]
        );
        assert.ok(page.consoleLines.some((l) => l.level === 'error' && l.text === 'media error: cannot open'));
        page.close();
    });

    await t.test('position, duration and the end of the item', async () => {
        const { page, player, channel, client } = await setup();
        await player.play(song());
        assert.equal(player.duration(), null);
        channel.signal('player', 'updateDuration').emit(180000);
        channel.signal('player', 'positionUpdate').emit(1500);
        assert.equal(player.duration(), 180000);
        assert.equal(player.currentTime(), 1500);
        channel.signal('player', 'finished').emit();
        assert.deepEqual(
            client.log.filter((e) => e.kind === 'event').map((e) => [e.name, e.args]),
            [
                ['timeupdate', undefined],
                ['stopped', [{ src: trackUrl }]]
            ]
        );
        assert.equal(player.currentSrc(), null);
        // A new play forgets the old duration.
        await player.play(song());
        assert.equal(player.duration(), null);
        page.close();
    });
});

test('audio stop', async (t) => {
    await t.test('stop(true) fades out 15 per 100 ms, then pauses and restores the volume', async () => {
        const { page, player, channel, client, clock } = await setup();
        await player.play(song());
        channel.signal('player', 'playing').emit();
        client.clear();
        channel.clear();
        let done = false;
        const stopped = player.stop(true).then(() => {
            done = true;
        });
        const playerCalls = () => channel.callsOf('player').map((c) => [c.method, ...c.args]);
        assert.deepEqual(playerCalls(), [], 'nothing before the first step');
        clock.tick(99);
        assert.deepEqual(playerCalls(), []);
        clock.tick(1);
        assert.deepEqual(playerCalls(), [['setVolume', 25]]);
        // Position updates are held back while fading.
        channel.signal('player', 'positionUpdate').emit(9000);
        clock.tick(100);
        assert.deepEqual(playerCalls(), [
            ['setVolume', 25],
            ['setVolume', 10]
        ]);
        await settle();
        assert.equal(done, false);
        clock.tick(100);
        assert.deepEqual(playerCalls(), [
            ['setVolume', 25],
            ['setVolume', 10],
            ['setVolume', 0],
            ['pause'],
            ['setVolume', 40],
            ['stop']
        ]);
        await stopped;
        assert.deepEqual(
            client.log.map((e) => [e.name, e.args]),
            [['stopped', [{ src: trackUrl }]]]
        );
        assert.equal(
            client.log.some((e) => e.kind === 'save'),
            false,
            'the restored volume is not saved'
        );
        assert.equal(player.getVolume(), 40);
        assert.equal(clock.pending(), 0);
        assert.deepEqual(
            connectedCounts(channel),
            followed.map(() => 0)
        );
        page.close();
    });

    await t.test('a small volume reaches 0 in one step', async () => {
        const { page, player, channel, clock } = await setup({ savedVolume: 0.1 });
        await player.play(song());
        channel.clear();
        const stopped = player.stop(true);
        clock.tick(100);
        await stopped;
        assert.deepEqual(channel.argsOf('player', 'setVolume'), [[0], [10]]);
        page.close();
    });

    await t.test('stop(false) pauses and ends without fading', async () => {
        const { page, player, channel, client, clock } = await setup();
        await player.play(song());
        channel.clear();
        await player.stop(false);
        assert.deepEqual(
            channel.callsOf('player').map((c) => c.method),
            ['pause']
        );
        assert.deepEqual(client.eventNames(), ['stopped']);
        assert.equal(clock.pending(), 0);
        assert.deepEqual(
            connectedCounts(channel),
            followed.map(() => 1)
        );
        page.close();
    });

    await t.test('stop without a source only resolves', async () => {
        const { page, player, channel, client } = await setup();
        await player.stop(true);
        await player.stop(false);
        assert.equal(channel.callsOf('player').length, 0);
        assert.deepEqual(client.eventNames(), []);
        page.close();
    });

    await t.test('a second stop cancels the running fade', async () => {
        const { page, player, channel, client, clock } = await setup();
        await player.play(song());
        channel.clear();
        const fading = player.stop(true);
        clock.tick(100);
        await player.stop(false);
        await fading;
        clock.tick(1000);
        assert.deepEqual(
            channel.callsOf('player').map((c) => [c.method, ...c.args]),
            [['setVolume', 25], ['pause']]
        );
        assert.deepEqual(client.eventNames(), ['stopped']);
        // Position updates flow again once the fade is gone.
        await player.play(song());
        channel.signal('player', 'positionUpdate').emit(100);
        assert.equal(player.currentTime(), 100);
        page.close();
    });
});
