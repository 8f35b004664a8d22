'use strict';
// The web client's own players, used where the host offers no player for a media type
// (an ordinary browser): HTML5 <video> and <audio>.
(function () {
  const BROWSER_PROFILE = {
    Name: 'Browser',
    MaxStaticBitrate: 100000000,
    DirectPlayProfiles: [
      { Type: 'Video', Container: 'webm', VideoCodec: 'vp8,vp9', AudioCodec: 'vorbis,opus' },
      { Type: 'Audio', Container: 'mp3,flac,m4a,ogg,webm' },
    ],
    TranscodingProfiles: [{ Type: 'Video', Container: 'webm' }],
    SubtitleProfiles: [{ Format: 'vtt', Method: 'External' }],
    CodecProfiles: [],
    ContainerProfiles: [],
    ResponseProfiles: [],
  };

  class HtmlMediaPlayer {
    constructor(objects, kind) {
      this.events = objects.events;
      this.appSettings = objects.appSettings;
      this.kind = kind;
      this.type = 'mediaplayer';
      this.isLocalPlayer = true;
      this.element = null;
      this._src = null;
      this._options = null;
      this._started = false;
      this._paused = false;
      this._rate = 1;
      const saved = Number(this.appSettings.get('volume'));
      this._volume = Number.isFinite(saved) ? Math.round(saved * 100) : 100;
      this._muted = false;
    }

    canPlayMediaType(mediaType) {
      return String(mediaType || '').toLowerCase() === this.kind;
    }

    canPlayItem(item) {
      return this.canPlayMediaType(item && item.MediaType);
    }

    getDeviceProfile() {
      return Promise.resolve(JSON.parse(JSON.stringify(BROWSER_PROFILE)));
    }

    createElement() {
      throw new Error('abstract');
    }

    play(options) {
      this._options = options;
      this._src = options.url;
      this._started = false;
      this._paused = false;
      const el = this.element || this.createElement(options);
      this.element = el;
      el.volume = this._volume / 100;
      el.muted = this._muted;
      el.playbackRate = this._rate;
      el.src = options.url;
      const start = (options.playerStartPositionTicks || 0) / 10000000;
      if (start > 0)
        el.addEventListener(
          'loadedmetadata',
          () => {
            el.currentTime = start;
          },
          { once: true }
        );
      const p = el.play();
      return (p && p.catch ? p : Promise.resolve()).catch((err) => {
        // Autoplay refusals are not errors of the medium: the user can start it from the controls.
        if (err && err.name === 'NotAllowedError') return;
        throw err;
      });
    }

    bindElement(el) {
      el.addEventListener('playing', () => {
        if (this._paused) {
          this._paused = false;
          this.events.trigger(this, 'unpause');
        }
        this._started = true;
        this.events.trigger(this, 'playing');
      });
      el.addEventListener('pause', () => {
        if (el.ended) return;
        this._paused = true;
        this.events.trigger(this, 'pause');
      });
      el.addEventListener('timeupdate', () => this.events.trigger(this, 'timeupdate'));
      el.addEventListener('volumechange', () => this.events.trigger(this, 'volumechange'));
      el.addEventListener('ratechange', () => this.events.trigger(this, 'ratechange'));
      el.addEventListener('ended', () => this.onEnded());
      el.addEventListener('error', () => {
        if (!this._src) return;
        const code = el.error ? el.error.code : 0;
        this.events.trigger(this, 'error', [{ type: code === 4 ? 'mediadecodeerror' : 'network', code }]);
      });
    }

    onEnded() {
      const src = this._src;
      this._src = null;
      this._options = null;
      this.events.trigger(this, 'stopped', [{ src }]);
    }

    stop(destroyPlayer) {
      if (this.element) {
        this.element.pause();
        if (this._src) this.onEnded();
        this.element.removeAttribute('src');
        this.element.load();
      }
      if (destroyPlayer) this.destroy();
      return Promise.resolve();
    }

    destroy() {
      if (this.element) {
        this.element.pause();
        this.element.remove();
        this.element = null;
      }
    }

    currentSrc() {
      return this._src;
    }

    currentTime(val) {
      if (!this.element) return val === undefined ? 0 : undefined;
      if (val !== undefined) {
        this.element.currentTime = Math.max(0, val / 1000);
        return undefined;
      }
      return this.element.currentTime * 1000;
    }

    duration() {
      const d = this.element ? this.element.duration : NaN;
      return Number.isFinite(d) && d > 0 ? d * 1000 : null;
    }

    paused() {
      return this._paused;
    }

    pause() {
      if (this.element) this.element.pause();
    }

    unpause() {
      if (this.element) this.element.play().catch(() => {});
    }

    setVolume(val, save = true) {
      val = Number(val);
      if (!Number.isFinite(val)) return;
      this._volume = Math.min(100, Math.max(0, Math.round(val)));
      if (save) this.appSettings.set('volume', this._volume / 100);
      if (this.element) this.element.volume = this._volume / 100;
      else this.events.trigger(this, 'volumechange');
    }

    getVolume() {
      return this._volume;
    }

    volumeUp() {
      this.setVolume(Math.min(100, this._volume + 2));
    }

    volumeDown() {
      this.setVolume(Math.max(0, this._volume - 2));
    }

    setMute(mute) {
      this._muted = !!mute;
      if (this.element) this.element.muted = this._muted;
    }

    isMuted() {
      return this._muted;
    }

    setPlaybackRate(value) {
      this._rate = Number(value) || 1;
      if (this.element) this.element.playbackRate = this._rate;
    }

    getPlaybackRate() {
      return this._rate;
    }

    // The browser files carry one audio track.
    canSetAudioStreamIndex() {
      return false;
    }

    setAudioStreamIndex() {}
  }

  class HtmlVideoPlayer extends HtmlMediaPlayer {
    constructor(objects) {
      super(objects, 'video');
      this.name = 'Html Video Player';
      this.id = 'htmlvideoplayer';
      this.priority = 1;
      this.useFullSubtitleUrls = false;
      this._subtitleIndex = -1;
    }

    createElement(options) {
      const container = document.createElement('div');
      container.className = 'htmlVideoPlayerContainer';
      const video = document.createElement('video');
      video.className = 'htmlvideoplayer';
      video.setAttribute('playsinline', '');
      video.preload = 'auto';
      container.appendChild(video);
      document.body.insertBefore(container, document.body.firstChild);
      this.container = container;
      this.bindElement(video);
      this._mediaSource = options.mediaSource;
      return video;
    }

    play(options) {
      this._mediaSource = options.mediaSource;
      const p = super.play(options);
      const ms = options.mediaSource || {};
      const index = ms.DefaultSubtitleStreamIndex;
      this.setSubtitleStreamIndex(index === null || index === undefined ? -1 : index);
      return p;
    }

    setSubtitleStreamIndex(index) {
      this._subtitleIndex = index;
      if (!this.element) return;
      for (const t of [...this.element.querySelectorAll('track')]) t.remove();
      if (index < 0 || !this._options) return;
      const base = this._options.url.replace(/\/Videos\/.*$/, '');
      const id = this._options.item.Id;
      const track = document.createElement('track');
      track.kind = 'subtitles';
      track.src = `${base}/Videos/${encodeURIComponent(id)}/Subtitles/${index}/Stream.vtt`;
      track.default = true;
      this.element.appendChild(track);
      track.addEventListener('load', () => {
        track.track.mode = 'showing';
      });
    }

    destroy() {
      super.destroy();
      if (this.container) {
        this.container.remove();
        this.container = null;
      }
    }

    isFullscreen() {
      return !!document.fullscreenElement;
    }

    toggleFullscreen() {
      if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
      else document.documentElement.requestFullscreen().catch(() => {});
    }
  }

  class HtmlAudioPlayer extends HtmlMediaPlayer {
    constructor(objects) {
      super(objects, 'audio');
      this.name = 'Html Audio Player';
      this.id = 'htmlaudioplayer';
      this.priority = 1;
    }

    createElement() {
      const audio = document.createElement('audio');
      audio.className = 'htmlaudioplayer';
      audio.preload = 'auto';
      audio.style.display = 'none';
      document.body.appendChild(audio);
      this.bindElement(audio);
      return audio;
    }
  }

  window.DemoHtmlPlayers = { HtmlVideoPlayer, HtmlAudioPlayer, BROWSER_PROFILE };
})();
