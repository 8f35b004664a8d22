'use strict';
// The demo web client: finds the native host (window.NativeShell), loads its plugins with this
// client's objects, shows the library and plays it through the player that fits each item.
(function () {
  const Events = window.DemoEvents;
  const { HtmlVideoPlayer, HtmlAudioPlayer } = window.DemoHtmlPlayers;
  const TICKS_PER_MS = 10000;
  const params = new URLSearchParams(location.search);

  // Server base: the address up to the last "/web" of the path, so behaviour prefixes carry over.
  const serverBase = (() => {
    const p = location.pathname;
    const i = p.toLowerCase().lastIndexOf('/web');
    return location.origin + (i >= 0 ? p.slice(0, i) : '');
  })();

  const $ = (sel, root = document) => root.querySelector(sel);
  const el = (tag, props = {}, children = []) => {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(props)) {
      if (k === 'class') e.className = v;
      else if (k === 'text') e.textContent = v;
      else if (k === 'dataset') Object.assign(e.dataset, v);
      else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
      else e.setAttribute(k, v);
    }
    for (const c of [].concat(children)) if (c) e.appendChild(typeof c === 'string' ? document.createTextNode(c) : c);
    return e;
  };

  const log = { commands: [], toasts: [], errors: [], dialogs: [], loading: 0 };
  function remember(list, entry, max = 200) {
    list.push(entry);
    if (list.length > max) list.splice(0, list.length - max);
  }

  // ---- objects handed to the plugins ----------------------------------------------------------

  const STRINGS = {
    LabelProtocol: 'Protocol',
    LabelStreamType: 'Stream type',
    Auto: 'Auto',
    AspectRatioCover: 'Cover',
    AspectRatioFill: 'Fill',
    Video: 'Video',
    Audio: 'Audio',
    HeaderPlaybackError: 'Playback error',
    ButtonOk: 'OK',
    ButtonCancel: 'Cancel',
    Play: 'Play',
    Stop: 'Stop',
    Pause: 'Pause',
  };
  const globalize = {
    translate(key) {
      return Object.prototype.hasOwnProperty.call(STRINGS, key) ? STRINGS[key] : String(key);
    },
  };

  const loading = {
    show() {
      log.loading++;
      document.body.classList.add('loading-visible');
    },
    hide() {
      document.body.classList.remove('loading-visible');
    },
  };

  const SETTINGS_PREFIX = 'zephyrion-demo.';
  const appSettings = {
    get(name) {
      let raw = null;
      try {
        raw = localStorage.getItem(SETTINGS_PREFIX + name);
      } catch {
        /* storage may be off */
      }
      let value = null;
      if (raw !== null) {
        try {
          value = JSON.parse(raw);
        } catch {
          value = raw;
        }
      }
      if (name === 'volume' && (typeof value !== 'number' || !Number.isFinite(value))) return 1;
      return value;
    },
    set(name, value) {
      try {
        localStorage.setItem(SETTINGS_PREFIX + name, JSON.stringify(value));
      } catch {
        /* storage may be off */
      }
    },
  };

  function toast(text) {
    const t = el('div', { class: 'toast', text: String(text) });
    remember(log.toasts, String(text));
    $('#toasts').appendChild(t);
    setTimeout(() => t.remove(), 4000);
  }

  // confirm({title, text, cancelText, confirmText}): resolves on confirm, rejects on cancel.
  const openDialogs = [];
  function confirm(options) {
    const opts = typeof options === 'string' ? { text: options } : options || {};
    return new Promise((resolve, reject) => {
      const previousFocus = document.activeElement;
      const entry = { title: opts.title || '', text: opts.text || '' };
      remember(log.dialogs, entry);
      const close = (ok) => {
        const i = openDialogs.indexOf(dialog);
        if (i >= 0) openDialogs.splice(i, 1);
        dialog.remove();
        entry.answer = ok ? 'confirm' : 'cancel';
        if (previousFocus && previousFocus.isConnected) previousFocus.focus();
        if (ok) resolve();
        else reject(new Error('Declined'));
      };
      const cancelButton = el('button', {
        class: 'focusable dialogButton dialogCancel',
        text: opts.cancelText || 'Cancel',
        onclick: () => close(false),
      });
      const confirmButton = el('button', {
        class: 'focusable dialogButton dialogConfirm',
        text: opts.confirmText || 'OK',
        onclick: () => close(true),
      });
      const dialog = el('div', { class: 'dialogBackdrop', role: 'dialog', 'aria-modal': 'true' }, [
        el('div', { class: 'dialog' }, [
          el('h2', { class: 'dialogTitle', text: entry.title }),
          el('p', { class: 'dialogText', text: entry.text }),
          el('div', { class: 'dialogButtons' }, [cancelButton, confirmButton]),
        ]),
      ]);
      dialog.close = close;
      openDialogs.push(dialog);
      document.body.appendChild(dialog);
      confirmButton.focus();
    });
  }

  let backdropTransparency = 0;
  const dashboard = {
    default: {
      setBackdropTransparency(level) {
        backdropTransparency = Number(level) || 0;
        document.body.classList.toggle('backdrop-partial', backdropTransparency === 1);
        document.body.classList.toggle('backdrop-transparent', backdropTransparency >= 2);
        document.body.dataset.backdropTransparency = String(backdropTransparency);
      },
    },
  };

  const appRouter = {
    showVideoOsd() {
      showVideoOsd(true);
    },
  };

  // ---- host detection ---------------------------------------------------------------------------

  const shell = params.get('host') === 'browser' ? null : window.NativeShell || null;
  const appHost = {};
  if (shell && shell.AppHost && typeof shell.AppHost.getDeviceProfile === 'function') {
    appHost.getDeviceProfile = (item, options) => shell.AppHost.getDeviceProfile(item, options);
  }
  function hostSupports(feature) {
    try {
      return !!(shell && shell.AppHost && shell.AppHost.supports && shell.AppHost.supports(feature));
    } catch {
      return false;
    }
  }

  // ---- playback manager -------------------------------------------------------------------------

  const players = [];
  const queue = { items: [], sortedItems: [], index: -1, shuffle: 'Sorted', repeat: 'RepeatNone' };
  const now = {
    player: null,
    item: null,
    mediaSource: null,
    playMethod: null,
    options: null,
    state: 'None',
    audioStreamIndex: null,
    subtitleStreamIndex: null,
    userStop: false,
    generation: 0,
    startedAt: 0,
  };

  function currentPlayerOr(player) {
    return player || playbackManager._currentPlayer;
  }

  const playbackManager = {
    _currentPlayer: null,
    _playQueueManager: {
      getPlaylist() {
        return queue.items.slice();
      },
      getCurrentPlaylistIndex() {
        return queue.index;
      },
    },
    setQueueShuffleMode(mode) {
      setShuffle(mode === 'Shuffle' ? 'Shuffle' : 'Sorted');
    },
    getQueueShuffleMode() {
      return queue.shuffle;
    },
    getRepeatMode() {
      return queue.repeat;
    },
    isPlayingAudio(player) {
      const p = currentPlayerOr(player);
      return !!(p && p === now.player && now.item && now.item.MediaType === 'Audio');
    },
    currentTime(player) {
      const p = currentPlayerOr(player);
      if (!p || typeof p.currentTime !== 'function') return undefined;
      const t = p.currentTime();
      return typeof t === 'number' && Number.isFinite(t) ? t : undefined;
    },
    duration(player) {
      const p = currentPlayerOr(player);
      if (!p) return null;
      const ms = typeof p.duration === 'function' ? p.duration() : null;
      if (typeof ms === 'number' && ms > 0) return Math.floor(ms * TICKS_PER_MS);
      return now.item && now.item.RunTimeTicks ? now.item.RunTimeTicks : null;
    },
    getCurrentPlaylistIndex() {
      return queue.index;
    },
    seekPercent(percent, player) {
      const p = currentPlayerOr(player);
      const ticks = playbackManager.duration(p);
      if (!p || !ticks) return;
      const pct = Math.min(100, Math.max(0, Number(percent) || 0));
      p.currentTime(Math.floor((ticks * pct) / 100 / TICKS_PER_MS));
    },
    previousTrack() {
      if (queue.index > 0) playIndex(queue.index - 1);
      else if (now.player) now.player.currentTime(0);
    },
    getPlayerState(player) {
      const p = currentPlayerOr(player);
      const active = p && p === now.player;
      const position = active ? playbackManager.currentTime(p) : undefined;
      return {
        NowPlayingItem: active ? now.item : null,
        MediaSource: active ? now.mediaSource : null,
        PlayState: {
          PositionTicks: position !== undefined ? Math.floor(position * TICKS_PER_MS) : null,
          CanSeek: active ? !!playbackManager.duration(p) : false,
          IsPaused: active && typeof p.paused === 'function' ? !!p.paused() : false,
          IsMuted: active && typeof p.isMuted === 'function' ? !!p.isMuted() : false,
          VolumeLevel: active && typeof p.getVolume === 'function' ? p.getVolume() : null,
          PlaybackRate: active && typeof p.getPlaybackRate === 'function' ? p.getPlaybackRate() : null,
          RepeatMode: queue.repeat,
          ShuffleMode: queue.shuffle,
          PlayMethod: active ? now.playMethod : null,
          MediaSourceId: active && now.mediaSource ? now.mediaSource.Id : null,
          AudioStreamIndex: active ? now.audioStreamIndex : null,
          SubtitleStreamIndex: active ? now.subtitleStreamIndex : null,
        },
      };
    },
  };

  function setShuffle(mode) {
    if (mode === queue.shuffle) return;
    const current = queue.items[queue.index];
    if (mode === 'Shuffle') {
      const rest = queue.items.filter((_, i) => i !== queue.index);
      for (let i = rest.length - 1; i > 0; i--) {
        const j = Math.floor(Math.random() * (i + 1));
        [rest[i], rest[j]] = [rest[j], rest[i]];
      }
      queue.items = current ? [current, ...rest] : rest;
      queue.index = current ? 0 : -1;
    } else {
      queue.items = queue.sortedItems.slice();
      queue.index = current ? queue.items.indexOf(current) : -1;
    }
    queue.shuffle = mode;
    if (playbackManager._currentPlayer) Events.trigger(playbackManager._currentPlayer, 'shufflequeuemodechange');
    Events.trigger(playbackManager, 'playlistitemchange');
    render();
  }

  function setRepeat(mode) {
    queue.repeat = mode;
    if (playbackManager._currentPlayer) Events.trigger(playbackManager._currentPlayer, 'repeatmodechange');
    render();
  }

  function choosePlayer(item) {
    const candidates = players.slice().sort((a, b) => (a.priority || 0) - (b.priority || 0));
    return (
      candidates.find((p) => {
        try {
          if (typeof p.canPlayMediaType === 'function' && !p.canPlayMediaType(item.MediaType)) return false;
          if (typeof p.canPlayItem === 'function' && !p.canPlayItem(item)) return false;
          return true;
        } catch (err) {
          console.error('player check failed', err);
          return false;
        }
      }) || null
    );
  }

  const boundPlayers = new WeakSet();
  function bindPlayer(player) {
    if (boundPlayers.has(player)) return;
    boundPlayers.add(player);
    const mine = () => player === now.player;
    Events.on(player, 'playing', () => {
      if (!mine()) return;
      now.state = 'Playing';
      loading.hide();
      render();
    });
    Events.on(player, 'unpause', () => {
      if (mine()) now.state = 'Playing';
      render();
    });
    Events.on(player, 'pause', () => {
      if (mine()) now.state = 'Paused';
      render();
    });
    Events.on(player, 'timeupdate', () => {
      if (mine()) renderTime();
    });
    Events.on(player, 'volumechange', () => {
      if (mine()) render();
    });
    Events.on(player, 'stopped', (_e, info) => {
      if (mine()) onStopped(player, info);
    });
    Events.on(player, 'error', (_e, info) => {
      if (mine()) onError(player, info || {});
    });
  }

  function absoluteUrl(url) {
    return new URL(url, serverBase + '/').href;
  }

  function streamUrl(item, player, playMethod) {
    const id = encodeURIComponent(item.Id);
    if (item.MediaType === 'Audio') {
      const ext = (item.MediaSources[0].Container || '').toLowerCase();
      return `${serverBase}/Audio/${id}/stream.${ext}?static=true`;
    }
    if (playMethod === 'Transcode' || player instanceof HtmlVideoPlayer) {
      return `${serverBase}/Videos/${id}/stream.webm?static=${playMethod === 'Transcode' ? 'false' : 'true'}`;
    }
    return `${serverBase}/Videos/${id}/stream.mkv?static=true`;
  }

  function imageUrl(item, kind, maxWidth) {
    const tag = item.ImageTags && item.ImageTags[kind];
    if (!tag) return null;
    const path = kind === 'Backdrop' ? 'Backdrop/0' : kind;
    return (
      `${serverBase}/Items/${encodeURIComponent(item.Id)}/Images/${path}?tag=${encodeURIComponent(tag)}` +
      (maxWidth ? `&maxWidth=${maxWidth}` : '')
    );
  }

  function cardImageUrl(item, maxWidth = 320) {
    return (
      imageUrl(item, 'Primary', maxWidth) ||
      (item.AlbumId && item.AlbumPrimaryImageTag
        ? `${serverBase}/Items/${encodeURIComponent(item.AlbumId)}/Images/Primary?tag=${item.AlbumPrimaryImageTag}&maxWidth=${maxWidth}`
        : null) ||
      imageUrl(item, 'Backdrop', maxWidth)
    );
  }

  async function chooseMethod(item, player) {
    if (item.MediaType !== 'Video' || typeof player.getDeviceProfile !== 'function') return 'DirectPlay';
    let profile = null;
    try {
      profile = await player.getDeviceProfile(item, {});
    } catch (err) {
      console.warn('getDeviceProfile failed', err);
    }
    now.deviceProfile = profile;
    const direct = profile && Array.isArray(profile.DirectPlayProfiles) ? profile.DirectPlayProfiles : null;
    if (direct && !direct.some((p) => p.Type === 'Video') && item.MediaSources[0].SupportsTranscoding)
      return 'Transcode';
    return 'DirectPlay';
  }

  async function startItem(index, { startTicks = 0, playMethod = null } = {}) {
    const item = queue.items[index];
    if (!item) return;
    const generation = ++now.generation;
    const player = choosePlayer(item);
    if (!player) {
      toast(`No player can play ${item.MediaType}`);
      remember(log.errors, { itemId: item.Id, error: 'noplayer' });
      return;
    }
    const previous = now.player;
    if (previous && now.state !== 'None') {
      now.userStop = true;
      try {
        await previous.stop(previous !== player);
      } catch (err) {
        console.warn('stop failed', err);
      }
    } else if (previous && previous !== player && typeof previous.destroy === 'function') {
      previous.destroy();
    }
    if (generation !== now.generation) return;
    bindPlayer(player);
    const method = playMethod || (await chooseMethod(item, player));
    const mediaSource = JSON.parse(JSON.stringify(item.MediaSources[0]));
    for (const s of mediaSource.MediaStreams || []) {
      if (s.DeliveryUrl && player.useFullSubtitleUrls) s.DeliveryUrl = absoluteUrl(s.DeliveryUrl);
    }
    const url = streamUrl(item, player, method);
    if (method === 'Transcode') mediaSource.TranscodingUrl = url;
    const options = {
      url,
      item,
      mediaSource,
      playMethod: method,
      mediaType: item.MediaType,
      playerStartPositionTicks: startTicks,
      fullscreen: item.MediaType === 'Video',
      backdropUrl: imageUrl(item, 'Backdrop', 1280) || undefined,
    };
    queue.index = index;
    Object.assign(now, {
      player,
      item,
      mediaSource,
      playMethod: method,
      options,
      state: 'Loading',
      userStop: false,
      audioStreamIndex: mediaSource.DefaultAudioStreamIndex ?? null,
      subtitleStreamIndex: mediaSource.DefaultSubtitleStreamIndex ?? -1,
      startedAt: Date.now(),
    });
    playbackManager._currentPlayer = player;
    Events.trigger(playbackManager, 'playlistitemchange', [{ item, index }]);
    if (item.MediaType === 'Video' && player instanceof HtmlVideoPlayer) showVideoOsd(true);
    render();
    try {
      await player.play(options);
    } catch (err) {
      if (generation === now.generation)
        onError(player, { type: 'playerror', message: String((err && err.message) || err) });
      return;
    }
    if (generation !== now.generation) return;
    Events.trigger(playbackManager, 'playbackstart', [player, playbackManager.getPlayerState(player)]);
    render();
  }

  function nextIndex(auto) {
    if (auto && queue.repeat === 'RepeatOne') return queue.index;
    if (queue.index + 1 < queue.items.length) return queue.index + 1;
    if (queue.repeat === 'RepeatAll' && queue.items.length) return 0;
    return -1;
  }

  function onStopped(player, info) {
    const ended = !now.userStop;
    const state = playbackManager.getPlayerState(player);
    const next = ended ? nextIndex(true) : -1;
    const nextItem = next >= 0 ? queue.items[next] : null;
    const stopInfo = {
      player,
      state,
      nextItem,
      nextMediaType: nextItem ? nextItem.MediaType : null,
      src: info && info.src,
    };
    now.state = 'None';
    Events.trigger(player, 'playbackstop', [state]);
    Events.trigger(playbackManager, 'playbackstop', [stopInfo]);
    if (now.userStop) return; // the one who stopped it goes on
    if (nextItem) {
      startItem(next);
      return;
    }
    finish(player);
  }

  function finish(player) {
    now.generation++;
    if (player && typeof player.destroy === 'function') {
      try {
        player.destroy();
      } catch (err) {
        console.warn('destroy failed', err);
      }
    }
    playbackManager._currentPlayer = null;
    Object.assign(now, { player: null, item: null, mediaSource: null, options: null, state: 'None' });
    loading.hide();
    showVideoOsd(false);
    render();
  }

  async function onError(player, info) {
    const item = now.item;
    remember(log.errors, { itemId: item && item.Id, error: info.type || 'error', info });
    const transcodable = !(
      info.streamInfo &&
      info.streamInfo.mediaSource &&
      info.streamInfo.mediaSource.SupportsTranscoding === false
    );
    const retry =
      item &&
      item.MediaType === 'Video' &&
      now.playMethod === 'DirectPlay' &&
      transcodable &&
      item.MediaSources[0].SupportsTranscoding &&
      !(player instanceof HtmlVideoPlayer);
    now.userStop = true;
    if (retry) {
      toast('Playback failed; retrying with a transcode');
      startItem(queue.index, { playMethod: 'Transcode' });
      return;
    }
    toast(`${globalize.translate('HeaderPlaybackError')}: ${info.type || 'error'}`);
    finish(player);
  }

  async function stopPlayback() {
    const player = now.player;
    if (!player) return;
    now.userStop = true;
    const state = playbackManager.getPlayerState(player);
    try {
      await player.stop(true);
    } catch (err) {
      console.warn('stop failed', err);
    }
    if (now.state !== 'None') {
      Events.trigger(player, 'playbackstop', [state]);
      Events.trigger(playbackManager, 'playbackstop', [{ player, state, nextItem: null, nextMediaType: null }]);
    }
    finish(null);
  }

  function play(items, startIndex = 0) {
    queue.sortedItems = items.slice();
    queue.items = items.slice();
    queue.shuffle = 'Sorted';
    queue.index = -1;
    Events.trigger(playbackManager, 'playlistitemadd');
    return startItem(Math.min(Math.max(0, startIndex), items.length - 1));
  }

  function playIndex(i) {
    if (i >= 0 && i < queue.items.length) startItem(i);
  }

  function playPause() {
    const p = now.player;
    if (!p) return;
    if (p.paused()) p.unpause();
    else p.pause();
  }

  function seekRelative(ms) {
    const p = now.player;
    if (!p) return;
    const t = playbackManager.currentTime(p) || 0;
    const ticks = playbackManager.duration(p);
    const max = ticks ? ticks / TICKS_PER_MS : Infinity;
    p.currentTime(Math.max(0, Math.min(max, t + ms)));
  }

  function streamsOf(type) {
    const ms = now.mediaSource;
    return ms && ms.MediaStreams ? ms.MediaStreams.filter((s) => s.Type === type) : [];
  }

  function changeAudioTrack() {
    const p = now.player;
    const list = streamsOf('Audio');
    if (!p || list.length < 2 || typeof p.setAudioStreamIndex !== 'function') return;
    const i = list.findIndex((s) => s.Index === now.audioStreamIndex);
    now.audioStreamIndex = list[(i + 1) % list.length].Index;
    p.setAudioStreamIndex(now.audioStreamIndex);
    toast(`Audio: ${list[(i + 1) % list.length].DisplayTitle}`);
    render();
  }

  function changeSubtitleTrack() {
    const p = now.player;
    const list = streamsOf('Subtitle');
    if (!p || !list.length || typeof p.setSubtitleStreamIndex !== 'function') return;
    const choices = [-1, ...list.map((s) => s.Index)];
    const i = choices.indexOf(now.subtitleStreamIndex);
    now.subtitleStreamIndex = choices[(i + 1) % choices.length];
    p.setSubtitleStreamIndex(now.subtitleStreamIndex);
    const s = list.find((x) => x.Index === now.subtitleStreamIndex);
    toast(`Subtitles: ${s ? s.DisplayTitle : 'Off'}`);
    render();
  }

  function toggleFullscreen() {
    const p = now.player;
    if (p && now.item && now.item.MediaType === 'Video' && typeof p.toggleFullscreen === 'function')
      p.toggleFullscreen();
    else if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else document.documentElement.requestFullscreen().catch(() => {});
  }

  // ---- commands (input plugin, keyboard, buttons) ---------------------------------------------

  function back() {
    if (openDialogs.length) {
      openDialogs[openDialogs.length - 1].close(false);
      return true;
    }
    if (now.player && now.item && now.item.MediaType === 'Video') {
      stopPlayback();
      return true;
    }
    if (view.kind !== 'home') {
      showHome();
      return true;
    }
    return false;
  }

  const COMMANDS = {
    up: () => moveFocus('up'),
    down: () => moveFocus('down'),
    left: () => moveFocus('left'),
    right: () => moveFocus('right'),
    select: () => {
      const a = document.activeElement;
      if (a && a.classList.contains('focusable') && isVisible(a)) a.click();
      else moveFocus('down');
    },
    back,
    home: () => {
      if (now.item && now.item.MediaType === 'Video') stopPlayback();
      showHome();
    },
    playpause: playPause,
    play: () => now.player && now.player.unpause(),
    pause: () => now.player && now.player.pause(),
    stop: stopPlayback,
    next: () => playIndex(nextIndex(false)),
    nexttrack: () => playIndex(nextIndex(false)),
    previous: () => playbackManager.previousTrack(),
    previoustrack: () => playbackManager.previousTrack(),
    fastforward: () => seekRelative(10000),
    rewind: () => seekRelative(-10000),
    nextchapter: () => seekRelative(30000),
    previouschapter: () => seekRelative(-30000),
    volumeup: () => now.player && now.player.volumeUp(),
    volumedown: () => now.player && now.player.volumeDown(),
    mute: () => now.player && now.player.setMute(true),
    unmute: () => now.player && now.player.setMute(false),
    togglemute: () => now.player && now.player.setMute(!now.player.isMuted()),
    changeaudiotrack: changeAudioTrack,
    changesubtitletrack: changeSubtitleTrack,
    togglefullscreen: toggleFullscreen,
    settings: () => shell && hostSupports('clientsettings') && shell.openClientSettings(),
    menu: () => showVideoOsd(!!(now.item && now.item.MediaType === 'Video')),
  };

  function runCommand(command, source, options) {
    const fn = Object.prototype.hasOwnProperty.call(COMMANDS, command) ? COMMANDS[command] : null;
    remember(log.commands, { command, source, options, handled: !!fn, time: Date.now() });
    if (!fn) {
      console.log(`Unhandled command: ${command}`);
      return false;
    }
    try {
      fn();
    } catch (err) {
      console.error(`command ${command} failed`, err);
    }
    touchActivity();
    return true;
  }

  const inputManager = {
    handleCommand(command, options) {
      return runCommand(String(command), 'inputManager', options);
    },
  };

  // ---- focus navigation ----------------------------------------------------------------------

  function isVisible(e) {
    if (!e.isConnected || e.disabled) return false;
    const r = e.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return false;
    const style = getComputedStyle(e);
    return style.visibility !== 'hidden' && style.display !== 'none';
  }

  function focusScope() {
    if (openDialogs.length) return openDialogs[openDialogs.length - 1];
    if (document.body.classList.contains('osd-visible')) return $('#videoOsd');
    return document.body;
  }

  function moveFocus(dir) {
    const scope = focusScope();
    const all = [...scope.querySelectorAll('.focusable')]
      .filter(isVisible)
      .filter((e) => scope !== document.body || !e.closest('#videoOsd'));
    if (!all.length) return false;
    const cur = all.includes(document.activeElement) ? document.activeElement : null;
    if (!cur) {
      all[0].focus();
      return true;
    }
    const r = cur.getBoundingClientRect();
    const cx = r.left + r.width / 2,
      cy = r.top + r.height / 2;
    let best = null,
      bestScore = Infinity;
    for (const e of all) {
      if (e === cur) continue;
      const b = e.getBoundingClientRect();
      const dx = b.left + b.width / 2 - cx,
        dy = b.top + b.height / 2 - cy;
      const [primary, secondary] =
        dir === 'left'
          ? [-dx, Math.abs(dy)]
          : dir === 'right'
            ? [dx, Math.abs(dy)]
            : dir === 'up'
              ? [-dy, Math.abs(dx)]
              : [dy, Math.abs(dx)];
      if (primary <= 1) continue;
      const score = primary + secondary * 2;
      if (score < bestScore) {
        best = e;
        bestScore = score;
      }
    }
    if (!best) return false;
    best.focus();
    best.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    return true;
  }

  const KEYS = {
    ArrowUp: 'up',
    ArrowDown: 'down',
    ArrowLeft: 'left',
    ArrowRight: 'right',
    Escape: 'back',
    Backspace: 'back',
    BrowserBack: 'back',
    MediaPlayPause: 'playpause',
    MediaStop: 'stop',
    MediaTrackNext: 'next',
    MediaTrackPrevious: 'previous',
    BrowserHome: 'home',
  };

  document.addEventListener('keydown', (e) => {
    touchActivity();
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const tag = e.target && e.target.tagName;
    if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return;
    let command = KEYS[e.key];
    if (!command && e.key === ' ' && !(e.target && e.target.tagName === 'BUTTON')) command = 'playpause';
    if (!command) return;
    e.preventDefault();
    runCommand(command, 'keyboard');
  });

  // ---- mouse idle and the video on-screen display ---------------------------------------------

  let idleTimer = null;
  function touchActivity() {
    document.body.classList.remove('mouseIdle');
    clearTimeout(idleTimer);
    if (document.body.classList.contains('osd-visible')) {
      idleTimer = setTimeout(() => document.body.classList.add('mouseIdle'), 4000);
    }
  }
  document.addEventListener('mousemove', touchActivity);
  document.addEventListener('mousedown', touchActivity);

  function showVideoOsd(show) {
    document.body.classList.toggle('osd-visible', !!show);
    if (show) {
      const b = $('#osdPlayPause');
      if (b && !$('#videoOsd').contains(document.activeElement)) b.focus();
    } else {
      clearTimeout(idleTimer);
      document.body.classList.remove('mouseIdle');
    }
    touchActivity();
    render();
  }

  // ---- library views ---------------------------------------------------------------------------

  const view = { kind: 'home', albumId: null };
  const library = { views: [], rows: {}, items: new Map() };

  async function api(path) {
    const r = await fetch(serverBase + path, { headers: { Accept: 'application/json' } });
    if (!r.ok) throw new Error(`${path}: HTTP ${r.status}`);
    return r.json();
  }

  async function children(parentId) {
    const { Items } = await api(`/Items?ParentId=${encodeURIComponent(parentId)}`);
    for (const i of Items) library.items.set(i.Id, i);
    return Items;
  }

  async function loadLibrary() {
    const { Items } = await api('/Items');
    library.views = Items;
    for (const v of Items) {
      let row = await children(v.Id);
      if (v.CollectionType === 'tvshows') {
        const episodes = [];
        for (const series of row) {
          for (const season of await children(series.Id)) episodes.push(...(await children(season.Id)));
        }
        row = episodes;
      }
      library.rows[v.Id] = row;
    }
    for (const album of Object.values(library.rows)
      .flat()
      .filter((i) => i.Type === 'MusicAlbum')) {
      await children(album.Id);
    }
  }

  function subtitleOf(item) {
    if (item.Type === 'Episode') return `${item.SeriesName} · S${item.ParentIndexNumber}E${item.IndexNumber}`;
    if (item.Type === 'MusicAlbum') return item.AlbumArtist || '';
    if (item.Type === 'Audio') return (item.Artists || []).join(', ');
    return item.ProductionYear ? String(item.ProductionYear) : '';
  }

  function card(item, onActivate) {
    const img = cardImageUrl(item);
    const square = item.Type === 'MusicAlbum' || item.Type === 'Audio';
    return el(
      'button',
      {
        class: `card focusable ${square ? 'card-square' : 'card-portrait'}`,
        dataset: { id: item.Id, type: item.Type },
        title: item.Name,
        onclick: onActivate,
        onfocus: () => showDetails(item),
        onmouseenter: () => showDetails(item),
      },
      [
        el('div', { class: 'cardImage', style: img ? `background-image: url("${img}")` : '' }),
        el('div', { class: 'cardTitle', text: item.Name }),
        el('div', { class: 'cardSub', text: subtitleOf(item) }),
      ]
    );
  }

  function showDetails(item) {
    const d = $('#details');
    d.textContent = '';
    d.appendChild(el('strong', { text: item.Name }));
    if (item.Overview) d.appendChild(el('span', { text: ` — ${item.Overview}` }));
  }

  function activate(item) {
    if (item.Type === 'MusicAlbum') return showAlbum(item.Id);
    if (item.MediaType === 'Video' || item.MediaType === 'Audio') return play([item]);
    return undefined;
  }

  function showHome() {
    view.kind = 'home';
    view.albumId = null;
    const main = $('#library');
    main.textContent = '';
    for (const v of library.views) {
      const row = library.rows[v.Id] || [];
      main.appendChild(
        el('section', { class: 'row', dataset: { view: v.Id } }, [
          el('h2', { class: 'rowTitle', text: v.Name }),
          el(
            'div',
            { class: 'rowItems' },
            row.map((item) => card(item, () => activate(item)))
          ),
        ])
      );
    }
    const first = main.querySelector('.card');
    if (first && !document.body.classList.contains('osd-visible')) first.focus();
    render();
  }

  async function showAlbum(albumId) {
    const album = library.items.get(albumId);
    const tracks = await children(albumId);
    view.kind = 'album';
    view.albumId = albumId;
    const main = $('#library');
    main.textContent = '';
    const img = cardImageUrl(album, 400);
    main.appendChild(
      el('section', { class: 'album', dataset: { id: albumId } }, [
        el('div', { class: 'albumHeader' }, [
          el('div', { class: 'albumCover', style: img ? `background-image: url("${img}")` : '' }),
          el('div', { class: 'albumInfo' }, [
            el('h2', { text: album.Name }),
            el('p', { text: album.AlbumArtist || '' }),
            el('div', { class: 'albumButtons' }, [
              el('button', {
                class: 'focusable button',
                id: 'albumPlayAll',
                text: 'Play all',
                onclick: () => play(tracks, 0),
              }),
              el('button', {
                class: 'focusable button',
                id: 'albumShuffle',
                text: 'Shuffle',
                onclick: () => {
                  play(tracks, Math.floor(Math.random() * tracks.length)).then(() => setShuffle('Shuffle'));
                },
              }),
              el('button', { class: 'focusable button', id: 'albumBack', text: 'Back', onclick: showHome }),
            ]),
          ]),
        ]),
        el(
          'ol',
          { class: 'trackList' },
          tracks.map((t, i) =>
            el('li', {}, [
              el('button', { class: 'focusable track', dataset: { id: t.Id }, onclick: () => play(tracks, i) }, [
                el('span', { class: 'trackName', text: t.Name }),
                el('span', { class: 'trackArtist', text: (t.Artists || []).join(', ') }),
                el('span', { class: 'trackTime', text: formatTime(t.RunTimeTicks / TICKS_PER_MS) }),
              ]),
            ])
          )
        ),
      ])
    );
    $('#albumPlayAll').focus();
    render();
  }

  // ---- now-playing display -----------------------------------------------------------------------

  function formatTime(ms) {
    if (typeof ms !== 'number' || !Number.isFinite(ms) || ms < 0) return '--:--';
    const s = Math.floor(ms / 1000);
    return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
  }

  function streamLabel(type, index) {
    if (index === null || index === undefined || index < 0) return 'Off';
    const s = streamsOf(type).find((x) => x.Index === index);
    return s ? s.DisplayTitle || s.Language || `#${index}` : `#${index}`;
  }

  function renderTime() {
    const p = now.player;
    const pos = p ? playbackManager.currentTime(p) : undefined;
    const ticks = p ? playbackManager.duration(p) : null;
    const text = `${formatTime(pos)} / ${formatTime(ticks ? ticks / TICKS_PER_MS : undefined)}`;
    for (const e of document.querySelectorAll('.npTime')) e.textContent = text;
    const pct = pos !== undefined && ticks ? Math.min(100, (pos * TICKS_PER_MS * 100) / ticks) : 0;
    for (const e of document.querySelectorAll('.npProgress > div')) e.style.width = `${pct}%`;
  }

  function render() {
    const np = $('#nowPlaying');
    const osd = $('#videoOsd');
    if (!np || !osd) return;
    const item = now.item;
    const p = now.player;
    document.body.dataset.playState = item ? now.state : 'None';
    np.dataset.state = item ? now.state : 'None';
    np.dataset.itemId = item ? item.Id : '';
    osd.dataset.state = np.dataset.state;
    np.hidden = !item || document.body.classList.contains('osd-visible');
    const title = item ? item.Name : '';
    const sub = item ? subtitleOf(item) : '';
    for (const e of document.querySelectorAll('.npTitle')) e.textContent = title;
    for (const e of document.querySelectorAll('.npSub')) e.textContent = sub;
    const stateText =
      { Playing: 'Playing', Paused: 'Paused', Loading: 'Loading…', None: 'Stopped' }[now.state] || now.state;
    for (const e of document.querySelectorAll('.npState')) e.textContent = stateText;
    for (const e of document.querySelectorAll('.npPlayPause')) e.textContent = now.state === 'Paused' ? '▶' : '❚❚';
    const img = item ? cardImageUrl(item, 120) : null;
    $('#npImage').style.backgroundImage = img ? `url("${img}")` : '';
    $('#npVolume').textContent =
      p && typeof p.getVolume === 'function' ? `Vol ${p.getVolume()}${p.isMuted && p.isMuted() ? ' (muted)' : ''}` : '';
    $('#npRepeat').textContent = { RepeatNone: 'Repeat off', RepeatAll: 'Repeat all', RepeatOne: 'Repeat one' }[
      queue.repeat
    ];
    $('#npShuffle').textContent = queue.shuffle === 'Shuffle' ? 'Shuffle on' : 'Shuffle off';
    $('#osdAudio').textContent = `Audio: ${streamLabel('Audio', now.audioStreamIndex)}`;
    $('#osdSubtitles').textContent = `Subtitles: ${streamLabel('Subtitle', now.subtitleStreamIndex)}`;
    $('#osdPlayer').textContent = p ? `${p.name || p.id}${now.playMethod ? ` · ${now.playMethod}` : ''}` : '';
    renderTime();
  }

  function buildChrome() {
    const button = (id, text, title, onclick, extra = '') =>
      el('button', { class: `focusable button ${extra}`, id, title, text, onclick });
    $('#nowPlaying').append(
      el('div', { class: 'npImage', id: 'npImage' }),
      el('div', { class: 'npText' }, [
        el('div', { class: 'npTitle' }),
        el('div', { class: 'npSub' }),
        el('div', {}, [el('span', { class: 'npState' }), ' · ', el('span', { class: 'npTime' })]),
        el('div', { class: 'npProgress' }, [el('div')]),
      ]),
      el('div', { class: 'npButtons' }, [
        button('npPrevious', 'Prev', 'Previous', () => runCommand('previous', 'button')),
        button('npPlayPause', '❚❚', 'Play/pause', () => runCommand('playpause', 'button'), 'npPlayPause'),
        button('npStop', '■', 'Stop', () => runCommand('stop', 'button')),
        button('npNext', 'Next', 'Next', () => runCommand('next', 'button')),
        button('npRepeat', '', 'Repeat', () =>
          setRepeat({ RepeatNone: 'RepeatAll', RepeatAll: 'RepeatOne', RepeatOne: 'RepeatNone' }[queue.repeat])
        ),
        button('npShuffle', '', 'Shuffle', () => setShuffle(queue.shuffle === 'Shuffle' ? 'Sorted' : 'Shuffle')),
        button('npVolDown', '−', 'Volume down', () => runCommand('volumedown', 'button')),
        button('npVolUp', '+', 'Volume up', () => runCommand('volumeup', 'button')),
        el('span', { id: 'npVolume', class: 'npVolume' }),
      ])
    );
    $('#videoOsd').append(
      el('div', { class: 'osdBar' }, [
        el('div', { class: 'osdText' }, [
          el('div', { class: 'npTitle' }),
          el('div', { class: 'npSub' }),
          el('div', {}, [
            el('span', { class: 'npState' }),
            ' · ',
            el('span', { class: 'npTime' }),
            ' · ',
            el('span', { id: 'osdPlayer' }),
          ]),
        ]),
        el('div', { class: 'npProgress' }, [el('div')]),
        el('div', { class: 'osdButtons' }, [
          button('osdRewind', '«', 'Rewind', () => runCommand('rewind', 'button')),
          button('osdPlayPause', '❚❚', 'Play/pause', () => runCommand('playpause', 'button'), 'npPlayPause'),
          button('osdStop', '■', 'Stop', () => runCommand('stop', 'button')),
          button('osdForward', '»', 'Fast forward', () => runCommand('fastforward', 'button')),
          button('osdAudio', '', 'Audio track', () => runCommand('changeaudiotrack', 'button')),
          button('osdSubtitles', '', 'Subtitles', () => runCommand('changesubtitletrack', 'button')),
          button('osdFullscreen', 'Full screen', 'Full screen', () => runCommand('togglefullscreen', 'button')),
        ]),
      ])
    );
    const tools = $('#headerTools');
    if (hostSupports('clientsettings'))
      tools.append(button('btnClientSettings', 'Client settings', 'Client settings', () => shell.openClientSettings()));
    if (hostSupports('externallinks'))
      tools.append(button('btnAbout', 'About', 'About', () => shell.openUrl(`${serverBase}/web/about.html`, '_blank')));
    if (hostSupports('filedownload')) {
      tools.append(
        button('btnDownload', 'Download', 'Download the focused item', () => {
          const id = document.activeElement && document.activeElement.dataset.id;
          const item = id && library.items.get(id);
          if (item && item.MediaSources) {
            shell.downloadFile({
              url: streamUrl(item, null, 'DirectPlay'),
              item,
              itemId: item.Id,
              serverId: item.ServerId,
              title: item.Name,
              filename: item.MediaSources[0].Path.split('/').pop(),
            });
          } else toast('Focus a playable item first');
        })
      );
    }
    if (hostSupports('exitmenu')) tools.append(button('btnExit', 'Exit', 'Exit', () => shell.AppHost.exit()));
  }

  // ---- start-up ----------------------------------------------------------------------------------

  const plugins = [];
  const pluginErrors = [];
  let hostInfo = null;
  let layout = params.get('layout') || 'desktop';

  function pluginObjects() {
    // Each plugin gets an object of its own holding the client's shared objects.
    return {
      events: Events,
      loading,
      appRouter,
      globalize,
      appHost,
      appSettings,
      confirm,
      dashboard,
      toast,
      inputManager,
      playbackManager,
    };
  }

  async function loadPlugins() {
    let names = [];
    try {
      names = shell.getPlugins ? shell.getPlugins() : [];
    } catch (err) {
      pluginErrors.push({ name: '(list)', error: String(err) });
    }
    for (const name of names || []) {
      try {
        const factory = window[name];
        if (typeof factory !== 'function') throw new Error(`no global factory "${name}"`);
        const Plugin = await factory();
        if (typeof Plugin !== 'function') throw new Error(`factory "${name}" gave no class`);
        const plugin = new Plugin(pluginObjects());
        plugins.push(plugin);
        if (plugin.type === 'mediaplayer') players.push(plugin);
      } catch (err) {
        console.error(`Plugin ${name} failed to load:`, err);
        pluginErrors.push({ name, error: String((err && err.message) || err) });
      }
    }
  }

  async function start() {
    document.body.dataset.host = shell ? 'native' : 'browser';
    if (shell) {
      try {
        hostInfo = shell.AppHost && shell.AppHost.init ? await shell.AppHost.init() : null;
      } catch (err) {
        pluginErrors.push({ name: 'AppHost.init', error: String(err) });
      }
      try {
        if (shell.AppHost && shell.AppHost.getDefaultLayout) layout = shell.AppHost.getDefaultLayout() || layout;
      } catch {
        /* keep the default layout */
      }
      await loadPlugins();
    }
    document.body.classList.add(`layout-${layout}`);
    players.push(new HtmlVideoPlayer(pluginObjects()), new HtmlAudioPlayer(pluginObjects()));
    $('#hostInfo').textContent = hostInfo
      ? `${hostInfo.appName} ${hostInfo.appVersion} on ${hostInfo.deviceName}`
      : 'Browser';
    buildChrome();
    try {
      await loadLibrary();
    } catch (err) {
      remember(log.errors, { error: 'library', info: String(err) });
      $('#library').textContent = `The library could not be loaded: ${err.message}`;
      throw err;
    }
    showHome();
  }

  window.Events = Events;
  window.playbackManager = playbackManager;

  const ready = new Promise((resolve, reject) => {
    const go = () => start().then(resolve, reject);
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', go);
    else go();
  });
  ready.catch((err) => console.error('Demo client start failed:', err));

  // State for tests and for people looking at the demo from the DevTools console.
  window.demoClient = {
    ready: ready.then(() => true),
    serverBase,
    objects: pluginObjects,
    plugins,
    players,
    play(ids, startIndex = 0) {
      const items = [].concat(ids).map((id) => library.items.get(id));
      if (items.some((i) => !i)) return Promise.reject(new Error('unknown item'));
      return play(items, startIndex);
    },
    command: (command) => runCommand(command, 'demoClient'),
    answerDialog(confirmIt) {
      const d = openDialogs[openDialogs.length - 1];
      if (!d) return false;
      d.close(!!confirmIt);
      return true;
    },
    state() {
      const p = now.player;
      return {
        mode: shell ? 'native' : 'browser',
        host: hostInfo,
        layout,
        plugins: plugins.map((x) => ({ name: x.name, id: x.id, type: x.type })),
        pluginErrors: pluginErrors.slice(),
        players: players.map((x) => x.id),
        view: { ...view },
        focused:
          document.activeElement && document.activeElement.dataset
            ? document.activeElement.dataset.id || document.activeElement.id || null
            : null,
        osdVisible: document.body.classList.contains('osd-visible'),
        backdropTransparency,
        loadingVisible: document.body.classList.contains('loading-visible'),
        loadingShown: log.loading,
        nowPlaying: {
          itemId: now.item ? now.item.Id : null,
          name: now.item ? now.item.Name : null,
          mediaType: now.item ? now.item.MediaType : null,
          state: now.item ? now.state : 'None',
          playerId: p ? p.id : null,
          playMethod: now.item ? now.playMethod : null,
          url: now.options ? now.options.url : null,
          positionMs: p ? (playbackManager.currentTime(p) ?? null) : null,
          durationTicks: p ? playbackManager.duration(p) : null,
          audioStreamIndex: now.audioStreamIndex,
          subtitleStreamIndex: now.subtitleStreamIndex,
          volume: p && p.getVolume ? p.getVolume() : null,
          muted: p && p.isMuted ? p.isMuted() : null,
          queue: queue.items.map((i) => i.Id),
          index: queue.index,
          shuffle: queue.shuffle,
          repeat: queue.repeat,
        },
        dialogs: openDialogs.map((d) => ({
          title: $('.dialogTitle', d).textContent,
          text: $('.dialogText', d).textContent,
        })),
        dialogLog: log.dialogs.slice(),
        toasts: log.toasts.slice(),
        commands: log.commands.slice(),
        errors: log.errors.slice(),
      };
    },
  };
})();
