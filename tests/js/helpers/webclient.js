'use strict';
// The web client's objects that it hands to its player plugins, recording what the players do with them.

function webClient({ savedVolume = null, confirmAnswer = true } = {}) {
    const log = [];
    const stored = new Map();
    if (savedVolume !== null) {
        // The web client keeps its settings as texts.
        stored.set('volume', String(savedVolume));
    }
    const client = {
        log,
        stored,
        events: {
            trigger(target, name, args) {
                log.push({
                    kind: 'event',
                    target,
                    name,
                    args: args === undefined ? undefined : JSON.parse(JSON.stringify(args))
                });
            }
        },
        loading: {
            show: () => log.push({ kind: 'loading', name: 'show' }),
            hide: () => log.push({ kind: 'loading', name: 'hide' })
        },
        appRouter: { showVideoOsd: () => log.push({ kind: 'osd' }) },
        globalize: { translate: (key) => `T(${key})` },
        appHost: { getDeviceProfile: (item, options) => Promise.resolve({ Name: 'host profile', item, options }) },
        appSettings: {
            get: (key) => (stored.has(key) ? stored.get(key) : null),
            set: (key, value) => {
                log.push({ kind: 'save', key, value });
                stored.set(key, String(value));
            }
        },
        confirm: (options) => {
            log.push({ kind: 'confirm', options });
            return confirmAnswer ? Promise.resolve() : Promise.reject(new Error('declined'));
        },
        dashboard: { default: { setBackdropTransparency: (level) => log.push({ kind: 'backdrop', level }) } },
        toast: (text) => log.push({ kind: 'toast', text })
    };
    client.eventNames = () => log.filter((e) => e.kind === 'event').map((e) => e.name);
    client.clear = () => {
        log.length = 0;
    };
    return client;
}

// A media source in the server's shape: streams carry Index, Type and, for files beside the media, IsExternal.
function mediaSource(streams, extra = {}) {
    return Object.assign(
        { MediaStreams: streams, DefaultAudioStreamIndex: null, DefaultSubtitleStreamIndex: null },
        extra
    );
}

module.exports = { webClient, mediaSource };
