// The page's end of remote-style input: native actions become web-client commands, the native volume, rate
// and seek requests reach the current player, and the web client's playback is reported back to the native
// player, which echoes it for the screensaver and the system's now-playing display.
// kezInfo and the kez* hooks keep a legacy name: see src/base/paths/LegacyNames.h.
(function () {
    "use strict";

    // Native action names that the web client knows under another name.
    const commandFor = {
        play_pause: "playpause",
        seek_forward: "fastforward",
        seek_backward: "rewind",
        "host:fullscreen": "togglefullscreen",
        cycle_audio: "changeaudiotrack",
        cycle_subtitles: "changesubtitletrack",
        increase_volume: "volumeup",
        decrease_volume: "volumedown",
        step_backward: "previouschapter",
        step_forward: "nextchapter",
        enter: "select"
    };

    const ticksPerMs = 10000;
    const restartThresholdMs = 5000;
    const seekJumpMs = 2000;
    const positionStepMs = 100;
    const durationPollMs = 1000;
    const positionPollMs = 500;

    const playerEvents = [
        "shufflequeuemodechange",
        "repeatmodechange",
        "playing",
        "pause",
        "playbackstop",
        "volumechange",
        "ratechange",
        "timeupdate"
    ];
    const queueEvents = ["playlistitemremove", "playlistitemadd", "playlistitemchange"];

    function hasValue(value) {
        return value !== undefined && value !== null;
    }

    class inputPlugin {
        constructor({ inputManager, playbackManager }) {
            this.name = "Input Plugin";
            this.type = "input";
            this.id = "inputPlugin";
            this.durationCheckInterval = null;
            this.positionUpdateInterval = null;
            this.attachedPlayer = null;

            this._inputManager = inputManager;
            this._playbackManager = playbackManager;
            this._api = null;
            this._lastReportedPosition = 0;
            this._lastReportedDuration = 0;
            const main = kezInfo.settings && kezInfo.settings.main;
            this._lastFullscreen = main ? main.fullscreen : undefined;

            this._onHostInput = (actions) => this._handleActions(actions);
            this._onQueueEvent = () => this._updateQueueState();
            this._onManagerStop = (e, stopInfo) => {
                this._updateQueueState();
                this._notify("notifyPlaybackStop", !!(stopInfo && stopInfo.nextMediaType));
            };
            this._onPlaybackStart = (e, player) => this._playbackStarted(player);
            this._playerHandlers = {
                shufflequeuemodechange: () =>
                    this._notify("notifyShuffleChange", this._playbackManager.getQueueShuffleMode() === "Shuffle"),
                repeatmodechange: () => this._notify("notifyRepeatChange", this._playbackManager.getRepeatMode()),
                playing: () => this._onPlaying(),
                pause: () => this._onPause(),
                playbackstop: () => this._onPlayerStop(),
                volumechange: () => {
                    const player = this.attachedPlayer;
                    if (player && typeof player.getVolume === "function") {
                        this._notify("notifyVolumeChange", player.getVolume() / 100);
                    }
                },
                ratechange: () => {
                    const player = this.attachedPlayer;
                    if (player && typeof player.getPlaybackRate === "function") {
                        this._notify("notifyRateChange", player.getPlaybackRate());
                    }
                },
                timeupdate: () => this._checkPosition(false)
            };

            this._setup();
        }

        async _setup() {
            this._api = await window.apiPromise;
            this._api.input.hostInput.connect(this._onHostInput);
            this._attachGlobalListeners();
            window.Events.on(this._playbackManager, "playbackstart", this._onPlaybackStart);
            // From here on the native side sends every mapped action to the page.
            this._api.system.hello("kezInputPlugin");
        }

        _notify(method, ...args) {
            if (this._api && this._api.player) {
                this._api.player[method](...args);
            }
        }

        _currentPlayer() {
            return this._playbackManager._currentPlayer;
        }

        _currentTime(player) {
            const time = this._playbackManager.currentTime(player);
            return hasValue(time) ? time : null;
        }

        // ---- actions ----

        _handleActions(actions) {
            for (const action of actions || []) {
                // The open client-settings dialog (nativeshell.js) takes the navigation actions first.
                const dialogActions = kezInfo.dialogActions;
                if (typeof dialogActions === "function" && dialogActions(action)) {
                    continue;
                }
                if (action === "shuffle") {
                    this._playbackManager.setQueueShuffleMode("Shuffle");
                } else if (action === "sorted") {
                    this._playbackManager.setQueueShuffleMode("Sorted");
                } else if (action === "previous") {
                    this._previous();
                } else {
                    const command = Object.prototype.hasOwnProperty.call(commandFor, action)
                        ? commandFor[action]
                        : action;
                    this._inputManager.handleCommand(command, {});
                }
            }
        }

        // Music goes back a track only near the start of one; later it starts the track again.
        _previous() {
            const manager = this._playbackManager;
            const player = this._currentPlayer();
            if (!player) {
                return;
            }
            if (!manager.isPlayingAudio(player)) {
                manager.previousTrack(player);
                return;
            }
            const time = this._currentTime(player) || 0;
            if (time >= restartThresholdMs || manager.getCurrentPlaylistIndex(player) <= 0) {
                manager.seekPercent(0, player);
            } else {
                manager.previousTrack(player);
            }
        }

        // ---- queue ----

        _updateQueueState() {
            try {
                if (!this._api || !this._api.player) {
                    return;
                }
                const queue = this._playbackManager._playQueueManager;
                const playlist = queue.getPlaylist();
                const index = queue.getCurrentPlaylistIndex();
                if (!Array.isArray(playlist) || typeof index !== "number" || index < 0) {
                    return;
                }
                const state = this._playbackManager.getPlayerState();
                const item = state && state.NowPlayingItem;
                const canNext = index < playlist.length - 1;
                const canPrevious = item && item.MediaType === "Audio" ? true : index > 0;
                this._api.player.notifyQueueChange(canNext, canPrevious);
            } catch (e) {
                console.error("PlayerMedia: Error in updateQueueState:", e);
            }
        }

        // ---- listeners that live as long as the plugin ----

        _attachGlobalListeners() {
            kezInfo.settingsUpdate.push((section) => {
                if (section !== "main") {
                    return;
                }
                const fullscreen = kezInfo.settings.main.fullscreen;
                if (fullscreen === this._lastFullscreen) {
                    return;
                }
                this._lastFullscreen = fullscreen;
                const player = this._currentPlayer();
                if (player) {
                    window.Events.trigger(player, "fullscreenchange");
                }
            });

            const api = window.api;
            if (api && api.player) {
                api.player.playbackRateChanged.connect((rate) => {
                    const player = this._currentPlayer();
                    if (!player) {
                        return;
                    }
                    if (player._playRate !== undefined) {
                        player._playRate = rate;
                    }
                    window.Events.trigger(player, "ratechange");
                });
            } else {
                console.log(
                    "SystemMedia: Cannot attach playbackRateChanged listener - api:",
                    !!api,
                    "player:",
                    !!(api && api.player)
                );
            }

            if (api && api.input) {
                api.input.volumeChanged.connect((volume) => {
                    const player = this._currentPlayer();
                    if (player && typeof player.setVolume === "function") {
                        player.setVolume(volume);
                    }
                });
                api.input.rateChanged.connect((rate) => {
                    const player = this._currentPlayer();
                    if (player && typeof player.setPlaybackRate === "function") {
                        player.setPlaybackRate(rate);
                    }
                });
                api.input.positionSeek.connect((positionMs) => this._seekTo(positionMs));
            }

            for (const name of queueEvents) {
                window.Events.on(this._playbackManager, name, this._onQueueEvent);
            }
            window.Events.on(this._playbackManager, "playbackstop", this._onManagerStop);
        }

        _seekTo(positionMs) {
            const player = this._currentPlayer();
            if (player) {
                const duration = this._playbackManager.duration(player);
                if (duration) {
                    this._playbackManager.seekPercent(((positionMs * ticksPerMs) / duration) * 100, player);
                }
            }
            this._notify("notifyPosition", Math.floor(positionMs));
            this._lastReportedPosition = positionMs;
            // Now-playing clients stop advancing the position on their own until playback goes on.
            this._notify("notifyRateChange", 0.0);
        }

        // ---- the current playback ----

        _playbackStarted(player) {
            if (!player) {
                return;
            }
            const state = this._playbackManager.getPlayerState(player);
            if (state && state.NowPlayingItem) {
                this._notify("notifyMetadata", state.NowPlayingItem);
                const time = this._currentTime(player);
                if (time !== null) {
                    this._notify("notifyPosition", Math.floor(time));
                    this._lastReportedPosition = time;
                }
                if (typeof player.getVolume === "function") {
                    this._notify("notifyVolumeChange", player.getVolume() / 100);
                }
            }
            if (player !== this.attachedPlayer) {
                this._detachPlayer(playerEvents);
                this.attachedPlayer = player;
                for (const name of playerEvents) {
                    window.Events.on(player, name, this._playerHandlers[name]);
                }
            }
        }

        _detachPlayer(names) {
            if (!this.attachedPlayer) {
                return;
            }
            for (const name of names) {
                window.Events.off(this.attachedPlayer, name, this._playerHandlers[name]);
            }
        }

        _onPlaying() {
            this._notify("notifyPlaybackState", "Playing");
            this._updateQueueState();
            this._notify("notifyRateChange", 1.0);
            this._stopDurationPoll();
            this._checkDuration();
            this.durationCheckInterval = setInterval(() => this._checkDuration(), durationPollMs);
            const time = this._currentTime(this.attachedPlayer);
            if (time !== null) {
                this._notify("notifyPosition", Math.floor(time));
            }
            this._stopPositionPoll();
            this.positionUpdateInterval = setInterval(() => this._checkPosition(true), positionPollMs);
        }

        _onPause() {
            this._notify("notifyPlaybackState", "Paused");
            this._notify("notifyRateChange", 0.0);
            this._stopDurationPoll();
            const time = this._currentTime(this.attachedPlayer);
            if (time !== null) {
                this._lastReportedPosition = time;
            }
        }

        _onPlayerStop() {
            this._stopDurationPoll();
            this._stopPositionPoll();
            this._lastReportedDuration = 0;
            this._lastReportedPosition = 0;
        }

        _checkDuration() {
            const duration = this._playbackManager.duration(this.attachedPlayer);
            if (!duration) {
                return;
            }
            const durationMs = Math.floor(duration / ticksPerMs);
            if (durationMs !== this._lastReportedDuration) {
                this._lastReportedDuration = durationMs;
                this._notify("notifyDurationChange", durationMs);
            }
        }

        // A jump of more than two seconds is a seek; the poll reports every position, an event only a
        // noticeable step.
        _checkPosition(poll) {
            const position = this._currentTime(this.attachedPlayer);
            if (position === null) {
                return;
            }
            const difference = Math.abs(position - this._lastReportedPosition);
            if (this._lastReportedPosition > 0 && difference > seekJumpMs) {
                this._notify("notifyRateChange", 0.0);
                this._notify("notifySeek", Math.floor(position));
            } else if (poll || difference > positionStepMs) {
                this._notify("notifyPosition", Math.floor(position));
            }
            this._lastReportedPosition = position;
        }

        _stopDurationPoll() {
            if (this.durationCheckInterval !== null) {
                clearInterval(this.durationCheckInterval);
                this.durationCheckInterval = null;
            }
        }

        _stopPositionPoll() {
            if (this.positionUpdateInterval !== null) {
                clearInterval(this.positionUpdateInterval);
                this.positionUpdateInterval = null;
            }
        }

        destroy() {
            this._stopDurationPoll();
            this._stopPositionPoll();
            if (this.attachedPlayer) {
                this._detachPlayer(playerEvents.filter((name) => name !== "ratechange"));
                this.attachedPlayer = null;
            }
            if (window.playbackManager) {
                for (const name of queueEvents) {
                    window.Events.off(window.playbackManager, name, this._onQueueEvent);
                }
                window.Events.off(window.playbackManager, "playbackstop", this._onManagerStop);
            }
            console.log("SystemMedia: inputPlugin destroyed and cleaned up");
        }
    }

    window._inputPlugin = inputPlugin;
})();
