// Runs last in the injected script, on every page: tells the web client that it runs inside the desktop host,
// opens the web channel and keeps the page's copy of the settings in step with the native side.
// Wrapped so that nothing here clashes with the other scripts joined into the same text.
// kezInfo and the kez* hooks keep a legacy name: see src/base/paths/LegacyNames.h.
(function () {
    "use strict";

    // The web client knows the host by this legacy name: see src/base/paths/LegacyNames.h.
    const appName = "Marlowen Desktop";

    const features = [
        "filedownload",
        "displaylanguage",
        "htmlaudioautoplay",
        "htmlvideoautoplay",
        "externallinks",
        "clientsettings",
        "multiserver",
        "exitmenu",
        "remotecontrol",
        "fullscreenchange",
        "remotevideo",
        "displaymode",
        "screensaver",
        "fileinput"
    ];

    const subtitleProfiles = [
        ["srt", "External"],
        ["srt", "Embed"],
        ["ass", "External"],
        ["ass", "Embed"],
        ["sub", "Embed"],
        ["sub", "External"],
        ["ssa", "Embed"],
        ["ssa", "External"],
        ["smi", "Embed"],
        ["smi", "External"],
        ["pgssub", "Embed"],
        ["dvdsub", "Embed"],
        ["dvbsub", "Embed"],
        ["pgs", "Embed"]
    ];

    function copyOf(value) {
        return JSON.parse(JSON.stringify(value === undefined ? null : value));
    }

    function isRecord(value) {
        return value !== null && typeof value === "object" && !Array.isArray(value);
    }

    // The plugin list comes from the injected snapshot: a changed enableMPV only counts after a restart. A
    // plugin whose script is missing or failed is left out, so the web client loads the others.
    const injectedMain = (kezInfo.settings && kezInfo.settings.main) || {};
    const plugins = ["mpvVideoPlayer", "mpvAudioPlayer", "inputPlugin", "updatePlugin"].filter(
        (name) =>
            (injectedMain.enableMPV !== false || !name.startsWith("mpv")) && typeof window["_" + name] === "function"
    );
    for (const name of plugins) {
        window[name] = function () {
            return window["_" + name];
        };
    }

    // Runs fn with the channel's objects, at once when they are there, else once the channel is up.
    function withApi(fn) {
        if (window.api) {
            return Promise.resolve(fn(window.api));
        }
        return window.initCompleted.then(() => fn(window.api));
    }

    window.NativeShell = {
        openUrl(url, _target) {
            withApi((api) => api.system.openExternalUrl(url));
        },
        downloadFile(downloadInfo) {
            withApi((api) => api.system.openExternalUrl(downloadInfo.url));
        },
        openClientSettings() {
            window.initCompleted.then(showClientSettings);
        },
        getPlugins() {
            return plugins.slice();
        }
    };

    // A storage the page cannot use, or an item it cannot parse, must not take the whole shell down.
    function readStored(name) {
        let text;
        try {
            text = window.sessionStorage.getItem(name);
        } catch (e) {
            console.error("Cannot read sessionStorage item", name, e);
            return null;
        }
        if (text === null) {
            return null;
        }
        try {
            const parsed = JSON.parse(text);
            if (isRecord(parsed)) {
                return parsed;
            }
        } catch {
            // reported below
        }
        console.error("Ignoring unreadable sessionStorage item", name);
        return null;
    }

    function writeStored(name, value) {
        try {
            window.sessionStorage.setItem(name, JSON.stringify(value));
        } catch (e) {
            console.error("Cannot write sessionStorage item", name, e);
        }
    }

    let rawSettings = isRecord(kezInfo.settings) ? copyOf(kezInfo.settings) : {};
    const storedSettings = readStored("settings");
    if (storedSettings) {
        rawSettings = storedSettings;
        kezInfo.settings = copyOf(storedSettings);
    }
    if (!isRecord(kezInfo.settings)) {
        kezInfo.settings = {};
    }
    const storedDescriptions = readStored("settingsDescriptions");
    if (storedDescriptions) {
        kezInfo.settingsDescriptions = storedDescriptions;
    }
    if (!isRecord(kezInfo.settingsDescriptions)) {
        kezInfo.settingsDescriptions = {};
    }
    kezInfo.settingsUpdate = [];
    kezInfo.settingsDescriptionsUpdate = [];

    function saveSettings() {
        writeStored("settings", rawSettings);
    }

    function defineAccessor(target, section, key) {
        Object.defineProperty(target, key, {
            enumerable: true,
            configurable: true,
            get() {
                return rawSettings[section][key];
            },
            set(value) {
                rawSettings[section][key] = value;
                saveSettings();
                // The file is written natively; the assignment itself does not wait for it.
                new Promise((resolve) => window.api.settings.setValue(section, key, value, resolve));
            }
        });
    }

    function installSection(section) {
        const mirror = {};
        for (const key of Object.keys(rawSettings[section])) {
            defineAccessor(mirror, section, key);
        }
        kezInfo.settings[section] = mirror;
    }

    // Keys or sections the native side adds later get accessors too, so that they can be read.
    function ensureAccessors(section) {
        const mirror = kezInfo.settings[section];
        if (!isRecord(mirror)) {
            installSection(section);
            return;
        }
        for (const key of Object.keys(rawSettings[section])) {
            const own = Object.getOwnPropertyDescriptor(mirror, key);
            if (!own || !own.get) {
                defineAccessor(mirror, section, key);
            }
        }
    }

    function onSectionValueUpdate(section, data) {
        if (!isRecord(rawSettings[section])) {
            rawSettings[section] = {};
        }
        if (isRecord(data)) {
            Object.assign(rawSettings[section], data);
        }
        ensureAccessors(section);
        for (const callback of kezInfo.settingsUpdate.slice()) {
            try {
                callback(section, data);
            } catch (e) {
                console.error("Update handler failed:", e);
            }
        }
        saveSettings();
    }

    function onGroupUpdate(section, data) {
        kezInfo.settingsDescriptions[section] = data ? data.settings : undefined;
        for (const callback of kezInfo.settingsDescriptionsUpdate.slice()) {
            try {
                callback(section, data);
            } catch (e) {
                console.error("Description update handler failed:", e);
            }
        }
        writeStored("settingsDescriptions", kezInfo.settingsDescriptions);
    }

    function startIdleMouseObserver() {
        const body = document.body;
        if (!body) {
            return;
        }
        const observer = new MutationObserver(() => {
            window.api.window.setCursorVisibility(!body.classList.contains("mouseIdle"));
        });
        observer.observe(body, { attributes: true, attributeFilter: ["class"] });
    }

    window.apiPromise = new Promise((resolve) => {
        const open = () => {
            new QWebChannel(qt.webChannelTransport, (channel) => resolve(channel.objects));
        };
        if (document.readyState === "loading") {
            document.addEventListener("DOMContentLoaded", open, { once: true });
        } else {
            open();
        }
    });

    window.initCompleted = window.apiPromise.then((objects) => {
        window.api = objects;
        for (const section of Object.keys(rawSettings)) {
            if (isRecord(rawSettings[section])) {
                installSection(section);
            }
        }
        objects.settings.sectionValueUpdate.connect(onSectionValueUpdate);
        objects.settings.groupUpdate.connect(onGroupUpdate);
        startIdleMouseObserver();
    });

    function setting(section, key) {
        const values = kezInfo.settings[section];
        return values ? values[key] : undefined;
    }

    function condition(kind, property, value) {
        return { Condition: kind, Property: property, Value: value };
    }

    function buildDeviceProfile() {
        let videoCodec = "h264,mpeg4,mpeg2video";
        if (setting("video", "allow_transcode_to_hevc") === true) {
            videoCodec =
                setting("video", "prefer_transcode_to_h265") === true
                    ? "h265,hevc,h264,mpeg4,mpeg2video"
                    : "h264,h265,hevc,mpeg4,mpeg2video";
        }

        const directPlay = [{ Type: "Audio" }, { Type: "Photo" }];
        if (setting("video", "always_force_transcode") !== true) {
            directPlay.push({ Type: "Video" });
        }

        const codecProfiles = [];
        if (setting("video", "force_transcode_dovi") === true) {
            codecProfiles.push({ Type: "Video", Conditions: [condition("NotEquals", "VideoRangeType", "DOVI")] });
        }
        if (setting("video", "force_transcode_hdr") === true) {
            codecProfiles.push({ Type: "Video", Conditions: [condition("Equals", "VideoRangeType", "SDR")] });
        }
        if (setting("video", "force_transcode_hi10p") === true) {
            codecProfiles.push({ Type: "Video", Conditions: [condition("LessThanEqual", "VideoBitDepth", "8")] });
        }
        if (setting("video", "force_transcode_hevc") === true) {
            codecProfiles.push({ Type: "Video", Codec: "hevc", Conditions: [condition("Equals", "Width", "0")] });
            codecProfiles.push({ Type: "Video", Codec: "h265", Conditions: [condition("Equals", "Width", "0")] });
        }
        if (setting("video", "force_transcode_av1") === true) {
            codecProfiles.push({ Type: "Video", Codec: "av1", Conditions: [condition("Equals", "Width", "0")] });
        }
        if (setting("video", "force_transcode_4k") === true) {
            codecProfiles.push({
                Type: "Video",
                Conditions: [condition("LessThanEqual", "Width", "1920"), condition("LessThanEqual", "Height", "1080")]
            });
        }

        return {
            Name: appName,
            MaxStaticBitrate: 1000000000,
            MusicStreamingTranscodingBitrate: 1280000,
            TimelineOffsetSeconds: 5,
            TranscodingProfiles: [
                { Type: "Audio" },
                {
                    Container: "ts",
                    Type: "Video",
                    Protocol: "hls",
                    AudioCodec: "aac,mp3,ac3,opus,vorbis",
                    VideoCodec: videoCodec,
                    MaxAudioChannels: setting("audio", "channels") === "2.0" ? "2" : "6"
                },
                { Container: "jpeg", Type: "Photo" }
            ],
            DirectPlayProfiles: directPlay,
            ResponseProfiles: [],
            ContainerProfiles: [],
            CodecProfiles: codecProfiles,
            SubtitleProfiles: subtitleProfiles.map(([format, method]) => ({ Format: format, Method: method }))
        };
    }

    window.NativeShell.AppHost = {
        init() {
            return Promise.resolve({ deviceName: kezInfo.deviceName, appName: appName, appVersion: kezInfo.version });
        },
        getDefaultLayout() {
            return kezInfo.mode;
        },
        supports(command) {
            return features.includes(String(command).toLowerCase());
        },
        getDeviceProfile() {
            return buildDeviceProfile();
        },
        getSyncProfile() {
            return buildDeviceProfile();
        },
        appName() {
            return appName;
        },
        appVersion() {
            return kezInfo.version;
        },
        deviceName() {
            return kezInfo.deviceName;
        },
        exit() {
            withApi((api) => api.system.exit());
        }
    };

    // Full-screen changes made natively (shortcut, window manager) reach the player and the web client.
    let lastFullscreen = setting("main", "fullscreen");
    kezInfo.settingsUpdate.push((section, data) => {
        if (section !== "main" || !isRecord(data) || !("fullscreen" in data)) {
            return;
        }
        const value = data.fullscreen;
        if (value === lastFullscreen) {
            return;
        }
        lastFullscreen = value;
        if (window.api && window.api.player) {
            window.api.player.notifyFullscreenChange(value);
            console.log("Player fullscreen notified");
        }
        const manager = window.playbackManager;
        if (window.Events && manager && manager._currentPlayer) {
            window.Events.trigger(manager._currentPlayer, "fullscreenchange");
        }
    });

    // ---- Client-settings dialog ----

    const tooltipStyleId = "kezTooltipStyle";
    const tooltipCss = [
        ".tooltip { position: relative; display: inline-block; margin-left: 0.5rem; font-size: 18px;",
        " vertical-align: sub; }",
        ".tooltip .tooltip-text { visibility: hidden; position: absolute; left: 25px; top: -4px; z-index: 1;",
        " background-color: black; color: white; text-align: left; max-width: 40em; width: max-content;",
        " padding: 5px; border: 1px solid grey; border-radius: 6px; font-size: 12px; }",
        ".tooltip:hover .tooltip-text { visibility: visible; }"
    ].join("\n");

    function element(tag, className, text) {
        const node = document.createElement(tag);
        if (className) {
            node.className = className;
        }
        if (text !== undefined) {
            node.textContent = text;
        }
        return node;
    }

    function helpIcon(help) {
        const tooltip = element("span", "tooltip");
        const icon = element("span", "material-icons help_outline");
        icon.style.fontSize = "18px";
        tooltip.appendChild(icon);
        tooltip.appendChild(element("span", "tooltip-text", String(help)));
        return tooltip;
    }

    function optionTitle(section, key, title) {
        const text = String(title);
        const full = section + "." + key + ".";
        if (text.startsWith(full)) {
            return text.slice(full.length);
        }
        if (text.startsWith(section + ".")) {
            return text.slice(section.length + 1);
        }
        return text;
    }

    function storedUserWebClient() {
        const fallback = () => setting("main", "userWebClient");
        if (!window.api || !window.api.settings || typeof window.api.settings.value !== "function") {
            return Promise.resolve(fallback());
        }
        return new Promise((resolve) =>
            window.api.settings.value("main", "userWebClient", (value) =>
                resolve(value === undefined || value === null ? fallback() : value)
            )
        );
    }

    function writeSetting(section, key, value) {
        kezInfo.settings[section][key] = value;
    }

    // The setting each control of the dialog edits, so that a rebuilt section can give the focus back.
    const settingOfControl = new WeakMap();

    function buildSectionContent(fieldset, section) {
        while (fieldset.firstChild) {
            fieldset.removeChild(fieldset.firstChild);
        }
        const values = kezInfo.settings[section] || {};
        const descriptions = kezInfo.settingsDescriptions[section] || [];

        const legend = element("legend");
        const heading = element("h2", null, section);
        heading.style.textTransform = "capitalize";
        legend.appendChild(heading);
        if (section === "other") {
            legend.appendChild(
                element(
                    "h3",
                    null,
                    "Use this section to input custom MPV configuration. These will override the above settings."
                )
            );
        }
        fieldset.appendChild(legend);

        for (const description of descriptions) {
            const key = description.key;
            const name = description.displayName || key;
            const container = element("label", "inputContainer");
            container.style.display = "block";
            container.style.marginBottom = "1.8em";
            const current = values[key];

            if (Array.isArray(description.options) && description.options.length > 0) {
                container.appendChild(element("label", "inputLabel", name + ": "));
                if (description.help) {
                    container.appendChild(helpIcon(description.help));
                }
                const select = element("select", "quon-select-withcolor quon-select");
                for (const option of description.options) {
                    const node = element("option", null, optionTitle(section, key, option.title));
                    node.value = String(option.value);
                    // Stored values and choices may differ in type (75 against "75").
                    // eslint-disable-next-line eqeqeq -- the loose comparison is the point here
                    node.selected = option.value == current;
                    select.appendChild(node);
                }
                select.addEventListener("change", () => {
                    const chosen = description.options[select.selectedIndex];
                    if (chosen) {
                        writeSetting(section, key, chosen.value);
                    }
                });
                settingOfControl.set(select, key);
                container.appendChild(select);
            } else if (description.inputType === "textarea") {
                container.appendChild(element("label", "inputLabel", name + ": "));
                if (description.help) {
                    container.appendChild(helpIcon(description.help));
                }
                const area = element("textarea", "quon-select-withcolor quon-select");
                area.style.resize = "none";
                area.rows = 5;
                area.value = current === undefined || current === null ? "" : String(current);
                area.addEventListener("change", () => writeSetting(section, key, area.value));
                settingOfControl.set(area, key);
                container.appendChild(area);
            } else if (typeof current === "string") {
                // A text setting without choices (a display name): a checkbox would offer true and false,
                // which the native side refuses for it.
                container.appendChild(element("label", "inputLabel", name + ": "));
                if (description.help) {
                    container.appendChild(helpIcon(description.help));
                }
                const field = element("input", "quon-select-withcolor quon-select");
                field.type = "text";
                field.value = current;
                field.addEventListener("change", () => writeSetting(section, key, field.value));
                settingOfControl.set(field, key);
                container.appendChild(field);
            } else {
                const box = element("input");
                box.type = "checkbox";
                box.checked = Boolean(current);
                box.addEventListener("change", () => writeSetting(section, key, box.checked));
                settingOfControl.set(box, key);
                container.appendChild(box);
                container.appendChild(document.createTextNode(" " + name));
                if (description.help) {
                    container.appendChild(helpIcon(description.help));
                }
            }
            fieldset.appendChild(container);
        }
    }

    function sectionFieldset() {
        const fieldset = element("fieldset", "editItemMetadataForm editMetadataForm dialog-content-centered");
        fieldset.style.border = "none";
        fieldset.style.outline = "none";
        return fieldset;
    }

    // The dialog's controls in document order: the arrows and the remote move through them.
    function dialogControls(dialog) {
        return [...dialog.querySelectorAll("select, textarea, input, button")].filter((c) => !c.disabled);
    }

    function moveFocus(dialog, step) {
        const controls = dialogControls(dialog);
        if (controls.length === 0) {
            return;
        }
        const at = controls.indexOf(document.activeElement);
        const next = at < 0 ? 0 : Math.min(controls.length - 1, Math.max(0, at + step));
        controls[next].focus();
    }

    function stepChoice(select, step) {
        const index = select.selectedIndex + step;
        if (index >= 0 && index < select.options.length) {
            select.selectedIndex = index;
            select.dispatchEvent(new Event("change", { bubbles: true }));
        }
    }

    const arrowSteps = { ArrowUp: -1, ArrowLeft: -1, ArrowDown: 1, ArrowRight: 1 };

    // Controls that use the arrows themselves, in desktop mode where the page gets the keys.
    function takesArrows(target) {
        const tag = target && target.tagName;
        return tag === "SELECT" || tag === "TEXTAREA" || (tag === "INPUT" && target.type !== "checkbox");
    }

    let openDialog = null;

    function showClientSettings() {
        // One dialog at a time: a second would answer every update and key twice.
        if (openDialog && openDialog.isConnected) {
            return;
        }
        if (!document.getElementById(tooltipStyleId)) {
            const style = element("style", null, tooltipCss);
            style.id = tooltipStyleId;
            document.head.appendChild(style);
        }

        const backdrop = element("div", "dialogContainer");
        backdrop.style.backgroundColor = "rgba(0,0,0,0.5)";
        const dialog = element("div", "focuscontainer dialog dialog-fixedSize dialog-small formDialog opened");
        const header = element("div", "formDialogHeader");
        header.appendChild(element("h3", "formDialogHeaderTitle", "Client Settings"));
        dialog.appendChild(header);
        const content = element("div", "formDialogContent smoothScrollY");
        content.style.paddingTop = "2em";
        content.style.marginBottom = "6.2em";
        dialog.appendChild(content);

        const fieldsets = {};
        const sections = Array.isArray(kezInfo.sections) ? kezInfo.sections : [];
        sections.sort((a, b) => a.order - b.order);
        for (const entry of sections) {
            const fieldset = sectionFieldset();
            buildSectionContent(fieldset, entry.key);
            fieldsets[entry.key] = fieldset;
            content.appendChild(fieldset);
        }

        // A change comes back from the native side as an update of its section, which replaces the section's
        // controls: the one that had the focus hands it to its successor.
        const rebuild = (section) => {
            if (!Object.prototype.hasOwnProperty.call(fieldsets, section)) {
                return;
            }
            const fieldset = fieldsets[section];
            const active = document.activeElement;
            const focusedKey = fieldset.contains(active) ? settingOfControl.get(active) : undefined;
            buildSectionContent(fieldset, section);
            if (focusedKey === undefined) {
                return;
            }
            for (const control of dialogControls(fieldset)) {
                if (settingOfControl.get(control) === focusedKey) {
                    control.focus({ preventScroll: true });
                    break;
                }
            }
        };
        kezInfo.settingsDescriptionsUpdate.push(rebuild);
        kezInfo.settingsUpdate.push(rebuild);

        // The page's copy of the settings may be older than a server saved on another page, so the
        // native value decides whether the saved server is offered.
        const savedServerSlot = element("div");
        content.appendChild(savedServerSlot);
        storedUserWebClient().then((savedServer) => {
            if (!savedServer) {
                return;
            }
            const fieldset = sectionFieldset();
            const legend = element("legend");
            legend.appendChild(element("h2", null, "Saved Server"));
            legend.appendChild(
                element(
                    "h3",
                    null,
                    "The server you first connected to is your saved server. " +
                        "It provides the web client for Marlowen in the absence of a bundled one. " +
                        "You can use this option to change it to another one. This does NOT log you off."
                )
            );
            fieldset.appendChild(legend);
            const reset = element("button", "raised button-cancel block btnCancel quon-button", "Reset Saved Server");
            reset.type = "button";
            reset.style.margin = "0 auto";
            reset.style.maxWidth = "50%";
            reset.addEventListener("click", () => {
                writeSetting("main", "userWebClient", "");
                window.location.href = kezInfo.scriptPath + "/find-webclient.html";
            });
            fieldset.appendChild(reset);
            savedServerSlot.appendChild(fieldset);
        });

        const previousFocus = document.activeElement;

        // In TV mode the keys reach the page as remote actions through the input plugin, which offers them
        // here first while the dialog is open; the web client gets those the dialog does not take.
        const takeAction = (action) => {
            const target = document.activeElement;
            const inside = dialog.contains(target);
            switch (action) {
                case "up":
                    moveFocus(dialog, -1);
                    return true;
                case "down":
                    moveFocus(dialog, 1);
                    return true;
                case "left":
                case "right":
                    if (inside && target.tagName === "SELECT") {
                        stepChoice(target, action === "left" ? -1 : 1);
                    } else {
                        moveFocus(dialog, action === "left" ? -1 : 1);
                    }
                    return true;
                case "enter":
                case "select":
                    if (inside && (target.tagName === "BUTTON" || target.type === "checkbox")) {
                        target.click();
                    }
                    return true;
                case "back":
                    close();
                    return true;
                default:
                    return false;
            }
        };

        // In desktop mode the page gets the keys: Escape closes, and the arrows stay inside the dialog.
        const onKeyDown = (event) => {
            if (event.key === "Escape") {
                close();
            } else if (
                Object.prototype.hasOwnProperty.call(arrowSteps, event.key) &&
                !(dialog.contains(event.target) && takesArrows(event.target))
            ) {
                moveFocus(dialog, arrowSteps[event.key]);
                event.preventDefault();
            } else {
                return;
            }
            event.stopPropagation();
        };

        const close = () => {
            for (const list of [kezInfo.settingsDescriptionsUpdate, kezInfo.settingsUpdate]) {
                const at = list.indexOf(rebuild);
                if (at >= 0) {
                    list.splice(at, 1);
                }
            }
            window.removeEventListener("keydown", onKeyDown, true);
            if (kezInfo.dialogActions === takeAction) {
                kezInfo.dialogActions = null;
            }
            backdrop.remove();
            openDialog = null;
            if (previousFocus && previousFocus.isConnected && typeof previousFocus.focus === "function") {
                previousFocus.focus();
            }
        };

        const footer = element("div", "formDialogFooter");
        const closeButton = element(
            "button",
            "raised button-cancel block btnCancel formDialogFooterItem quon-button",
            "Close"
        );
        closeButton.type = "button";
        closeButton.addEventListener("click", close);
        footer.appendChild(closeButton);
        dialog.appendChild(footer);

        backdrop.addEventListener("click", (event) => {
            if (event.target === backdrop) {
                close();
            }
        });
        backdrop.appendChild(dialog);
        document.body.appendChild(backdrop);
        openDialog = backdrop;
        window.addEventListener("keydown", onKeyDown, true);
        kezInfo.dialogActions = takeAction;
        moveFocus(dialog, 0);
    }
})();
