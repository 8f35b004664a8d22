// The web client's audio player, driving the native player over the web channel. It builds on the base that the
// video player's script, joined ahead of this one, leaves in window._mpvPlayerBase; without that base there is
// no audio player, and the scripts behind this one go on.
(function () {
    "use strict";

    const mpvPlayerBase = window._mpvPlayerBase;
    if (typeof mpvPlayerBase !== "function") {
        console.error("mpvAudioPlayer: the players' base is missing; the audio player is left out");
        return;
    }

    function nativePlayer() {
        return window.api.player;
    }

    const fadeStep = 15;
    const fadeInterval = 100;

    class mpvAudioPlayer extends mpvPlayerBase {
        constructor({ events, appHost, appSettings, toast }) {
            super(
                { events, appHost, appSettings },
                {
                    logName: "mpvAudioPlayer",
                    mediaType: "audio",
                    features: ["PlaybackRate"],
                    maxPlaybackRate: 2
                }
            );
            this.toast = toast;

            this.name = "MPV Audio Player";
            this.id = "mpvaudioplayer";
            this.syncPlayWrapAs = "htmlaudioplayer";
            this.useServerPlaybackInfoForAudio = true;

            this._volume = this._roundedVolume(this._savedVolume() * 100);
            this._playRate = 1;
            this._fadingOut = false;
            this._fade = null;
        }

        // ---- native signals ----

        _onPlaying() {
            if (!this._started) {
                this._started = true;
                const volume = this._savedVolume() * 100;
                this.setVolume(volume, this._roundedVolume(volume) !== this.getVolume());
            }
            this.setPlaybackRate(this.getPlaybackRate());
            this._raisePlaying();
        }

        _onTimeUpdate(time) {
            if (this._fadingOut) {
                return;
            }
            super._onTimeUpdate(time);
        }

        _onError(error) {
            const text = "media error: " + error;
            console.error(text);
            if (this.toast) {
                this.toast(text);
            }
            this.events.trigger(this, "error", [{ type: "mediadecodeerror" }]);
        }

        // A volume of 0 is saved as full, so that the next item is not silent.
        _volumeToSave(volume) {
            return (volume || 100) / 100;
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
            this._resetForPlay();
            this._duration = undefined;
            this._connectSignals();

            this._currentSrc = options.url;
            this._currentPlayOptions = options;
            return this._load(options, this._loadMetadata("music", options), "#1", "");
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
            this._forgetPlayback();
        }
    }

    window._mpvAudioPlayer = mpvAudioPlayer;
})();
