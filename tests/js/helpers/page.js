'use strict';
// Builds a page the way the desktop host does: the info object's prologue and the extension scripts joined into
// one text that runs at document creation, over a fake web channel, with a fake clock for the page's timers.
const fs = require('node:fs');
const path = require('node:path');
const { JSDOM, VirtualConsole } = require('jsdom');
const { FakeChannel, plain } = require('./fakechannel');

const extensionDir = path.join(__dirname, '..', '..', '..', 'resources', 'web-client', 'extension');
// The order in which the host joins them.
const scriptNames = [
    'mpvVideoPlayer.js',
    'mpvAudioPlayer.js',
    'inputPlugin.js',
    'updatePlugin.js',
    'connectivityHelper.js',
    'nativeshell.js'
];

function prologue(info) {
    const json = JSON.stringify(info).replace(
        /[\u0080-\uffff]/g,
        (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0')
    );
    const payload = Buffer.from(json, 'ascii').toString('base64');
    return `const kezInfo = JSON.parse(window.atob("${payload}"));\nwindow.kezInfo = kezInfo;\n`;
}

// Each part as NativeShellScript::wrapPart leaves it (tst_nativeshellscript pins that form): a part that throws
// is reported and the parts behind it still run.
function wrapPart(name, text) {
    return `try {\n${text}\n} catch (error) {\n    console.error("Page script", ${JSON.stringify(name)}, "failed:", String(error));\n}`;
}

// parts: a text to use instead of a file's own, or null for a file that failed to load (its place is empty).
function nativeShellScript(info, parts = {}) {
    let text = prologue(info);
    for (const name of scriptNames) {
        const part = name in parts ? parts[name] : fs.readFileSync(path.join(extensionDir, name), 'utf8');
        text += (part === null ? '' : wrapPart(name, part)) + '\n';
    }
    return text;
}

class FakeClock {
    constructor() {
        this.now = 0;
        this.nextId = 1;
        this.timers = new Map();
    }

    install(window) {
        window.setTimeout = (fn, delay = 0, ...args) => this._add(fn, delay, args, false);
        window.setInterval = (fn, delay = 0, ...args) => this._add(fn, delay, args, true);
        window.clearTimeout = (id) => this.timers.delete(id);
        window.clearInterval = (id) => this.timers.delete(id);
    }

    _add(fn, delay, args, repeat) {
        const id = this.nextId++;
        const wait = Math.max(0, Number(delay) || 0);
        this.timers.set(id, { fn, args, at: this.now + wait, wait, repeat });
        return id;
    }

    pending() {
        return this.timers.size;
    }

    // Moves time on by ms, running every timer that falls due on the way, in order.
    tick(ms) {
        const end = this.now + ms;
        for (;;) {
            let dueId = null;
            let due = null;
            for (const [id, timer] of this.timers) {
                if (timer.at <= end && (due === null || timer.at < due.at)) {
                    dueId = id;
                    due = timer;
                }
            }
            if (due === null) {
                break;
            }
            this.now = due.at;
            if (due.repeat) {
                due.at += Math.max(1, due.wait);
            } else {
                this.timers.delete(dueId);
            }
            due.fn(...due.args);
        }
        this.now = end;
    }
}

// Lets promise callbacks and observer notifications of the page run.
async function settle() {
    for (let i = 0; i < 5; i++) {
        await new Promise((resolve) => setImmediate(resolve));
    }
}

function defaultInfo() {
    return {
        deviceName: 'Test Desk',
        version: '1.2.3-test',
        userAgent: 'MarlowenDesktop/1.2.3 (Linux; x86_64) Chrome/108',
        scriptPath: 'file:///opt/zephyrion/web-client/extension/',
        mode: 'desktop',
        sections: [],
        settingsDescriptions: {},
        settings: {
            main: { fullscreen: false, enableMPV: true, userWebClient: '', layout: 'desktop' },
            audio: { channels: '2.0' },
            video: {
                allow_transcode_to_hevc: false,
                prefer_transcode_to_h265: false,
                force_transcode_hevc: false,
                force_transcode_4k: false,
                force_transcode_av1: false,
                force_transcode_hdr: false,
                force_transcode_hi10p: false,
                force_transcode_dovi: true,
                always_force_transcode: false,
                aspect: 'normal',
                default_playback_speed: 1.0
            }
        }
    };
}

// Opens a page. sessionItems: sessionStorage items the page starts with (a reload in the same view);
// html and url: another document (an extension page); pageScripts: extension files that document loads,
// run in order once it is parsed; language: the browser's language; parts: extension texts replaced or left out
// (see nativeShellScript).
function openPage({ info = defaultInfo(), sessionItems = {}, html, url, pageScripts = [], language, parts } = {}) {
    const channel = new FakeChannel();
    const clock = new FakeClock();
    const consoleLines = [];
    const virtualConsole = new VirtualConsole();
    for (const level of ['log', 'info', 'warn', 'error']) {
        virtualConsole.on(level, (...args) => consoleLines.push({ level, text: args.map(String).join(' ') }));
    }
    const jsdomErrors = [];
    virtualConsole.on('jsdomError', (error) => jsdomErrors.push(error));
    const script = nativeShellScript(info, parts);
    const dom = new JSDOM(html || '<!DOCTYPE html><html><head></head><body></body></html>', {
        url: url || 'http://127.0.0.1:8321/web/index.html',
        runScripts: 'outside-only',
        virtualConsole,
        beforeParse(window) {
            clock.install(window);
            if (language !== undefined) {
                Object.defineProperty(window.navigator, 'language', { value: language, configurable: true });
            }
            for (const [name, value] of Object.entries(sessionItems)) {
                window.sessionStorage.setItem(name, value);
            }
            window.qt = { webChannelTransport: { send() {} } };
            window.QWebChannel = function (transport, ready) {
                if (transport !== window.qt.webChannelTransport) {
                    throw new Error('QWebChannel made on another transport');
                }
                this.objects = channel.objects;
                Promise.resolve().then(() => ready(this));
            };
            // The injected text runs before the page's own document exists, as the host injects it.
            window.eval(script);
        }
    });
    const window = dom.window;
    for (const name of pageScripts) {
        window.eval(fs.readFileSync(path.join(extensionDir, name), 'utf8'));
    }
    const errorsThrown = jsdomErrors.filter((e) => !/Not implemented: navigation/.test(e.message));
    if (errorsThrown.length) {
        throw errorsThrown[0];
    }
    return {
        dom,
        window,
        channel,
        clock,
        consoleLines,
        jsdomErrors,
        ready: async () => {
            await window.initCompleted;
            await settle();
        },
        session: (name) => window.sessionStorage.getItem(name),
        sessionItems: () => {
            const items = {};
            for (let i = 0; i < window.sessionStorage.length; i++) {
                const key = window.sessionStorage.key(i);
                items[key] = window.sessionStorage.getItem(key);
            }
            return items;
        },
        close: () => window.close()
    };
}

module.exports = { openPage, defaultInfo, settle, plain, FakeClock, extensionDir };
