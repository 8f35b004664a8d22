'use strict';
// A stand-in for the page's end of the web channel: objects whose methods take a trailing callback and answer
// asynchronously, and signal members with connect/disconnect, as the page sees the native components.

// Values cross the channel as JSON; recording them this way also takes them out of the page's realm.
function plain(value) {
    return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

class FakeSignal {
    constructor(name) {
        this.name = name;
        this.handlers = [];
    }

    connect(handler) {
        if (typeof handler !== 'function') {
            throw new TypeError(`connect on ${this.name} needs a function`);
        }
        this.handlers.push(handler);
    }

    disconnect(handler) {
        const at = this.handlers.indexOf(handler);
        if (at < 0) {
            throw new Error(`disconnect on ${this.name} of a handler that is not connected`);
        }
        this.handlers.splice(at, 1);
    }

    emit(...args) {
        for (const handler of this.handlers.slice()) {
            handler(...args);
        }
    }
}

// The native names the page may use; a call to anything else fails as it would in the page.
const objectSpecs = {
    settings: {
        methods: ['setValue', 'setValues', 'value', 'removeValue', 'resetToDefault', 'resetToDefaultAll'],
        signals: ['sectionValueUpdate', 'groupUpdate']
    },
    input: { methods: ['executeActions'], signals: ['hostInput', 'volumeChanged', 'rateChanged', 'positionSeek'] },
    system: {
        methods: [
            'openExternalUrl',
            'exit',
            'hello',
            'jsLog',
            'checkServerConnectivity',
            'cancelServerConnectivity',
            'fetchPageForCSPWorkaround',
            'checkForUpdates'
        ],
        signals: [
            'updateInfoEmitted',
            'serverConnectivityResult',
            'serverConnectivityFailed',
            'pageContentReady',
            'pageFetchFailed'
        ]
    },
    display: { methods: [], signals: [] },
    player: {
        methods: [
            'load',
            'queueMedia',
            'clearQueue',
            'stop',
            'streamSwitch',
            'seekTo',
            'pause',
            'play',
            'notifyShuffleChange',
            'notifyRepeatChange',
            'notifyFullscreenChange',
            'notifyRateChange',
            'notifyQueueChange',
            'notifyPlaybackStop',
            'notifyDurationChange',
            'notifyPlaybackState',
            'notifyPosition',
            'notifySeek',
            'notifyMetadata',
            'notifyVolumeChange',
            'setVolume',
            'volume',
            'setMuted',
            'muted',
            'getAudioDeviceList',
            'setAudioDevice',
            'setAudioStream',
            'setSubtitleStream',
            'setAudioDelay',
            'setSubtitleDelay',
            'setVideoOnlyMode',
            'userCommand',
            'setVideoRectangle',
            'setPlaybackRate',
            'getPosition',
            'getDuration',
            'getWebPlaylist',
            'getCurrentWebPlaylistItemId',
            'setWebPlaylist'
        ],
        signals: [
            'playing',
            'buffering',
            'paused',
            'finished',
            'canceled',
            'error',
            'stopped',
            'stateChanged',
            'videoPlaybackActive',
            'windowVisible',
            'updateDuration',
            'positionUpdate',
            'bufferedRangesUpdated',
            'playbackRateChanged',
            'onVideoRecangleChanged',
            'webPlaylistChanged',
            'onMetaData',
            'shuffleChanged',
            'repeatChanged',
            'fullscreenChanged',
            'rateChanged',
            'queueChanged',
            'playbackStopped',
            'durationChanged',
            'playbackStateChanged',
            'positionChanged',
            'seekPerformed',
            'metadataChanged',
            'volumeChanged'
        ]
    },
    power: { methods: [], signals: [] },
    taskbar: { methods: [], signals: [] },
    window: { methods: ['setCursorVisibility'], signals: [] }
};

class FakeChannel {
    constructor() {
        this.calls = [];
        this.answers = {};
        this.objects = {};
        for (const [objectName, spec] of Object.entries(objectSpecs)) {
            const object = {};
            for (const method of spec.methods) {
                object[method] = (...args) => this._invoke(objectName, method, args);
            }
            for (const signal of spec.signals) {
                object[signal] = new FakeSignal(`${objectName}.${signal}`);
            }
            this.objects[objectName] = object;
        }
    }

    // answer: a value, or a function of the call's arguments.
    answer(objectName, method, answer) {
        this.answers[`${objectName}.${method}`] = answer;
    }

    _invoke(objectName, method, args) {
        let callback = null;
        if (args.length > 0 && typeof args[args.length - 1] === 'function') {
            callback = args.pop();
        }
        if (args.some((a) => typeof a === 'function')) {
            throw new TypeError(`${objectName}.${method}: only the last argument may be a callback`);
        }
        const recorded = args.map(plain);
        this.calls.push({ object: objectName, method, args: recorded });
        const key = `${objectName}.${method}`;
        const answer = typeof this.answers[key] === 'function' ? this.answers[key](...recorded) : this.answers[key];
        // Answers come back later, never during the call.
        const delivered = Promise.resolve().then(() => {
            if (callback) {
                callback(answer);
            }
            return answer;
        });
        return callback ? undefined : delivered;
    }

    signal(objectName, name) {
        return this.objects[objectName][name];
    }

    callsOf(objectName, method) {
        return this.calls.filter((c) => c.object === objectName && (!method || c.method === method));
    }

    argsOf(objectName, method) {
        return this.callsOf(objectName, method).map((c) => c.args);
    }

    clear() {
        this.calls.length = 0;
    }
}

module.exports = { FakeChannel, FakeSignal, plain };
