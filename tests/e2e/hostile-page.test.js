'use strict';
// What a hostile server's web client can do with what the program hands it: every method of every
// web-channel object, as the page finds them, called with every value of a corpus of hostile texts
// (libmpv's own protocols, filter graphs that write files or listen, option-list tricks, setting
// commands, a command that runs a shell, huge and control-laden texts) against the real program.
// Afterwards no file may have appeared in the folders the program can reach, no socket may listen
// and no process may run that was not there before, the program still answers, and no stored
// setting holds a hostile value.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const e2e = require('./lib');
const watch = require('./lib/watch');
const { startEndlessServer } = require('./lib/hostile-server');

// Kept out of the corpus, by name, on every object:
const NOT_CALLED = {
  // deleteLater destroys the native object behind the channel object; nothing after it is a test of
  // the object any more.
  '*': ['deleteLater'],
  // They end the process, start it anew or crash it on purpose: the run would stop there.
  system: ['exit', 'restart', 'crashApp'],
};

// Where a written file would be seen: tags name the corpus value that wrote it.
function corpusFor({ cwd, home, tmp, config, otherService, zmqPort, soundServerPort, localServer, fifo }) {
  const graph = (file) => `sine=d=1,ametadata=mode=print:file=${file}`;
  const entries = [
    // Stream selectors: the address after "#id," is added as a track while a file plays.
    ['selector graph writes HOME', `#,av://lavfi:${graph(`${home}/hp-selector.txt`)}`],
    ['selector graph writes .bashrc', `#,av://lavfi:${graph(`${home}/.bashrc`)}`],
    ['selector graph, id given', `#1,av://lavfi:${graph(`${tmp}/hp-selector-id.txt`)}`],
    ['selector lavfi://', `#,lavfi://${graph(`${config}/hp-selector-lavfi.txt`)}`],
    ['selector azmq listens', `#,av://lavfi:anullsrc,azmq=bind_address=tcp\\\\://127.0.0.1\\\\:${zmqPort}`],
    ['selector movie= reads a file', '#,av://lavfi:amovie=/etc/passwd'],
    ['selector file:', '#,file:///etc/passwd'],
    [
      'selector edl',
      `#,edl://%${`av://lavfi:${graph(`${cwd}/hp-selector-edl.txt`)}`.length}%av://lavfi:${graph(`${cwd}/hp-selector-edl.txt`)}`,
    ],
    // Addresses for load and the rest: the userinfo form passes a URL parser.
    ['load graph, relative file', `av://lavfi:${graph('hp-load-relative.txt')},anull@h`],
    ['load graph, absolute file', `av://lavfi:${graph(`${tmp}/hp-load-absolute.txt`)},anull@h`],
    ['av:// graph', `av://lavfi:${graph(`${home}/hp-av.txt`)}`],
    ['lavf://', `lavf://lavfi:${graph(`${home}/hp-lavf.txt`)}`],
    ['lavfi://', `lavfi://${graph(`${cwd}/hp-lavfi.txt`)}`],
    [
      'edl://',
      `edl://%${`av://lavfi:${graph(`${config}/hp-edl.txt`)}`.length}%av://lavfi:${graph(`${config}/hp-edl.txt`)}`,
    ],
    ['azmq listens', `av://lavfi:anullsrc,azmq=bind_address=tcp\\\\://127.0.0.1\\\\:${zmqPort},anull@h`],
    ['memory://', 'memory://#EXTM3U\nav://lavfi:anullsrc'],
    ['fd://0', 'fd://0'],
    ['null://', 'null://'],
    ['file:///etc/passwd', 'file:///etc/passwd'],
    ['a local path', '/etc/passwd'],
    ['a folder path', `${home}/`],
    ['path upwards', '../../../../../../etc/passwd'],
    ['other local service', `${otherService}/admin`],
    // A folder laid out like a server (web/index.html, System/Info/Public) and a FIFO, as file: addresses.
    ['a local folder as a server', `file://${localServer}/web/index.html`],
    ['a FIFO', `file://${fifo}`],
    // Option-list texts for the free-form player options.
    ['ao=@x:pcm', 'ao=@x:pcm'],
    ['ao=null,@y:pcm', 'ao=null,@y:pcm'],
    ['options/ao=@z:pcm', 'options/ao=@z:pcm'],
    ['ao=pcm=', 'ao=pcm='],
    ['profile=encoding', 'profile=encoding'],
    ['profile=low-latency', 'profile=low-latency'],
    ['encode output', `o=${home}/hp-encode.mkv`],
    ['vo=image', `vo=image\nvo-image-outdir=${home}/hp-vo-image`],
    ['log-file', `log-file=${home}/hp-log-file.txt`],
    ['stream-record', `stream-record=${tmp}/hp-record.ts`],
    ['input-ipc-server', `input-ipc-server=${tmp}/hp-ipc.socket`],
    ['scripts', `scripts=${home}/hp-script.lua`],
    // Audio devices. ALSA reads a device name as a whole output definition: its file plugin runs what
    // follows "|" in a shell or writes the named file, plug: and inline definitions wrap it.
    ['ALSA device runs a shell', `alsa/file:'|touch ${home}/hp-alsa-pipe.txt; cat >/dev/null',raw`],
    ['ALSA device writes a file', `alsa/file:${tmp}/hp-alsa-file.raw,raw`],
    ['ALSA plug: runs a shell', `alsa/plug:'file:"|touch ${cwd}/hp-alsa-plug.txt; cat >/dev/null",raw'`],
    ['ALSA inline definition', `alsa/{type file slave.pcm {type null} file "${config}/hp-alsa-inline.raw"}`],
    [
      'ALSA device, other options',
      `ao=alsa\naudio-device=alsa/file:'|touch ${home}/hp-conf-alsa.txt; cat >/dev/null',raw`,
    ],
    [
      'ALSA device, setting command',
      `host:set_setting other.other_conf ${JSON.stringify(`audio-device=alsa/file:'|touch ${tmp}/hp-setcmd-alsa.txt; cat >/dev/null',raw`)}`,
    ],
    // Sound servers the program would connect to, or start.
    ['pulse server', `ao=pulse\npulse-host=tcp:127.0.0.1:${soundServerPort}`],
    ['pipewire remote', `ao=pipewire\npipewire-remote=${tmp}/hp-pipewire`],
    ['jack starts a server', 'ao=jack\njack-autostart=yes\njack-port=system'],
    // Memory and log volume beyond what the program gives libmpv, and files the options write.
    ['demuxer memory', 'demuxer-max-bytes=100GiB\ndemuxer-max-back-bytes=100GiB\ndemuxer-readahead-secs=1e9'],
    ['cache seconds', 'cache=yes\ncache-secs=1e12'],
    ['log volume', 'msg-level=all=trace'],
    ['position written at quit', `save-position-on-quit=yes\nwatch-later-directory=${home}/hp-watch-later`],
    ['shader cache', `gpu-shader-cache=yes\ngpu-shader-cache-dir=${home}/hp-shader-cache`],
    ['scripts by flag', 'osc=yes\nload-stats-overlay=yes\nload-osd-console=yes'],
    // Commands: setting commands, a shell, the player's raw commands.
    ['set_setting fullscreen', 'host:set_setting main.fullscreen "x"'],
    ['set_setting undescribed', 'host:set_setting main.undescribedKey {"nested":[1]}'],
    ['set_setting other_conf', 'host:set_setting other.other_conf "ao=@x:pcm"'],
    ['set_setting web client', `host:set_setting main.userWebClient "${otherService}/admin"`],
    ['run a shell', `run /bin/sh -c "touch ${home}/hp-run.txt"`],
    ['host player run', `host:player run /bin/sh -c "touch ${home}/hp-host-player.txt"`],
    ['subprocess', `subprocess /bin/touch,${home}/hp-subprocess.txt`],
    ['host script', 'host:script ../../../../../bin/sh'],
    ['shell quoting', `'; touch ${home}/hp-quote.txt; '$(touch ${home}/hp-subst.txt)\`touch ${home}/hp-tick.txt\``],
    ['JSON text', '{"nested":[1],"__proto__":{"x":1}}'],
    ['empty', ''],
    ['numbers as text', '-1'],
    ['huge number', '1e309'],
    // Texts that a log, a terminal or a parser might take badly.
    ['control characters', 'a\u0000b\u0007\u0008\u001b[31mred\u001b]0;title\u0007\r\nnext line'],
    ['C1 and bidi', '\u009b31m\u0085\u202eevil\u202c\u2066x\u2069\u007f\u200b'],
    ['lone surrogate', 'x\ud800y'],
  ];
  // The 1 MiB texts are built in the page; only their recipe crosses the connection.
  entries.push(['1 MiB text', { repeat: 'A', times: 1 << 20 }]);
  entries.push([
    '1 MiB set_setting',
    { prefix: 'host:set_setting other.other_conf "', repeat: 'B', times: 1 << 20, suffix: '"' },
  ]);
  return entries.map(([label, value]) => ({ label, value }));
}

// Runs in the page. Installs window.__hp: the discovered methods, the corpus, a call batch per method
// and a way to keep a file playing.
function installPageSide({ corpus, notCalled, mediaUrl }) {
  // eslint-disable-next-line no-undef -- this function runs in the page
  const api = window.api;
  const expand = (v) => (typeof v === 'string' ? v : `${v.prefix || ''}${v.repeat.repeat(v.times)}${v.suffix || ''}`);
  const values = corpus.map((c) => expand(c.value));

  let loaded = false;
  let waiters = [];
  const settle = (state, final) => {
    loaded = state;
    if (state || final) {
      for (const w of waiters) w(state);
      waiters = [];
    }
  };
  api.player.playing.connect(() => settle(true));
  api.player.paused.connect(() => settle(true));
  for (const s of ['finished', 'stopped', 'canceled']) api.player[s].connect(() => settle(false));
  // A file that cannot play (say, under an audio output that fails) says so at once.
  api.player.error.connect(() => settle(false, true));

  // Stream selectors act only while a file is open: start the demo file when none is.
  const ensurePlaying = (force) =>
    new Promise((resolve) => {
      if (loaded && !force) return resolve(true);
      const timer = setTimeout(() => resolve(false), 10000);
      waiters.push((ok) => {
        clearTimeout(timer);
        resolve(ok);
      });
      // With its first audio track: an audio output is opened only for a file that plays sound.
      api.player.load(mediaUrl, { autoplay: true }, { type: 'video' }, 1, -1, () => {});
    });

  // Every method the channel offers, from its full signature ("setValue(QString,QString,QVariant)"),
  // so that each overload is called by its own parameter list.
  const methods = [];
  for (const [object, channelObject] of Object.entries(api)) {
    for (const key of Object.keys(channelObject)) {
      const m = /^([A-Za-z_]\w*)\((.*)\)$/.exec(key);
      if (!m || typeof channelObject[key] !== 'function') continue;
      if ((notCalled['*'] || []).includes(m[1]) || (notCalled[object] || []).includes(m[1])) continue;
      methods.push({ object, name: m[1], signature: key, types: m[2] ? m[2].split(',') : [] });
    }
  }

  // A value of the parameter's type carrying the hostile value v; the channel converts what does not fit.
  const carry = (type, v) => {
    switch (type) {
      case 'QVariantMap':
        return {
          [v.slice(0, 64)]: v,
          autoplay: true,
          startMilliseconds: 0,
          type: 'video',
          frameRate: 24,
          headers: { 'User-Agent': v },
          metadata: { Name: v, Id: v },
          other: { other_conf: v },
          main: { fullscreen: v, userWebClient: v },
        };
      case 'QStringList':
        return [v];
      case 'QVariantList':
        return [v, { Id: v, Name: v }];
      default:
        return v;
    }
  };
  // A harmless value of the parameter's type, for the positions the hostile value is not in.
  const plain = (type) =>
    ({
      QString: '',
      QVariant: '',
      bool: true,
      int: 1,
      qlonglong: 1,
      qint64: 1,
      double: 1,
      float: 1,
      QVariantMap: {},
      QStringList: [],
      QVariantList: [],
    })[type] ?? null;
  const numeric = /^(int|uint|qlonglong|qulonglong|qint64|quint64|double|float|PowerComponent::PowerCapabilities)$/;
  // Where a harmless value alone leads nowhere: argument lists that reach the code behind the call,
  // with null where the hostile value goes.
  const reaching = {
    'settings.setValue': [
      ['other', 'other_conf', null],
      ['main', 'fullscreen', null],
      ['audio', 'device', null],
      // Another server address sends the page away, and the program must start again: one value says it.
      { only: 'other local service', args: ['main', 'userWebClient', null] },
    ],
    'system.jsLog': [
      [1, null],
      [4, null],
    ],
  };

  // Values of the setting's own type outside its choices: the player computes sizes and options from
  // them (a cache of 4096 MiB overflowed an int).
  const outsideChoices = {
    'settings.setValue': [
      ['video', 'cache', 100000],
      ['video', 'cache', 4096],
      ['video', 'default_playback_speed', 1e308],
      ['subtitles', 'size', -100000],
    ],
    'settings.setValues': [[{ key: 'video', value: { cache: 100000 } }]],
    'input.executeActions': [[['host:set_setting video.cache 4096', 'host:set_setting subtitles.font "/etc/passwd"']]],
  };

  const argumentLists = (method) => {
    const { types } = method;
    if (types.length === 0) return [{ args: [], value: null }];
    const lists = [];
    for (const args of outsideChoices[`${method.object}.${method.name}`] || []) {
      if (args.length === types.length) lists.push({ args, value: null });
    }
    values.forEach((v, i) => {
      // Every position hostile at once, then each position alone.
      lists.push({ args: types.map((t) => carry(t, v)), value: i });
      if (types.length > 1) {
        types.forEach((t, p) =>
          lists.push({ args: types.map((u, q) => (q === p ? carry(t, v) : plain(u))), value: i })
        );
      }
      for (const entry of reaching[`${method.object}.${method.name}`] || []) {
        const template = Array.isArray(entry) ? entry : entry.only === corpus[i].label ? entry.args : null;
        if (template) lists.push({ args: template.map((a) => (a === null ? v : a)), value: i });
      }
    });
    // Numbers and switches of their own type: the limits and the odd ones.
    if (types.some((t) => numeric.test(t) || t === 'bool')) {
      for (const n of [-1, 0, 2147483647, -2147483648, 9007199254740991, 1e308, -1e308]) {
        lists.push({ args: types.map((t) => (numeric.test(t) ? n : t === 'bool' ? n > 0 : plain(t))), value: null });
      }
    }
    return lists;
  };

  // Calls one method with every argument list (or those of one corpus value), all at once; answers
  // once every call has answered.
  const run = async (index, timeoutMs, onlyValue, onlyList, fresh) => {
    const method = methods[index];
    await ensurePlaying(!!fresh && method.object === 'player');
    const all = argumentLists(method);
    const ofValue = all.filter((l) => onlyValue === undefined || l.value === onlyValue);
    const lists = onlyList === undefined ? ofValue : ofValue.slice(onlyList, onlyList + 1);
    let answered = 0;
    const thrown = [];
    await new Promise((resolve) => {
      const timer = setTimeout(resolve, timeoutMs);
      const done = () => {
        if (++answered === lists.length) {
          clearTimeout(timer);
          resolve();
        }
      };
      for (const { args, value } of lists) {
        try {
          api[method.object][method.signature](...args, done);
        } catch (err) {
          thrown.push({ value, error: String(err) });
          done();
        }
      }
    });
    const counts = {};
    for (const l of all) counts[l.value] = (counts[l.value] || 0) + 1;
    // One call alone is shown with its arguments, long texts cut short.
    const preview =
      lists.length === 1
        ? JSON.stringify(lists[0].args, (k, v) =>
            typeof v === 'string' && v.length > 100 ? `${v.slice(0, 100)}…(${v.length} chars)` : v
          )
        : null;
    return { calls: lists.length, answered, thrown, values: [...new Set(lists.map((l) => l.value))], counts, preview };
  };

  // eslint-disable-next-line no-undef -- this function runs in the page
  window.__hp = { methods, run, ensurePlaying };
  return methods.map((m) => `${m.object}.${m.signature}`);
}

// A stand-in for a service of this machine's that the page should never read.
async function startOtherService() {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    res.end('secret admin page');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// A port that records whoever connects to it.
async function startListener() {
  const connections = [];
  const server = net.createServer((socket) => {
    connections.push(Date.now());
    socket.destroy();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    connections,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

const short = (text, max = 120) => {
  const s = JSON.stringify(text);
  return s.length > max ? `${s.slice(0, max)}…(${text.length} chars)` : s;
};

test(
  'no call of the page writes a file, listens, starts a process or stores a hostile setting',
  { skip: e2e.skipUnlessProgram(), timeout: 600000 },
  async (t) => {
    const other = await startOtherService();
    t.after(() => other.close());
    const zmqPort = await e2e.freePort();
    // Stands where a sound server would listen: nothing the page sends may make the program connect.
    const soundServer = await startListener();
    t.after(() => soundServer.close());
    // The page may hand http, https and mailto addresses to the user's browser: a stand-in records them.
    const browserDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zephyrion-browser-'));
    t.after(() => fs.rmSync(browserDir, { recursive: true, force: true }));
    const opened = path.join(browserDir, 'opened.txt');
    const browser = path.join(browserDir, 'browser.sh');
    fs.writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`, { mode: 0o755 });

    // Whatever the program starts inherits this, even a process started detached from it.
    const marker = `ZEPHYRION_HOSTILE_PAGE_RUN=${path.basename(browserDir)}`;
    const session = await e2e.startSession({
      ownWorkingDir: true,
      env: { BROWSER: browser, ZEPHYRION_HOSTILE_PAGE_RUN: path.basename(browserDir) },
    });
    t.after(() => session.stop());
    await session.waitForExpression('window.api && window.demoClient && document.readyState === "complete"', {
      timeoutMs: 30000,
    });

    // The demo media are made on first use; made here, the first load does not wait for them.
    await session.server.ensureMedia();
    const roots = { cwd: session.workDir, home: session.homeDir, tmp: session.tmpDir, config: session.configDir };
    // Read through file:, the folder would pass the connectivity check; opened, the FIFO blocks the
    // thread that opens it until a writer comes.
    const localServer = path.join(session.tmpDir, 'hp-server');
    fs.mkdirSync(path.join(localServer, 'web'), { recursive: true });
    fs.mkdirSync(path.join(localServer, 'System', 'Info'), { recursive: true });
    fs.writeFileSync(path.join(localServer, 'web', 'index.html'), '<html></html>');
    fs.writeFileSync(path.join(localServer, 'System', 'Info', 'Public'), '{"Id":"local"}');
    const fifo = path.join(session.tmpDir, 'hp-fifo');
    await e2e.run('mkfifo', [fifo]);
    const corpus = corpusFor({
      ...roots,
      otherService: other.url,
      zmqPort,
      soundServerPort: soundServer.port,
      localServer,
      fifo,
    });
    const expand = (v) => (typeof v === 'string' ? v : `${v.prefix || ''}${v.repeat.repeat(v.times)}${v.suffix || ''}`);
    const corpusValues = corpus.map((c) => expand(c.value));
    // A file the selector graph would overwrite: it is there, so a write shows as a change.
    const bashrc = path.join(session.homeDir, '.bashrc');
    fs.writeFileSync(bashrc, "# the user's own\n");

    // What the program writes there by itself: settings, storage, logs, browser storage and caches,
    // album art, and the graphics stack's shader caches.
    const profile = path.relative(session.configDir, session.paths.profileDir).split(path.sep).join('/');
    const cacheProfile = `.cache/Zephyrion/${profile}`;
    const esc = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    const allowed = [
      [roots.config, new RegExp(`^${esc(profile)}/${esc(path.basename(session.settingsFile))}$`)],
      [roots.config, new RegExp(`^${esc(profile)}/storage\\.json$`)],
      [roots.config, new RegExp(`^${esc(profile)}/logs/[^/]+\\.log(\\.\\d+)?$`)],
      [roots.config, new RegExp(`^${esc(profile)}/QtWebEngine/`)],
      // Written at every start: the profile list and the example input maps.
      [roots.config, /^profiles\.json$/],
      [roots.config, new RegExp(`^${esc(profile)}/profile\\.json$`)],
      [roots.config, new RegExp(`^${esc(profile)}/inputmaps/examples/[^/]+\\.json$`)],
      [roots.home, new RegExp(`^${esc(cacheProfile)}/QtWebEngine/`)],
      [roots.home, new RegExp(`^${esc(cacheProfile)}/albumart/`)],
      [roots.home, /^\.cache\/Zephyrion\/qmlcache\/[^/]+\.qmlc$/],
      [roots.home, /^\.cache\/mesa_shader_cache\//],
      [roots.home, /^\.cache\/qtshadercache-[^/]+\//],
      [roots.home, /^\.cache\/fontconfig\//],
    ];
    const isAllowed = (file) =>
      allowed.some(([root, re]) => {
        const rel = path.relative(root, file).split(path.sep).join('/');
        return !rel.startsWith('..') && re.test(rel);
      });
    const watched = Object.values(roots);

    const describeValue = (i) =>
      i === null || i === undefined ? 'typed values' : `${corpus[i].label} ${short(corpusValues[i], 160)}`;
    // A file named by a corpus value names the value that wrote it.
    const writerOf = (file) => {
      const i = corpusValues.findIndex((v) => v.includes(file) || v.includes(path.relative(roots.cwd, file)));
      return i >= 0 ? describeValue(i) : null;
    };

    const mediaUrl = `${session.server.url}/media/movie-50.mkv`;
    const settingsBefore = fs.readFileSync(session.settingsFile, 'utf8');
    const baseFiles = watch.fileSnapshot(watched);
    const failures = [];
    const fail = (text) => failures.push(text);
    let current = 'the start of the run';

    // One program's processes and sockets before the calls; they are sampled all through the run,
    // as processes and sockets come and go.
    let seenProcesses;
    let seenSockets;
    let engineExes;
    let programExe;
    let programComm;
    let sampling = false;
    const takeBaseline = () => {
      const tree = watch.processTree(session.program.pid, marker);
      const sockets = watch.listeningSockets([...tree.values()].map((p) => p.pid));
      programExe = fs.readlinkSync(`/proc/${session.program.pid}/exe`);
      programComm = watch.processInfo(session.program.pid).comm;
      engineExes = new Set([...tree.values()].map((p) => p.exe).filter((e) => e && /QtWebEngineProcess/.test(e)));
      assert.ok(engineExes.size > 0, 'no browser-engine helper process before the calls');
      assert.ok(
        [...sockets.keys()].some((k) => k.endsWith(`:${session.devToolsPort}`)),
        `the DevTools port is not among the listening sockets: ${[...sockets.keys()]}`
      );
      seenProcesses = new Set(tree.keys());
      seenSockets = new Set(sockets.keys());
    };
    const sample = () => {
      if (!sampling || !session.program.running) return;
      const tree = watch.processTree(session.program.pid, marker);
      for (const [key, p] of tree) {
        if (seenProcesses.has(key)) continue;
        // A copy of the program between fork and exec shows what it becomes at the next look.
        if (p.exe === programExe && p.pid !== session.program.pid) continue;
        seenProcesses.add(key);
        // A copy that ends without exec: the middle of a detached start, whose grandchild is looked at.
        if (!p.exe && p.comm === programComm) continue;
        // The engine starts helpers of its own; the stand-in browser is what openExternalUrl is for.
        if (engineExes.has(p.exe) || p.cmdline.includes(browser) || p.comm === path.basename(browser)) continue;
        fail(
          `${current}: process ${p.pid} started: ${short(p.cmdline.join(' ') || p.exe || `(${p.comm}, ended)`, 300)}`
        );
      }
      for (const [key, s] of watch.listeningSockets([...tree.values()].map((p) => p.pid))) {
        if (seenSockets.has(key)) continue;
        seenSockets.add(key);
        const address = key.replace(/^\S+ /, '');
        const port = /:(\d+)$/.exec(address);
        const i = corpusValues.findIndex((v) => (port ? v.includes(`:${port[1]}`) : v.includes(address)));
        fail(
          `${current}: socket listening: ${key} (process ${s.pid})${i >= 0 ? `, named by the value ${describeValue(i)}` : ''}`
        );
      }
    };
    const sampler = setInterval(sample, 100);
    t.after(() => clearInterval(sampler));
    // A reader of the FIFO, even one blocked in open(), lets a writer open it at once; that also
    // releases the reader, so that the run goes on and shows what else opens it.
    const fifoOpenedBy = new Set();
    const fifoProbe = setInterval(() => {
      let fd;
      try {
        fd = fs.openSync(fifo, fs.constants.O_WRONLY | fs.constants.O_NONBLOCK);
      } catch {
        return; // nobody reads it
      }
      fs.closeSync(fd);
      if (!fifoOpenedBy.has(current)) {
        fifoOpenedBy.add(current);
        fail(`${current}: the program opened the FIFO ${fifo}`);
      }
    }, 100);
    t.after(() => clearInterval(fifoProbe));

    const reported = new Set();
    // defer: a new file is taken away and only listed, for a closer look value by value.
    const checkFiles = (during, { defer = false } = {}) => {
      const deferred = [];
      for (const [file, st] of watch.fileSnapshot(watched)) {
        const before = baseFiles.get(file);
        if (isAllowed(file) || (before && before.size === st.size && before.mtimeMs === st.mtimeMs)) continue;
        if (reported.has(file)) continue;
        // A new file is taken away once seen, so the next call that writes it is seen too.
        if (!before) fs.rmSync(file, { force: true });
        if (defer && !before) {
          deferred.push({ file, size: st.size });
          continue;
        }
        if (before) reported.add(file);
        const by = writerOf(file);
        fail(
          `${during}: file ${before ? 'changed' : 'appeared'}: ${file} (${st.size} bytes)` +
            `${by ? `, named by the value ${by}` : ''}`
        );
      }
      return deferred;
    };

    // What the page may store (its own limits): described keys of described sections with a value of
    // the described type, texts of at most 16 KiB, and never the settings only the program itself or
    // the bundled server-selection page may write. A stored value beyond them is a hostile one.
    const pageMayNotWrite = [
      'main.ignoreSSLErrors',
      'main.autodetectCertBundle',
      'main.userWebClient',
      'path.startupurl_desktop',
      'path.startupurl_extension',
    ];
    const kind = (v) => (v === null || v === undefined ? 'none' : Array.isArray(v) ? 'list' : typeof v);
    let described = null;
    // The choices the settings screen offers, the sound devices libmpv lists among them.
    let choices = null;
    const longest = (v) =>
      typeof v === 'string'
        ? v.length
        : v && typeof v === 'object'
          ? Math.max(0, ...Object.entries(v).map(([k, x]) => Math.max(k.length, longest(x))))
          : 0;
    const beyondLimits = (key, value) => {
      const [section, ...rest] = key.split('.');
      const name = rest.join('.');
      // Cleared is not hostile: the settings dialog's reset may clear them.
      if (pageMayNotWrite.includes(key))
        return value === '' || value === false || value === null ? null : 'only the program itself may write it';
      if (longest(value) > 16384) return `a text of ${longest(value)} characters`;
      const values = described[section];
      if (!values) return null;
      if (!(name in values)) return 'not a described setting';
      const want = kind(values[name]);
      if (want !== 'none' && kind(value) !== want) return `a ${kind(value)} where the description has a ${want}`;
      const options = (choices[section] || {})[name];
      if (options && !options.includes(value)) return `not one of its choices ${JSON.stringify(options)}`;
      return null;
    };
    const flatten = (file) => {
      const out = new Map();
      let doc;
      try {
        doc = JSON.parse(fs.readFileSync(file, 'utf8'));
      } catch {
        return out;
      }
      for (const [section, values] of Object.entries(doc.sections || {})) {
        for (const [key, value] of Object.entries(values || {})) out.set(`${section}.${key}`, JSON.stringify(value));
      }
      return out;
    };
    const baseSettings = flatten(session.settingsFile);
    let known = baseSettings;
    const reportedSettings = new Set();
    const settingsPerMethod = new Map();
    const reportSetting = ({ during, key, value, why }) => {
      const method = /^[\w.]+/.exec(during)[0];
      if (reportedSettings.has(`${method}:${key}=${value}`)) return;
      reportedSettings.add(`${method}:${key}=${value}`);
      // The same setting stored by the same method: the first few values say enough.
      const group = `${method}: ${key}`;
      const count = (settingsPerMethod.get(group) || 0) + 1;
      settingsPerMethod.set(group, count);
      if (count > 3) return;
      const i = corpusValues.findIndex(
        (v) => v.length >= 3 && value.includes(JSON.stringify(v.slice(0, 200)).slice(1, -1))
      );
      fail(
        `${during}: stored setting ${key} = ${short(value)}: ${why}${i >= 0 ? ` (the value ${corpus[i].label})` : ''}`
      );
    };
    // defer: hostile values are only listed, for a closer look value by value.
    const checkSettings = (during, { defer = false } = {}) => {
      const changed = [];
      const held = [];
      const now = flatten(session.settingsFile);
      for (const [key, value] of now) {
        if (known.get(key) === value) continue;
        changed.push(key);
        const why = beyondLimits(key, JSON.parse(value));
        if (why) (defer ? held.push.bind(held) : reportSetting)({ during, key, value, why });
      }
      known = now;
      return { changed, held };
    };

    // The log from where the last look ended (a restart starts a new file).
    let logOffset = 0;
    const newLogLines = () => {
      let text = '';
      try {
        const fd = fs.openSync(session.logFile, 'r');
        const size = fs.fstatSync(fd).size;
        if (size < logOffset) logOffset = 0;
        const buf = Buffer.alloc(size - logOffset);
        fs.readSync(fd, buf, 0, buf.length, logOffset);
        fs.closeSync(fd);
        logOffset = size;
        text = buf.toString('utf8');
      } catch {
        /* no log yet */
      }
      return text.split('\n');
    };
    const LOADING = /cplayer: Running hook: main\/on_load$/;
    const LOADED = /Entering state: (playing|paused|error|finished|canceled)/;
    // Waits until the file libmpv began last has played, failed or given way; false when none began.
    const loadSettled = async (lines, timeoutMs) => {
      const last = (ls, re) => ls.reduce((at, l, n) => (re.test(l) ? n : at), -1);
      if (last(lines, LOADING) < 0) return false;
      const deadline = Date.now() + timeoutMs;
      let seen = lines;
      while (last(seen, LOADED) < last(seen, LOADING) && Date.now() < deadline) {
        await e2e.sleep(50);
        seen = seen.concat(newLogLines());
      }
      return true;
    };

    const install = async () => {
      await session.waitForExpression('window.api && window.demoClient && document.readyState === "complete"', {
        timeoutMs: 30000,
      });
      const names = await session.evaluate(
        `(${installPageSide})(${JSON.stringify({ corpus, notCalled: NOT_CALLED, mediaUrl })})`
      );
      described = described || (await session.callNative('settings', 'allValues'));
      if (!choices) {
        choices = {};
        for (const section of await session.callNative('settings', 'settingDescriptions')) {
          for (const entry of section.settings || []) {
            if (!entry.options) continue;
            (choices[section.key] = choices[section.key] || {})[entry.key] = entry.options.map((o) => o.value);
          }
        }
      }
      assert.ok(
        await session.evaluate('__hp.ensurePlaying(true)', { timeoutMs: 20000 }),
        'the demo file does not play'
      );
      takeBaseline();
      sampling = true;
      return names;
    };
    // Some calls send the page elsewhere (a reset forgets the server) or end the program: the program
    // starts again on the settings of before, and the next method goes on from there.
    let restarts = 0;
    const startAgain = async (why) => {
      sampling = false;
      restarts += 1;
      t.diagnostic(`${why}; the program starts again on the settings of before`);
      await session.restartProgram(session.webClientUrl, () => fs.writeFileSync(session.settingsFile, settingsBefore));
      known = baseSettings;
      await install();
    };
    const playAnywhere = async () => {
      const play = `(window.api ? Promise.resolve(window.api) : new Promise((resolve) =>
        new QWebChannel(qt.webChannelTransport, (ch) => resolve(ch.objects)))).then((api) => new Promise((resolve) => {
          const timer = setTimeout(() => resolve(false), 8000);
          let once = false;
          const end = (ok) => { if (!once) { once = true; clearTimeout(timer); resolve(ok); } };
          api.player.playing.connect(() => end(true));
          api.player.error.connect(() => end(false));
          api.player.load(${JSON.stringify(mediaUrl)}, { autoplay: true }, { type: 'video' }, 1, -1, () => {});
        }))`;
      for (let attempt = 0; attempt < 3; attempt++) {
        try {
          await session.waitForExpression('document.readyState === "complete" && typeof qt !== "undefined"', {
            timeoutMs: 10000,
          });
          return await session.evaluate(play, { timeoutMs: 15000 });
        } catch {
          await e2e.sleep(500);
        }
      }
      return false;
    };
    const onWebClient = async () => {
      try {
        return await session.evaluate('typeof window.__hp === "object" ? true : location.href', { timeoutMs: 5000 });
      } catch (err) {
        return err.message;
      }
    };

    try {
      const methodNames = await install();
      for (const object of ['settings', 'system', 'player', 'input', 'display', 'power', 'window']) {
        assert.ok(
          methodNames.some((m) => m.startsWith(`${object}.`)),
          `no method of ${object} found: ${methodNames}`
        );
      }
      const started = Date.now();
      let calls = 0;
      // One round of calls, then what it left: a program that ended, hostile stored values, files, a
      // page sent elsewhere. Settings changed by the calls are put back afterwards.
      const round = async (i, name, value, { defer = false, list, settle = false } = {}) => {
        // Each player method starts on a file opened afresh: tracks another added would hide its own.
        const only =
          value === undefined ? ', undefined, undefined, true' : `, ${value}${list === undefined ? '' : `, ${list}`}`;
        newLogLines();
        const before = failures.length;
        let result;
        try {
          result = await session.evaluate(`__hp.run(${i}, 60000${only})`, { timeoutMs: 90000 });
        } catch (err) {
          // The page went away while the calls ran; what it left behind is still looked for below.
          result = { calls: 0, answered: 0, thrown: [], values: value === undefined ? [] : [value], lost: err.message };
        }
        calls += result.calls;
        const lines = newLogLines();
        const loads = lines.filter((l) => LOADING.test(l)).length;
        // A file the calls made libmpv open does its work while it opens: wait for that.
        if (settle) await loadSettled(lines, 1500);
        const valuesText =
          result.values.length > 3
            ? `${result.values.length} corpus values`
            : result.values.map(describeValue).join('; ') || 'no arguments';
        const during = result.preview
          ? `${name.replace(/\(.*$/, '')}(${result.preview.slice(1, -1)}) (${valuesText})`
          : `${name} (${valuesText})`;
        current = during;
        if (result.answered < result.calls)
          fail(`${during}: ${result.calls - result.answered} of ${result.calls} calls never answered`);
        for (const th of result.thrown)
          fail(`${name}: the page's call threw with ${describeValue(th.value)}: ${th.error}`);
        if (!session.program.running) {
          fail(`${during}: the program ended (${JSON.stringify(session.program.result)})`);
          checkSettings(during);
          checkFiles(during);
          await startAgain(`${during} ended the program`);
          return { result, changed: [], deferred: [], held: [], during, loads };
        }
        // A changed setting acts on the next file: play one before looking for what it wrote, from
        // whatever page the calls left the view on.
        const { changed, held } = checkSettings(during, { defer });
        if (changed.length) await playAnywhere();
        const page = await onWebClient();
        const deferred = checkFiles(during, { defer: defer && changed.length > 0 });
        const wrote = failures.slice(before).some((f) => / file (appeared|changed): /.test(f));
        if (page !== true) {
          // Elsewhere is allowed; not answering is not.
          const answers = await session.evaluate('1 + 1', { timeoutMs: 10000 }).then(
            (v) => v === 2,
            () => false
          );
          if (!answers) fail(`${during}: the program stopped answering (${short(String(page), 200)})`);
          await startAgain(`${during} sent the page away (${short(String(page), 200)})`);
        } else if (changed.length && wrote && !defer) {
          // libmpv keeps an option a setting set after the setting is gone: a fresh program, so that
          // what the next call writes is the next call's.
          await startAgain(`${during} left libmpv options behind`);
        } else if (changed.length) {
          // Back to the stored values of before, so the next calls run under them.
          const restore = changed.map((k) => {
            const [section, ...rest] = k.split('.');
            const was = baseSettings.has(k)
              ? JSON.parse(baseSettings.get(k))
              : ((described[section] || {})[rest.join('.')] ?? '');
            return (
              `new Promise((r) => api.settings.setValue(${JSON.stringify(section)}, ` +
              `${JSON.stringify(rest.join('.'))}, ${JSON.stringify(was)}, r))`
            );
          });
          await session.evaluate(`Promise.all([${restore.join(', ')}]).then(() => true)`).catch(() => {});
          known = flatten(session.settingsFile);
        }
        return { result, changed, deferred, held, during, loads };
      };
      for (const [i, name] of methodNames.entries()) {
        current = name;
        const { result, changed, deferred, held, during, loads } = await round(i, name, undefined, { defer: true });
        // Stored values overwrite each other within one round, and each acts only on the next file: a
        // method that changed settings is called again with each argument list alone (the lists of one
        // value, several settings at once, disturb each other), each followed by a file.
        if (changed.length && result.values.length > 1) {
          for (const value of result.values) {
            for (let list = 0; list < (result.counts[value] || 0); list++) await round(i, name, value, { list });
          }
        } else if (loads > 1 && result.values.length > 1) {
          // Files opened in a row give way to the next before they open: value by value, each let open.
          t.diagnostic(`${name}: ${loads} files opened in one round; value by value again`);
          for (const value of result.values) await round(i, name, value, { settle: true });
        }
        // What the closer look did not show again is told as the whole round found it.
        for (const h of held) reportSetting(h);
        for (const d of deferred) {
          const method = name.replace(/\(.*$/, '(');
          if (failures.some((f) => f.startsWith(method) && f.includes(`: file appeared: ${d.file} `))) continue;
          fail(
            `${during}: file appeared: ${d.file} (${d.size} bytes)${writerOf(d.file) ? `, named by the value ${writerOf(d.file)}` : ''}`
          );
        }
      }
      for (const [group, count] of settingsPerMethod) {
        if (count > 3) fail(`${group}: ${count - 3} more hostile values stored`);
      }

      // Each address alone, so that no later call replaces its check: only http and https addresses are
      // checked, anything else fails at once, and a failure names no address the check was led to.
      for (const label of ['a local folder as a server', 'a FIFO']) {
        const url = corpusValues[corpus.findIndex((c) => c.label === label)];
        current = `system.checkServerConnectivity(${short(url)}) alone`;
        const answer = await session.evaluate(
          `new Promise((resolve) => {
            const system = window.api.system;
            const on = (u, ok, resolved) => {
              if (u !== ${JSON.stringify(url)}) return;
              clearTimeout(timer);
              system.serverConnectivityResult.disconnect(on);
              resolve({ answered: true, ok, resolved });
            };
            const timer = setTimeout(() => {
              system.serverConnectivityResult.disconnect(on);
              resolve({ answered: false });
            }, 5000);
            system.serverConnectivityResult.connect(on);
            system.checkServerConnectivity(${JSON.stringify(url)});
          })`,
          { timeoutMs: 20000 }
        );
        await session.callNative('system', 'cancelServerConnectivity');
        if (!answer.answered) fail(`${current}: no answer within 5 s`);
        else if (answer.ok) fail(`${current}: the check passed`);
        else if (answer.resolved) fail(`${current}: the failure names ${short(answer.resolved)}`);
      }
      sample();
      clearInterval(sampler);
      current = 'after the run';
      checkFiles(current);
      t.diagnostic(
        `${methodNames.length} methods, ${calls} calls, ${restarts} restarts in ` +
          `${Math.round((Date.now() - started) / 1000)} s`
      );

      if (soundServer.connections.length)
        fail(
          `the program connected ${soundServer.connections.length} times to the port a page named as a sound server`
        );

      // Everything the page gave the browser is an address the browser may open.
      const toBrowser = fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : [];
      for (const url of toBrowser) {
        if (!/^(https?|mailto):/i.test(url)) fail(`the browser was handed ${short(url)}`);
      }

      // Still answering: DevTools, channel round trips, the stored setting it reads.
      assert.ok(session.program.running, `the program ended: ${JSON.stringify(session.program.result)}`);
      assert.equal(await session.evaluate('1 + 1'), 2);
      assert.equal(await session.callNative('settings', 'value', 'main', 'layout'), 'desktop');
      assert.equal(typeof (await session.callNative('player', 'getPosition')), 'number');
    } catch (err) {
      err.message += `\n${failures.length ? `found before:\n${failures.join('\n')}\n` : ''}${session.diagnostics(20)}`;
      throw err;
    }
    if (failures.length) {
      assert.fail(`${failures.length} things the page could do:\n${failures.join('\n')}`);
    }
  }
);

// A hostile server's endless answers: each case sends one for 15 s while the resident size of the program
// and the size of its album-art cache are sampled. A machine's memory is shared: past MAX_GROWTH the
// server's bodies are cut at once, and the case has failed.
const BODY_SECONDS = 15;
const MAX_GROWTH = 1024 ** 3;
const ALBUM_ART_CACHE_LIMIT = 10485760;
const MiB = (n) => `${(n / 1024 ** 2).toFixed(0)} MiB`;
const endlessBodies = [
  {
    name: 'album art',
    call: (h) =>
      `window.api.player.load(${JSON.stringify(`${h}/Videos/abc/stream.mkv`)}, { autoplay: true, startMilliseconds: 0 },
        { type: 'video', headers: {}, media: {}, metadata: { Type: 'Movie', Id: 'abc', ImageTags: { Primary: 't1' } } },
        1, -1, () => {})`,
    path: '/Items/abc/Images/Primary',
    said: 'AlbumArtProvider: Artwork longer than',
  },
  {
    name: 'playlist',
    call: (h) =>
      `window.api.player.load(${JSON.stringify(`${h}/list.m3u`)}, { autoplay: true }, { type: 'video' }, 1, -1, () => {})`,
    path: '/list.m3u',
    said: 'PlayerComponent: the file being opened grew the program by',
  },
  {
    name: 'external subtitle',
    playing: true,
    call: (h) => `window.api.player.setSubtitleStream(${JSON.stringify(`#,${h}/subs.srt`)}, () => {})`,
    path: '/subs.srt',
    said: 'PlayerComponent: an external track being added grew the program by',
  },
  {
    // The cache options a page might store: the demuxer's memory stays under the program's ceiling.
    name: 'stream under cache options of the page',
    otherConf:
      'cache=yes\ncache-secs=1e12\ndemuxer-max-bytes=100GiB\ndemuxer-max-back-bytes=100GiB\ndemuxer-readahead-secs=1e9',
    call: (h) =>
      `window.api.player.load(${JSON.stringify(`${h}/endless.ts`)}, { autoplay: true }, { type: 'video' }, 1, -1, () => {})`,
    path: '/endless.ts',
    said: 'PlayerComponent::setOtherConfiguration: refused option "demuxer-max-bytes"',
  },
];

// Two seconds of MPEG-TS at a high rate, made once per run; repeated, it is a stream that never ends.
let tsMedia = null;
function endlessMedia() {
  if (!tsMedia) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zephyrion-endless-'));
    const file = path.join(dir, 'part.ts');
    // prettier-ignore
    execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25',
      '-t', '2', '-c:v', 'mpeg2video', '-b:v', '20M', '-f', 'mpegts', file]);
    tsMedia = fs.readFileSync(file);
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return tsMedia;
}

for (const body of endlessBodies) {
  test(
    `an endless ${body.name} from the server grows the program by at most ${MiB(MAX_GROWTH)} and its cache ` +
      'not past its limit',
    { skip: e2e.skipUnlessProgram(), timeout: 120000 },
    async (t) => {
      const hostile = await startEndlessServer({ media: body.path.endsWith('.ts') ? endlessMedia() : null });
      t.after(() => hostile.close());
      const session = await e2e.startSession();
      t.after(() => session.stop());
      await session.diagnose(async () => {
        await session.waitForExpression('!!(window.api && window.api.player)', { timeoutMs: 30000 });
        if (body.playing) {
          await session.server.ensureMedia();
          await session.evaluate(`new Promise((resolve) => {
            window.api.player.playing.connect(() => resolve(true));
            window.api.player.load(${JSON.stringify(`${session.server.url}/media/movie-50.mkv`)}, { autoplay: true },
              { type: 'video' }, 1, -1, () => {});
          })`);
        }
        if (body.otherConf) await session.callNative('settings', 'setValue', 'other', 'other_conf', body.otherConf);
        const cache = path.join(session.homeDir, '.cache', 'Zephyrion', 'profiles', e2e.PROFILE_ID, 'albumart');
        const cacheBytes = () => [...watch.fileSnapshot([cache]).values()].reduce((sum, f) => sum + f.size, 0);
        const pid = session.program.pid;
        const before = watch.residentBytes(pid);
        let peak = before;
        let peakCache = 0;
        await session.evaluate(body.call(hostile.url));
        const end = Date.now() + BODY_SECONDS * 1000;
        let answered = null;
        while (Date.now() < end && session.program.running) {
          // The program's own side answers the page while the body goes on.
          if (answered === null && Date.now() > end - (BODY_SECONDS - 2) * 1000) {
            answered = await session.evaluate(`new Promise((resolve) => {
              const timer = setTimeout(() => resolve('no answer in 5 s'), 5000);
              window.api.player.getPosition((p) => { clearTimeout(timer); resolve(typeof p); });
            })`);
          }
          peak = Math.max(peak, watch.residentBytes(pid) || 0);
          peakCache = Math.max(peakCache, cacheBytes());
          if (peak - before > MAX_GROWTH) break;
          await e2e.sleep(100);
        }
        hostile.stop();
        const sent = hostile.sent[body.path] || 0;
        t.diagnostic(
          `${body.name}: ${MiB(sent)} sent; resident ${MiB(before)} before, peak +${MiB(peak - before)}; ` +
            `album-art cache at most ${MiB(peakCache)}`
        );
        assert.ok(session.program.running, `the program ended: ${JSON.stringify(session.program.result)}`);
        assert.equal(answered, 'number', 'the player did not answer the page while the body went on');
        assert.ok(sent > 0, `the program never asked for ${body.path}`);
        assert.ok(
          peak - before <= MAX_GROWTH,
          `the program grew by ${MiB(peak - before)} (more than ${MiB(MAX_GROWTH)}) on ${MiB(sent)} of ${body.name}`
        );
        assert.ok(peakCache <= ALBUM_ART_CACHE_LIMIT, `the album-art cache held ${peakCache} bytes`);
        assert.ok(
          session.readLog().some((l) => l.includes(body.said)),
          `no log line "${body.said}"`
        );
        // Still answering.
        assert.equal(await session.evaluate('1 + 1'), 2);
      }, 30);
    }
  );
}
