'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, settle, plain } = require('./helpers/page');
const { eventHub, fakePlayer, inputClient } = require('./helpers/inputclient');

// A page with the injected scripts, the web client's objects and one input plugin made by the web client.
async function setup() {
    const page = openPage();
    const hub = eventHub();
    page.window.Events = hub;
    const client = inputClient();
    page.window.playbackManager = client.playbackManager;
    const plugin = new page.window._inputPlugin(client);
    await page.ready();
    page.channel.clear();
    const { channel, clock, window } = page;
    const emit = (object, signal, ...args) => channel.signal(object, signal).emit(...args);
    // What the plugin told the native player, in order.
    const reports = () => channel.callsOf('player').map((c) => [c.method, ...c.args]);
    return { page, hub, client, plugin, channel, clock, window, emit, reports };
}

// Starts a playback the way the web client announces one.
function start(env, player, { item = { Id: 'item-1', MediaType: player.mediaType } } = {}) {
    env.client.playbackManager._currentPlayer = player;
    env.client.state.item = item;
    env.hub.trigger(env.client.playbackManager, 'playbackstart', [player]);
}

test('actions become web-client commands, in order, always with empty options', async () => {
    const env = await setup();
    const remapped = {
        play_pause: 'playpause',
        seek_forward: 'fastforward',
        seek_backward: 'rewind',
        'host:fullscreen': 'togglefullscreen',
        cycle_audio: 'changeaudiotrack',
        cycle_subtitles: 'changesubtitletrack',
        increase_volume: 'volumeup',
        decrease_volume: 'volumedown',
        step_backward: 'previouschapter',
        step_forward: 'nextchapter',
        enter: 'select'
    };
    const passedOn = ['left', 'back', 'host:toggleDebug', 'host:cycle_setting main.alwaysOnTop', 'A', 'stop'];
    env.emit('input', 'hostInput', Object.keys(remapped));
    env.emit('input', 'hostInput', passedOn);
    env.emit('input', 'hostInput', ['play_pause', 'left']);
    assert.deepEqual(
        env.client.commands.map(([c, o]) => [c, plain(o)]),
        [...Object.values(remapped), ...passedOn, 'playpause', 'left'].map((c) => [c, {}])
    );

    env.client.commands.length = 0;
    env.emit('input', 'hostInput', ['shuffle', 'sorted']);
    assert.deepEqual(env.client.managerCalls, [
        ['setQueueShuffleMode', 'Shuffle'],
        ['setQueueShuffleMode', 'Sorted']
    ]);
    assert.deepEqual(env.client.commands, []);
    env.page.close();
});

test('hello comes once, after every listener is in place', async () => {
    const page = openPage();
    const hub = eventHub();
    page.window.Events = hub;
    const client = inputClient();
    let wiredAtHello = null;
    page.channel.answer('system', 'hello', () => {
        const count = (object, signal) => page.channel.signal(object, signal).handlers.length;
        wiredAtHello = {
            hostInput: count('input', 'hostInput'),
            volume: count('input', 'volumeChanged'),
            rate: count('input', 'rateChanged'),
            seek: count('input', 'positionSeek'),
            playbackRate: count('player', 'playbackRateChanged'),
            start: hub.count(client.playbackManager, 'playbackstart'),
            stop: hub.count(client.playbackManager, 'playbackstop'),
            queue: ['playlistitemremove', 'playlistitemadd', 'playlistitemchange'].map((n) =>
                hub.count(client.playbackManager, n)
            )
        };
    });
    new page.window._inputPlugin(client);
    assert.deepEqual(page.channel.argsOf('system', 'hello'), [], 'nothing before the channel is up');
    await page.ready();
    assert.deepEqual(page.channel.argsOf('system', 'hello'), [['kezInputPlugin']]);
    assert.deepEqual(wiredAtHello, {
        hostInput: 1,
        volume: 1,
        rate: 1,
        seek: 1,
        playbackRate: 1,
        start: 1,
        stop: 1,
        queue: [1, 1, 1]
    });
    page.close();
});

test('"previous" restarts a track that is 5 s in or the first, else goes back a track', async (t) => {
    const cases = [
        {
            name: 'music 3 s into the second track',
            type: 'Audio',
            time: 3000,
            index: 1,
            expected: ['previousTrack', 'p']
        },
        { name: 'music just under 5 s', type: 'Audio', time: 4999, index: 2, expected: ['previousTrack', 'p'] },
        { name: 'music exactly 5 s in', type: 'Audio', time: 5000, index: 1, expected: ['seekPercent', 0, 'p'] },
        { name: 'music 6 s in', type: 'Audio', time: 6000, index: 1, expected: ['seekPercent', 0, 'p'] },
        { name: 'music on the first track', type: 'Audio', time: 1000, index: 0, expected: ['seekPercent', 0, 'p'] },
        { name: 'a video late in the file', type: 'Video', time: 60000, index: 1, expected: ['previousTrack', 'p'] }
    ];
    for (const c of cases) {
        await t.test(c.name, async () => {
            const env = await setup();
            const player = fakePlayer('p', { mediaType: c.type });
            player.time = c.time;
            env.client.playbackManager._currentPlayer = player;
            env.client.state.index = c.index;
            env.emit('input', 'hostInput', ['previous']);
            assert.deepEqual(env.client.managerCalls, [c.expected]);
            assert.deepEqual(env.client.commands, []);
            env.page.close();
        });
    }
    await t.test('without a player nothing happens', async () => {
        const env = await setup();
        env.emit('input', 'hostInput', ['previous']);
        assert.deepEqual(env.client.managerCalls, []);
        assert.deepEqual(env.client.commands, []);
        env.page.close();
    });
});

test('the native volume, rate and seek reach the current player', async (t) => {
    await t.test('positionSeek seeks by percent and reports the position with rate 0', async () => {
        const env = await setup();
        const player = fakePlayer('p', { durationMs: 180000 });
        env.client.playbackManager._currentPlayer = player;
        env.emit('input', 'positionSeek', 90000);
        assert.deepEqual(env.client.managerCalls, [['seekPercent', 50, 'p']]);
        assert.deepEqual(env.reports(), [
            ['notifyPosition', 90000],
            ['notifyRateChange', 0]
        ]);

        // Without a player, or without a duration, the report still goes out.
        env.channel.clear();
        env.client.managerCalls.length = 0;
        player.durationMs = 0;
        env.emit('input', 'positionSeek', 1234.9);
        env.client.playbackManager._currentPlayer = null;
        env.emit('input', 'positionSeek', 20);
        assert.deepEqual(env.client.managerCalls, []);
        assert.deepEqual(env.reports(), [
            ['notifyPosition', 1234],
            ['notifyRateChange', 0],
            ['notifyPosition', 20],
            ['notifyRateChange', 0]
        ]);
        env.page.close();
    });

    await t.test('volume and rate go to the player that has them', async () => {
        const env = await setup();
        const player = fakePlayer('p');
        env.client.playbackManager._currentPlayer = player;
        env.emit('input', 'volumeChanged', 55);
        env.emit('input', 'rateChanged', 1.5);
        assert.deepEqual(player.calls, [
            ['setVolume', 55],
            ['setPlaybackRate', 1.5]
        ]);
        env.client.playbackManager._currentPlayer = { name: 'bare' };
        env.emit('input', 'volumeChanged', 10);
        env.emit('input', 'rateChanged', 2);
        env.client.playbackManager._currentPlayer = null;
        env.emit('input', 'volumeChanged', 10);
        assert.deepEqual(player.calls.length, 2);
        env.page.close();
    });

    await t.test('the native rate is mirrored into the player and announced on it', async () => {
        const env = await setup();
        const player = fakePlayer('p');
        start(env, player);
        env.channel.clear();
        player.rate = 2;
        env.emit('player', 'playbackRateChanged', 2);
        assert.equal(player._playRate, 2);
        assert.deepEqual(env.reports(), [['notifyRateChange', 2]]);
        env.page.close();
    });
});

test('a playback start reports the item and follows the new player only', async () => {
    const env = await setup();
    const first = fakePlayer('first', { volume: 40 });
    first.time = 1500.7;
    start(env, first, { item: { Id: 'movie', Name: 'Movie', MediaType: 'Video' } });
    assert.deepEqual(env.reports(), [
        ['notifyMetadata', { Id: 'movie', Name: 'Movie', MediaType: 'Video' }],
        ['notifyPosition', 1500],
        ['notifyVolumeChange', 0.4]
    ]);
    assert.equal(env.plugin.attachedPlayer, first);

    const second = fakePlayer('second', { volume: 80 });
    start(env, second);
    env.channel.clear();
    env.hub.trigger(first, 'volumechange');
    assert.deepEqual(env.reports(), [], 'the old player is no longer followed');
    env.hub.trigger(second, 'volumechange');
    assert.deepEqual(env.reports(), [['notifyVolumeChange', 0.8]]);

    // The same player again is not attached twice.
    start(env, second);
    env.channel.clear();
    env.hub.trigger(second, 'volumechange');
    assert.equal(env.reports().length, 1);
    env.page.close();
});

test('timeupdate reports only noticeable steps, and a jump as a seek', async () => {
    const env = await setup();
    const player = fakePlayer('p');
    start(env, player);
    // The start reported 0, so the first step is no jump; every check remembers its position.
    const steps = [
        [10000, [['notifyPosition', 10000]]],
        [10040, []],
        [10150, [['notifyPosition', 10150]]],
        [
            15150,
            [
                ['notifyRateChange', 0],
                ['notifySeek', 15150]
            ]
        ],
        [15200, []]
    ];
    for (const [time, expected] of steps) {
        env.channel.clear();
        player.time = time;
        env.hub.trigger(player, 'timeupdate');
        assert.deepEqual(env.reports(), expected, `at ${time} ms`);
    }
    player.time = null;
    env.channel.clear();
    env.hub.trigger(player, 'timeupdate');
    assert.deepEqual(env.reports(), [], 'no time, no report');
    env.page.close();
});

test('while playing the position is polled every 500 ms and the duration every second', async () => {
    const env = await setup();
    const player = fakePlayer('p', { durationMs: 60000 });
    start(env, player);
    player.time = 1000;
    env.channel.clear();
    env.client.state.queue = [{ Id: 'a' }, { Id: 'b' }];
    env.client.state.index = 0;
    env.hub.trigger(player, 'playing');
    assert.deepEqual(env.reports(), [
        ['notifyPlaybackState', 'Playing'],
        ['notifyQueueChange', true, false],
        ['notifyRateChange', 1],
        ['notifyDurationChange', 60000],
        ['notifyPosition', 1000]
    ]);

    env.channel.clear();
    player.time = 1100;
    env.clock.tick(500);
    player.durationMs = 61000;
    player.time = 1120;
    env.clock.tick(500);
    // Every poll reports the position, however small the step; the duration only when it changed (at 1 s,
    // where the duration poll, started first, runs first).
    assert.deepEqual(env.reports(), [
        ['notifyPosition', 1100],
        ['notifyDurationChange', 61000],
        ['notifyPosition', 1120]
    ]);

    env.channel.clear();
    player.time = 9000;
    env.clock.tick(500);
    assert.deepEqual(env.reports(), [
        ['notifyRateChange', 0],
        ['notifySeek', 9000]
    ]);

    // Pause stops the duration poll only.
    env.hub.trigger(player, 'pause');
    env.channel.clear();
    player.durationMs = 90000;
    player.time = 9100;
    env.clock.tick(1000);
    assert.deepEqual(env.reports(), [
        ['notifyPosition', 9100],
        ['notifyPosition', 9100]
    ]);

    // A stop ends both, and the next playing reports the duration afresh.
    env.hub.trigger(player, 'playbackstop');
    env.channel.clear();
    env.clock.tick(3000);
    assert.deepEqual(env.reports(), []);
    assert.equal(env.clock.pending(), 0);
    player.durationMs = 60000;
    env.hub.trigger(player, 'playing');
    assert.ok(env.reports().some(([m, v]) => m === 'notifyDurationChange' && v === 60000));
    env.page.close();
});

test('pause, shuffle, repeat, rate and the end of playback are reported', async (t) => {
    await t.test('pause', async () => {
        const env = await setup();
        const player = fakePlayer('p');
        start(env, player);
        env.channel.clear();
        env.hub.trigger(player, 'pause');
        assert.deepEqual(env.reports(), [
            ['notifyPlaybackState', 'Paused'],
            ['notifyRateChange', 0]
        ]);
        env.page.close();
    });

    await t.test('shuffle is true only for "Shuffle"; repeat passes its mode', async () => {
        const env = await setup();
        const player = fakePlayer('p');
        start(env, player);
        env.channel.clear();
        for (const mode of ['Shuffle', 'Sorted', 'Other']) {
            env.client.state.shuffle = mode;
            env.hub.trigger(player, 'shufflequeuemodechange');
        }
        env.client.state.repeat = 'RepeatAll';
        env.hub.trigger(player, 'repeatmodechange');
        assert.deepEqual(env.reports(), [
            ['notifyShuffleChange', true],
            ['notifyShuffleChange', false],
            ['notifyShuffleChange', false],
            ['notifyRepeatChange', 'RepeatAll']
        ]);
        env.page.close();
    });

    await t.test("the player's own rate change", async () => {
        const env = await setup();
        const player = fakePlayer('p', { rate: 1.25 });
        start(env, player);
        env.channel.clear();
        env.hub.trigger(player, 'ratechange');
        assert.deepEqual(env.reports(), [['notifyRateChange', 1.25]]);
        env.page.close();
    });

    await t.test("the playback manager's stop says whether something follows", async () => {
        const env = await setup();
        env.hub.trigger(env.client.playbackManager, 'playbackstop', [{ nextMediaType: 'Audio' }]);
        env.hub.trigger(env.client.playbackManager, 'playbackstop', [{ nextMediaType: null }]);
        env.hub.trigger(env.client.playbackManager, 'playbackstop', []);
        assert.deepEqual(env.reports(), [
            ['notifyPlaybackStop', true],
            ['notifyPlaybackStop', false],
            ['notifyPlaybackStop', false]
        ]);
        env.page.close();
    });
});

test('the queue report', async (t) => {
    const cases = [
        {
            name: 'first of three videos',
            type: 'Video',
            queue: 3,
            index: 0,
            expected: [['notifyQueueChange', true, false]]
        },
        { name: 'last video', type: 'Video', queue: 3, index: 2, expected: [['notifyQueueChange', false, true]] },
        {
            name: 'first track of music can always go back',
            type: 'Audio',
            queue: 2,
            index: 0,
            expected: [['notifyQueueChange', true, true]]
        },
        { name: 'no current index', type: 'Video', queue: 2, index: -1, expected: [] }
    ];
    for (const c of cases) {
        await t.test(c.name, async () => {
            const env = await setup();
            env.client.state.queue = Array.from({ length: c.queue }, (_, i) => ({ Id: `i${i}` }));
            env.client.state.index = c.index;
            env.client.state.item = { Id: 'x', MediaType: c.type };
            env.hub.trigger(env.client.playbackManager, 'playlistitemchange');
            assert.deepEqual(env.reports(), c.expected);
            env.page.close();
        });
    }

    await t.test('a failing queue is logged, not thrown', async () => {
        const env = await setup();
        env.client.playbackManager._playQueueManager.getPlaylist = () => {
            throw new Error('broken queue');
        };
        env.hub.trigger(env.client.playbackManager, 'playlistitemadd');
        assert.deepEqual(env.reports(), []);
        assert.ok(
            env.page.consoleLines.some(
                (l) => l.level === 'error' && l.text.startsWith('PlayerMedia: Error in updateQueueState:')
            ),
            JSON.stringify(env.page.consoleLines)
        );
        env.page.close();
    });
});

test('a native full-screen change is announced on the current player once', async () => {
    const env = await setup();
    // The page-side shell announces it too, through the global playback manager; leave only the plugin's share.
    delete env.window.playbackManager;
    const player = fakePlayer('p');
    env.client.playbackManager._currentPlayer = player;
    let seen = 0;
    env.hub.on(player, 'fullscreenchange', () => seen++);
    env.emit('settings', 'sectionValueUpdate', 'main', { fullscreen: true });
    assert.equal(seen, 1);
    env.emit('settings', 'sectionValueUpdate', 'main', { fullscreen: true });
    env.emit('settings', 'sectionValueUpdate', 'main', { layout: 'tv' });
    env.emit('settings', 'sectionValueUpdate', 'audio', { channels: '5.1' });
    assert.equal(seen, 1, 'the same value again, or another section, announces nothing');
    env.emit('settings', 'sectionValueUpdate', 'main', { fullscreen: false });
    assert.equal(seen, 2);
    env.page.close();
});

test('destroy stops the polls and lets go of the player and the playback manager', async () => {
    const env = await setup();
    const player = fakePlayer('p');
    start(env, player);
    env.hub.trigger(player, 'playing');
    assert.equal(env.clock.pending(), 2);
    env.plugin.destroy();
    assert.equal(env.clock.pending(), 0);
    assert.equal(env.plugin.attachedPlayer, null);
    for (const name of [
        'shufflequeuemodechange',
        'repeatmodechange',
        'playing',
        'pause',
        'playbackstop',
        'volumechange',
        'timeupdate'
    ]) {
        assert.equal(env.hub.count(player, name), 0, name);
    }
    assert.equal(env.hub.count(player, 'ratechange'), 1, 'the rate listener stays');
    for (const name of ['playlistitemremove', 'playlistitemadd', 'playlistitemchange', 'playbackstop']) {
        assert.equal(env.hub.count(env.client.playbackManager, name), 0, name);
    }
    assert.ok(env.page.consoleLines.some((l) => l.text === 'SystemMedia: inputPlugin destroyed and cleaned up'));
    env.page.close();
});

test('without the native player the rate listener is reported missing', async () => {
    const page = openPage();
    page.window.Events = eventHub();
    const client = inputClient();
    page.channel.objects.player = undefined;
    new page.window._inputPlugin(client);
    await page.ready();
    await settle();
    assert.ok(
        page.consoleLines.some((l) =>
            l.text.startsWith('SystemMedia: Cannot attach playbackRateChanged listener - api:')
        ),
        JSON.stringify(page.consoleLines)
    );
    assert.deepEqual(page.channel.argsOf('system', 'hello'), [['kezInputPlugin']]);
    page.close();
});
