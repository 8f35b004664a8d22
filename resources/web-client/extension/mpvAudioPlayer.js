// The web client's audio player, driving the native player over the web channel.
(function () {
    'use strict';

    function nativePlayer() {
        return window.api.player;
    }

    function clampVolume(value) {
        return Math.min(Math.max(value, 0), 100);
    }

    // Numbers and numeric texts count; anything else is not a number.
    function toNumber(value) {
        if (typeof value === 'number') {
            return value;
        }
        if (typeof value === 'string' && value.trim() !== '') {
            return Number(value);
        }
        return NaN;
    }

    const supportedRates = [
        [0.5, "0.5x"], [0.75, "0.75x"], [1, "1x"], [1.25, "1.25x"], [1.5, "1.5x"], [1.75, "1.75x"], [2, "2x"]
    ];

    const fadeStep = 15;
    const fadeInterval = 100;

    class mpvAudioPlayer {
        constructor({ events, appHost, appSettings, toast }) {
            this.events = events;
            this.appHost = appHost;
            this.appSettings = appSettings;
            this.toast = toast;

            this.name = "MPV Audio Player";
            this.type = "mediaplayer";
            this.id = "mpvaudioplayer";
            this.syncPlayWrapAs = "htmlaudioplayer";
            this.useServerPlaybackInfoForAudio = true;

            this._currentSrc = null;
            this._currentPlayOptions = null;
            this._started = false;
            this._timeUpdated = false;
            this._currentTime = null;
            this._duration = undefined;
            this._paused = false;
            this._volume = clampVolume(Math.round(this._savedVolume() * 100));
            this._muted = false;
            this._playRate = 1;
            this._bufferedRanges = [];
            this._signalsConnected = false;
            this._fadingOut = false;
            this._fade = null;

            this._handlers = {
                playing: () => this._onPlaying(),
                positionUpdate: (time) => this._onTimeUpdate(time),
                finished: () => this._onEndedInternal(),
                updateDuration: (duration) => this._onDuration(duration),
                error: (error) => this._onError(error),
                paused: () => this._onPause(),
                bufferedRangesUpdated: (ranges) => this._onBufferedRanges(ranges)
            };
        }

        // ---- native signals ----

        _connectSignals() {
            if (this._signalsConnected) {
                return;
            }
            const player = nativePlayer();
            for (const [name, handler] of Object.entries(this._handlers)) {
                player[name].connect(handler);
            }
            this._signalsConnected = true;
        }

        _disconnectSignals() {
            if (!this._signalsConnected) {
                return;
            }
            const player = nativePlayer();
            for (const [name, handler] of Object.entries(this._handlers)) {
                player[name].disconnect(handler);
            }
            this._signalsConnected = false;
        }

        _onPlaying() {
            if (!this._started) {
                this._started = true;
                const volume = this._savedVolume() * 100;
                this.setVolume(volume, clampVolume(Math.round(volume)) !== this.getVolume());
            }
            this.setPlaybackRate(this.getPlaybackRate());
            if (this._paused) {
                this._paused = false;
                this.events.trigger(this, 'unpause');
            }
            this.events.trigger(this, 'playing');
        }

        _onTimeUpdate(time) {
            if (this._fadingOut) {
                return;
            }
            this._currentTime = time;
            this._timeUpdated = true;
            this.events.trigger(this, 'timeupdate');
        }

        _onDuration(duration) {
            this._duration = duration;
        }

        _onPause() {
            this._paused = true;
            this.events.trigger(this, 'pause');
        }

        _onBufferedRanges(ranges) {
            this._bufferedRanges = Array.isArray(ranges) ? ranges : [];
        }

        _onEndedInternal() {
            this.events.trigger(this, 'stopped', [{ src: this._currentSrc }]);
            this._currentTime = null;
            this._currentSrc = null;
            this._currentPlayOptions = null;
        }

        _onError(error) {
            const text = "media error: " + error;
            console.error(text);
            if (this.toast) {
                this.toast(text);
            }
            this.events.trigger(this, 'error', [{ type: 'mediadecodeerror' }]);
        }

        _savedVolume() {
            const saved = parseFloat(this.appSettings.get("volume"));
            return Number.isFinite(saved) ? saved : 1;
        }

        // A cancelled fade settles its stop as well, so that nothing waits for it forever.
        _cancelFade() {
            const fade = this._fade;
            if (!fade) {
                return;
            }
            this._fade = null;
            this._fadingOut = false;
            clearTimeout(fade.timer);
            fade.resolve();
        }

        _fadeOutAndDestroy() {
            return new Promise((resolve) => {
                const original = this.getVolume();
                let volume = original;
                const fade = { timer: null, resolve: resolve };
                const step = () => {
                    volume = Math.max(volume - fadeStep, 0);
                    nativePlayer().setVolume(volume);
                    if (volume > 0) {
                        fade.timer = setTimeout(step, fadeInterval);
                        return;
                    }
                    this._fade = null;
                    this._fadingOut = false;
                    nativePlayer().pause();
                    this.setVolume(original, false);
                    this._onEndedInternal();
                    this.destroy();
                    resolve();
                };
                this._fade = fade;
                this._fadingOut = true;
                fade.timer = setTimeout(step, fadeInterval);
            });
        }

        // ---- the web client's player interface ----

        play(options) {
            this._started = false;
            this._timeUpdated = false;
            this._currentTime = null;
            this._duration = undefined;
            this._bufferedRanges = [];
            this._connectSignals();

            this._currentSrc = options.url;
            this._currentPlayOptions = options;
            const startMilliseconds = (options.playerStartPositionTicks || 0) / 10000;
            const metadata = {
                type: "music",
                headers: { "User-Agent": kezInfo.userAgent },
                metadata: options.item,
                media: {}
            };
            return new Promise((resolve) => {
                nativePlayer().load(options.url, { startMilliseconds: startMilliseconds, autoplay: true }, metadata,
                    "#1", "", resolve);
            });
        }

        stop(destroyPlayer) {
            this._cancelFade();
            if (!this._currentSrc) {
                return Promise.resolve();
            }
            if (!destroyPlayer) {
                nativePlayer().pause();
                this._onEndedInternal();
                return Promise.resolve();
            }
            return this._fadeOutAndDestroy();
        }

        destroy() {
            nativePlayer().stop();
            this._disconnectSignals();
            this._duration = undefined;
            this._bufferedRanges = [];
        }

        currentSrc() {
            return this._currentSrc;
        }

        currentTime(val) {
            if (val !== null && val !== undefined) {
                nativePlayer().seekTo(val);
                return;
            }
            return this._currentTime;
        }

        currentTimeAsync() {
            return new Promise((resolve) => nativePlayer().getPosition(resolve));
        }

        duration() {
            return this._duration ? this._duration : null;
        }

        seekable() {
            return Boolean(this._duration);
        }

        getBufferedRanges() {
            return this._bufferedRanges;
        }

        pause() {
            nativePlayer().pause();
        }

        unpause() {
            nativePlayer().play();
        }

        resume() {
            this._paused = false;
            nativePlayer().play();
        }

        paused() {
            return this._paused;
        }

        setPlaybackRate(value) {
            if (typeof value !== 'number' || !Number.isFinite(value)) {
                console.warn("mpvAudioPlayer: ignoring playback rate", value);
                return;
            }
            this._playRate = value;
            nativePlayer().setPlaybackRate(Math.round(value * 1000));
            nativePlayer().notifyRateChange(value);
        }

        getPlaybackRate() {
            return this._playRate;
        }

        getSupportedPlaybackRates() {
            return supportedRates.map(([id, name]) => ({ name: name, id: id }));
        }

        setVolume(val, save = true) {
            const number = toNumber(val);
            if (Number.isNaN(number)) {
                return;
            }
            const volume = clampVolume(Math.round(number));
            this._volume = volume;
            if (save) {
                this.saveVolume((volume || 100) / 100);
                this.events.trigger(this, 'volumechange');
            }
            nativePlayer().setVolume(volume);
        }

        getVolume() {
            return clampVolume(this._volume === undefined || this._volume === null ? 100 : this._volume);
        }

        volumeUp() {
            this.setVolume(Math.min(this.getVolume() + 2, 100));
        }

        volumeDown() {
            this.setVolume(Math.max(this.getVolume() - 2, 0));
        }

        setMute(mute, triggerEvent) {
            this._muted = mute;
            nativePlayer().setMuted(mute);
            if (triggerEvent !== false) {
                this.events.trigger(this, 'volumechange');
            }
        }

        isMuted() {
            return this._muted;
        }

        saveVolume(value) {
            if (value !== 0) {
                this.appSettings.set("volume", value);
            }
        }

        getDeviceProfile(item, options) {
            if (this.appHost && this.appHost.getDeviceProfile) {
                return this.appHost.getDeviceProfile(item, options);
            }
            return Promise.resolve({});
        }

        canPlayMediaType(mediaType) {
            return String(mediaType || '').toLowerCase() === 'audio';
        }

        supports(feature) {
            return ["PlaybackRate"].includes(feature);
        }
    }

    window._mpvAudioPlayer = mpvAudioPlayer;
})();
