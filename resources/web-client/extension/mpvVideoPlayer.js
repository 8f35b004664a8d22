// The web client's video and audio players, driving the native player over the web channel. There is no media
// element: the picture is the native video item under the transparent page.
//
// What both players share is the base below. The host joins the extension scripts in a fixed order with this one
// ahead of the audio player's, and each is wrapped in a function of its own, so the base is handed on as
// window._mpvPlayerBase; the audio player takes it when its script runs, before any script of the page.
// kezInfo and the kez* hooks keep a legacy name: see src/base/paths/LegacyNames.h.
(function () {
    "use strict";

    function nativePlayer() {
        return window.api.player;
    }

    function clampVolume(value) {
        return Math.min(Math.max(value, 0), 100);
    }

    // Numbers and numeric texts count; anything else is not a number.
    function toNumber(value) {
        if (typeof value === "number") {
            return value;
        }
        if (typeof value === "string" && value.trim() !== "") {
            return Number(value);
        }
        return NaN;
    }

    const supportedRates = [
        [0.5, "0.5x"],
        [0.75, "0.75x"],
        [1, "1x"],
        [1.25, "1.25x"],
        [1.5, "1.5x"],
        [1.75, "1.75x"],
        [2, "2x"],
        [2.5, "2.5x"],
        [3, "3x"],
        [3.5, "3.5x"],
        [4, "4.0x"]
    ];

    // The state, the native signals and the parts of the web client's player interface that the two players
    // share. traits: logName (the prefix of console lines), mediaType, features (for supports) and
    // maxPlaybackRate (the fastest rate offered).
    class mpvPlayerBase {
        constructor({ events, appHost, appSettings }, traits) {
            this.events = events;
            this.appHost = appHost;
            this.appSettings = appSettings;
            this._traits = traits;

            this.type = "mediaplayer";

            this._currentSrc = null;
            this._currentPlayOptions = null;
            this._started = false;
            this._timeUpdated = false;
            this._currentTime = null;
            this._duration = undefined;
            this._paused = false;
            this._volume = 100;
            this._muted = false;
            this._playRate = undefined;
            this._bufferedRanges = [];
            this._signalsConnected = false;

            // A player adds the signals it only logs before it first connects.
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

        // The end of every native playing, after what a player does on its own.
        _raisePlaying() {
            if (this._paused) {
                this._paused = false;
                this.events.trigger(this, "unpause");
            }
            this.events.trigger(this, "playing");
        }

        _onTimeUpdate(time) {
            this._currentTime = time;
            this._timeUpdated = true;
            this.events.trigger(this, "timeupdate");
        }

        _onDuration(duration) {
            this._duration = duration;
        }

        _onPause() {
            this._paused = true;
            this.events.trigger(this, "pause");
        }

        _onBufferedRanges(ranges) {
            this._bufferedRanges = Array.isArray(ranges) ? ranges : [];
        }

        _onEndedInternal() {
            this.events.trigger(this, "stopped", [{ src: this._currentSrc }]);
            this._currentTime = null;
            this._currentSrc = null;
            this._currentPlayOptions = null;
        }

        // ---- loading ----

        _savedVolume() {
            const saved = parseFloat(this.appSettings.get("volume"));
            return Number.isFinite(saved) ? saved : 1;
        }

        _resetForPlay() {
            this._started = false;
            this._timeUpdated = false;
            this._currentTime = null;
            this._bufferedRanges = [];
        }

        _loadMetadata(type, options) {
            return {
                type: type,
                headers: { "User-Agent": kezInfo.userAgent },
                metadata: options.item,
                media: {}
            };
        }

        // Settles with the native player's answer.
        _load(options, metadata, audioSelector, subtitleSelector) {
            const startMilliseconds = (options.playerStartPositionTicks || 0) / 10000;
            return new Promise((resolve) => {
                nativePlayer().load(
                    options.url,
                    { startMilliseconds: startMilliseconds, autoplay: true },
                    metadata,
                    audioSelector,
                    subtitleSelector,
                    resolve
                );
            });
        }

        // What destroy does once the native player has stopped.
        _forgetPlayback() {
            this._disconnectSignals();
            this._duration = undefined;
            this._bufferedRanges = [];
        }

        // ---- volume ----

        _roundedVolume(value) {
            return clampVolume(Math.round(value));
        }

        // The saved value (0 to 1) of a volume set with saving.
        _volumeToSave(volume) {
            return volume / 100;
        }

        // ---- the web client's player interface ----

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

        // The rate a value given to setPlaybackRate stands for.
        _playbackRateOf(value) {
            return value;
        }

        setPlaybackRate(value) {
            const rate = this._playbackRateOf(value);
            if (typeof rate !== "number" || !Number.isFinite(rate)) {
                console.warn(this._traits.logName + ": ignoring playback rate", value);
                return;
            }
            this._playRate = rate;
            nativePlayer().setPlaybackRate(Math.round(rate * 1000));
            nativePlayer().notifyRateChange(rate);
        }

        getPlaybackRate() {
            return this._playRate;
        }

        getSupportedPlaybackRates() {
            return supportedRates
                .filter(([id]) => id <= this._traits.maxPlaybackRate)
                .map(([id, name]) => ({ name: name, id: id }));
        }

        setVolume(val, save = true) {
            const number = toNumber(val);
            if (Number.isNaN(number)) {
                return;
            }
            const volume = this._roundedVolume(number);
            this._volume = volume;
            if (save) {
                this.saveVolume(this._volumeToSave(volume));
                this.events.trigger(this, "volumechange");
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
                this.events.trigger(this, "volumechange");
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
            return String(mediaType || "").toLowerCase() === this._traits.mediaType;
        }

        supports(feature) {
            return this._traits.features.includes(feature);
        }
    }

    window._mpvPlayerBase = mpvPlayerBase;

    function mediaStreams(mediaSource) {
        return mediaSource && Array.isArray(mediaSource.MediaStreams) ? mediaSource.MediaStreams : [];
    }

    // libmpv numbers the file's own tracks of each type from 1; external streams of the server are not among them.
    function relativeStreamIndex(mediaSource, type, index) {
        let position = 0;
        for (const stream of mediaStreams(mediaSource)) {
            if (stream.Type !== type || stream.IsExternal) {
                continue;
            }
            position++;
            if (stream.Index === index) {
                return position;
            }
        }
        return null;
    }

    function cssUrl(url) {
        return (
            'url("' +
            String(url)
                .replace(/["\\]/g, "\\$&")
                .replace(/[\r\n]/g, "") +
            '")'
        );
    }

    const loggedSignals = [
        "buffering",
        "canceled",
        "stopped",
        "stateChanged",
        "videoPlaybackActive",
        "windowVisible",
        "onVideoRecangleChanged",
        "onMetaData"
    ];

    class mpvVideoPlayer extends mpvPlayerBase {
        constructor({ events, loading, appRouter, globalize, appHost, appSettings, confirm, dashboard }) {
            super(
                { events, appHost, appSettings },
                {
                    logName: "mpvVideoPlayer",
                    mediaType: "video",
                    features: ["PlaybackRate", "SetAspectRatio"],
                    maxPlaybackRate: 4
                }
            );
            this.loading = loading;
            this.appRouter = appRouter;
            this.globalize = globalize;
            this.confirm = confirm;
            this.dashboard = dashboard;

            this.name = "MPV Video Player";
            this.id = "mpvvideoplayer";
            this.syncPlayWrapAs = "htmlvideoplayer";
            this.priority = -1;
            this.useFullSubtitleUrls = true;
            this.isLocalPlayer = true;
            this.isFetching = false;

            this._videoDialog = null;
            this._subtitleTrackIndexToSetOnPlaying = -1;
            this._audioTrackIndexToSetOnPlaying = null;
            this._subtitleOffset = 0;
            this._showSubtitleOffset = false;

            for (const name of loggedSignals) {
                this._handlers[name] = (...args) => console.log("mpvVideoPlayer: native " + name, ...args);
            }
        }

        // ---- native signals ----

        // The item's first native state, playing or paused (a pause given while it loaded): it has started,
        // and the loading indicator and the backdrop give way to the picture.
        _onStarted() {
            if (!this._started) {
                this._started = true;
                this.loading.hide();
                this.setVolume(this._savedVolume() * 100, false);
                this.setPlaybackRate(this.getPlaybackRate());
                const dlg = this._videoDialog;
                if (dlg) {
                    dlg.style.backgroundImage = "";
                }
                if (this._currentPlayOptions && this._currentPlayOptions.fullscreen) {
                    this.appRouter.showVideoOsd();
                    if (dlg) {
                        // Let the web client's on-screen display above the container receive input.
                        dlg.style.zIndex = "unset";
                    }
                }
                nativePlayer().setVideoRectangle(0, 0, 0, 0);
            }
        }

        _onPlaying() {
            this._onStarted();
            this._raisePlaying();
        }

        _onPause() {
            this._onStarted();
            super._onPause();
        }

        async _onError(error) {
            this._removeMediaDialog();
            console.error("media error: " + error);
            const errorData = { type: "mediadecodeerror" };
            try {
                await this.confirm({
                    title: "Playback Failed",
                    text:
                        'Playback failed with error "' +
                        error +
                        '". Retry with transcode? (Note this may hang the player.)',
                    cancelText: "Cancel",
                    confirmText: "Retry"
                });
            } catch {
                // Declined: keep the web client from retrying with a transcode.
                errorData.streamInfo = { mediaSource: { SupportsTranscoding: false } };
            }
            this.events.trigger(this, "error", [errorData]);
        }

        // ---- loading ----

        _mediaSource() {
            return (this._currentPlayOptions && this._currentPlayOptions.mediaSource) || null;
        }

        _isTranscode() {
            return Boolean(this._currentPlayOptions) && this._currentPlayOptions.playMethod === "Transcode";
        }

        _subtitleSelector(index) {
            if (index === null || index === undefined || index < 0) {
                return -1;
            }
            const mediaSource = this._mediaSource();
            const stream = mediaStreams(mediaSource).find((s) => s.Index === index && s.Type === "Subtitle");
            if (stream && stream.DeliveryMethod === "External" && stream.DeliveryUrl) {
                // The native player loads the file itself.
                return "#," + stream.DeliveryUrl;
            }
            const relative = relativeStreamIndex(mediaSource, "Subtitle", index);
            return relative === null ? -1 : relative;
        }

        _createMediaElement(options) {
            let dlg = document.querySelector(".videoPlayerContainer");
            if (!dlg) {
                dlg = document.createElement("div");
                dlg.classList.add("videoPlayerContainer");
                const style = dlg.style;
                style.position = "fixed";
                style.top = "0";
                style.bottom = "0";
                style.left = "0";
                style.right = "0";
                style.display = "flex";
                style.alignItems = "center";
                style.justifyContent = "center";
                if (options.fullscreen) {
                    style.zIndex = "1000";
                }
                if (options.backdropUrl) {
                    style.backgroundImage = cssUrl(options.backdropUrl);
                    style.backgroundPosition = "center center";
                    style.backgroundSize = "cover";
                    style.backgroundRepeat = "no-repeat";
                }
                document.body.insertBefore(dlg, document.body.firstChild);
                this._videoDialog = dlg;
                this.dashboard.default.setBackdropTransparency(2);
                this._connectSignals();
            } else {
                this._videoDialog = dlg;
            }
            if (options.fullscreen) {
                document.body.classList.add("hide-scroll");
            }
        }

        _setCurrentSrc(options) {
            this._currentSrc = options.url;
            this._currentPlayOptions = options;
            const mediaSource = options.mediaSource || {};

            const defaultSubtitle = mediaSource.DefaultSubtitleStreamIndex;
            this._subtitleTrackIndexToSetOnPlaying =
                defaultSubtitle === null || defaultSubtitle === undefined ? -1 : defaultSubtitle;
            this._audioTrackIndexToSetOnPlaying = mediaSource.DefaultAudioStreamIndex;

            const metadata = this._loadMetadata("video", options);
            const videoStream = mediaStreams(mediaSource).find((s) => s.Type === "Video");
            if (videoStream) {
                const frameRate = videoStream.RealFrameRate || videoStream.AverageFrameRate;
                if (typeof frameRate === "number" && Number.isFinite(frameRate) && frameRate !== 0) {
                    metadata.frameRate = frameRate;
                }
            }

            // A server transcode carries only the chosen audio stream.
            const audioIndex = this._audioTrackIndexToSetOnPlaying;
            let audioSelector = 1;
            if (!this._isTranscode() && audioIndex !== null && audioIndex !== undefined && audioIndex >= 0) {
                const relative = relativeStreamIndex(mediaSource, "Audio", audioIndex);
                audioSelector = relative === null ? 1 : relative;
            }
            const subtitleSelector = this._subtitleSelector(this._subtitleTrackIndexToSetOnPlaying);

            return this._load(options, metadata, audioSelector, subtitleSelector);
        }

        _removeMediaDialog() {
            const player = nativePlayer();
            player.stop();
            player.setVideoRectangle(-1, 0, 0, 0);
            document.body.classList.remove("hide-scroll");
            const dlg = this._videoDialog;
            if (dlg) {
                this.dashboard.default.setBackdropTransparency(0);
                this._videoDialog = null;
                dlg.remove();
            }
            if (document.fullscreenElement && document.exitFullscreen) {
                Promise.resolve(document.exitFullscreen()).catch(() => {});
            }
        }

        // ---- the web client's player interface ----

        play(options) {
            this._resetForPlay();
            this.resetSubtitleOffset();
            if (options.fullscreen) {
                this.loading.show();
            }
            this._createMediaElement(options);
            return this._setCurrentSrc(options);
        }

        stop(destroyPlayer) {
            nativePlayer().stop();
            this._onEndedInternal();
            if (destroyPlayer) {
                this.destroy();
            }
            return Promise.resolve();
        }

        destroy() {
            this._removeMediaDialog();
            this._forgetPlayback();
        }

        // The web client may hand the rate over as text.
        _playbackRateOf(value) {
            return typeof value === "string" ? toNumber(value) : value;
        }

        getPlaybackRate() {
            if (this._playRate !== undefined) {
                return this._playRate;
            }
            const video = kezInfo.settings && kezInfo.settings.video;
            const speed = video ? Number(video.default_playback_speed) : NaN;
            return Number.isFinite(speed) && speed > 0 ? speed : 1;
        }

        canPlayItem(item) {
            return this.canPlayMediaType(item && item.MediaType);
        }

        supportsPlayMethod() {
            return true;
        }

        setSubtitleStreamIndex(index) {
            this._subtitleTrackIndexToSetOnPlaying = index;
            nativePlayer().setSubtitleStream(this._subtitleSelector(index));
        }

        setSecondarySubtitleStreamIndex(index) {
            console.log("mpvVideoPlayer: secondary subtitles are not supported", index);
        }

        canSetAudioStreamIndex() {
            return true;
        }

        setAudioStreamIndex(index) {
            this._audioTrackIndexToSetOnPlaying = index;
            let selector;
            if (index === null || index === undefined || index < 0) {
                selector = -1;
            } else if (this._isTranscode()) {
                selector = 1;
            } else {
                const relative = relativeStreamIndex(this._mediaSource(), "Audio", index);
                selector = relative === null ? -1 : relative;
            }
            nativePlayer().setAudioStream(selector);
        }

        getSupportedAudioStreams() {
            return mediaStreams(this._mediaSource()).filter((s) => s.Type === "Audio");
        }

        setSubtitleOffset(offset) {
            const seconds = toNumber(offset);
            if (!Number.isFinite(seconds)) {
                console.warn("mpvVideoPlayer: ignoring subtitle offset", offset);
                return;
            }
            this._subtitleOffset = seconds;
            nativePlayer().setSubtitleDelay(Math.round(seconds * 1000));
        }

        getSubtitleOffset() {
            return this._subtitleOffset;
        }

        resetSubtitleOffset() {
            this._subtitleOffset = 0;
            this._showSubtitleOffset = false;
            nativePlayer().setSubtitleDelay(0);
        }

        enableShowingSubtitleOffset() {
            this._showSubtitleOffset = true;
        }

        disableShowingSubtitleOffset() {
            this._showSubtitleOffset = false;
        }

        isShowingSubtitleOffsetEnabled() {
            return this._showSubtitleOffset;
        }

        isFullscreen() {
            const main = kezInfo.settings && kezInfo.settings.main;
            return Boolean(main) && main.fullscreen === true;
        }

        toggleFullscreen() {
            window.api.input.executeActions(["host:fullscreen"]);
        }

        getSupportedAspectRatios() {
            const descriptions = kezInfo.settingsDescriptions && kezInfo.settingsDescriptions.video;
            const aspect = Array.isArray(descriptions) ? descriptions.find((d) => d.key === "aspect") : null;
            const options = aspect && Array.isArray(aspect.options) ? aspect.options : [];
            const current = this.getAspectRatio();
            return options.map((option) => {
                const title = String(option.title);
                let name;
                if (title.endsWith("normal")) {
                    name = this.globalize.translate("Auto");
                } else if (title.endsWith("zoom")) {
                    name = this.globalize.translate("AspectRatioCover");
                } else if (title.endsWith("stretch")) {
                    name = this.globalize.translate("AspectRatioFill");
                } else {
                    name = title.replace("video.aspect.", "");
                }
                return { id: option.value, name: name, selected: option.value === current };
            });
        }

        getAspectRatio() {
            const video = kezInfo.settings && kezInfo.settings.video;
            return video ? video.aspect : undefined;
        }

        setAspectRatio(value) {
            if (!kezInfo.settings.video) {
                console.warn("mpvVideoPlayer: no video settings to store the aspect ratio in");
                return;
            }
            // The shell's settings mirror writes the setting; the native player applies it.
            kezInfo.settings.video.aspect = value;
        }

        getStats() {
            const categories = [];
            const playOptions = this._currentPlayOptions;
            if (!playOptions) {
                return Promise.resolve({ categories: categories });
            }
            const mediaCategory = { stats: [], type: "media" };
            categories.push(mediaCategory);
            const match = /^([a-z][a-z0-9+.-]*):/i.exec(String(playOptions.url || ""));
            if (match) {
                mediaCategory.stats.push({ label: this.globalize.translate("LabelProtocol"), value: match[1] });
            }
            mediaCategory.stats.push({ label: this.globalize.translate("LabelStreamType"), value: "Video" });
            categories.push({ stats: [], type: "video" });
            categories.push({ stats: [], type: "audio" });
            return Promise.resolve({ categories: categories });
        }

        // Picture-in-picture, AirPlay and brightness have no native counterpart.
        isPictureInPictureEnabled() {
            return false;
        }

        setPictureInPictureEnabled() {}

        togglePictureInPicture() {}

        isAirPlayEnabled() {
            return false;
        }

        setAirPlayEnabled() {}

        toggleAirPlay() {}

        setBrightness() {}

        getBrightness() {
            return 100;
        }
    }

    window._mpvVideoPlayer = mpvVideoPlayer;
})();
