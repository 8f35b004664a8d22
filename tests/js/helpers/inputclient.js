'use strict';
// The web client's objects as the input plugin uses them: an event hub, an input manager that records its
// commands, a playback manager over a queue, and players whose time, duration and volume a test sets.

const TICKS_PER_MS = 10000;

// Handlers are called as handler(event, ...args), the web client's way.
function eventHub() {
    const handlers = new Map();
    const list = (obj, name) => {
        if (!handlers.has(obj)) {
            handlers.set(obj, new Map());
        }
        const byName = handlers.get(obj);
        if (!byName.has(name)) {
            byName.set(name, []);
        }
        return byName.get(name);
    };
    return {
        on(obj, name, fn) {
            list(obj, name).push(fn);
        },
        off(obj, name, fn) {
            const l = list(obj, name);
            const at = l.indexOf(fn);
            if (at >= 0) {
                l.splice(at, 1);
            }
        },
        trigger(obj, name, args = []) {
            for (const fn of list(obj, name).slice()) {
                fn({ type: name, target: obj }, ...args);
            }
        },
        count(obj, name) {
            return list(obj, name).length;
        }
    };
}

function fakePlayer(name, { mediaType = 'Video', durationMs = 180000, volume = 40, rate = 1 } = {}) {
    return {
        name,
        mediaType,
        time: 0,
        durationMs,
        volume,
        rate,
        _playRate: rate,
        calls: [],
        getVolume() {
            return this.volume;
        },
        setVolume(v) {
            this.calls.push(['setVolume', v]);
        },
        getPlaybackRate() {
            return this.rate;
        },
        setPlaybackRate(r) {
            this.calls.push(['setPlaybackRate', r]);
        }
    };
}

function inputClient() {
    const commands = [];
    const managerCalls = [];
    const state = { queue: [], index: -1, shuffle: 'Sorted', repeat: 'RepeatNone', item: null };
    const playbackManager = {
        _currentPlayer: null,
        _playQueueManager: {
            getPlaylist: () => state.queue.slice(),
            getCurrentPlaylistIndex: () => state.index
        },
        setQueueShuffleMode: (mode) => managerCalls.push(['setQueueShuffleMode', mode]),
        isPlayingAudio: (player) => !!player && player.mediaType === 'Audio',
        currentTime: (player) => {
            const p = player || playbackManager._currentPlayer;
            return p && p.time !== null ? p.time : undefined;
        },
        duration: (player) => {
            const p = player || playbackManager._currentPlayer;
            return p && p.durationMs ? p.durationMs * TICKS_PER_MS : null;
        },
        getCurrentPlaylistIndex: () => state.index,
        seekPercent: (percent, player) => managerCalls.push(['seekPercent', percent, player && player.name]),
        previousTrack: (player) => managerCalls.push(['previousTrack', player && player.name]),
        getPlayerState: () => ({ NowPlayingItem: state.item }),
        getQueueShuffleMode: () => state.shuffle,
        getRepeatMode: () => state.repeat
    };
    const inputManager = {
        handleCommand: (command, options) => commands.push([command, options])
    };
    return { inputManager, playbackManager, commands, managerCalls, state };
}

module.exports = { eventHub, fakePlayer, inputClient, TICKS_PER_MS };
