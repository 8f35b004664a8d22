// Joined into the injected script: a web-client plugin that tells the user about a newer release.
// kezInfo and the kez* hooks keep a legacy name: see src/base/paths/LegacyNames.h.
(function () {
    "use strict";

    // The project's latest-release page; its final address after redirects ends in "/v" + the newest version.
    const releasePageUrl = "https://zephyrion.invalid/releases/latest";
    const displayName = "Zephyrion";
    const noticeDelayMs = 3000;

    // The newest version from the release page's final address: its last segment less the first character.
    function versionFromUrl(url) {
        const segments = String(url).split("/");
        return segments[segments.length - 1].substring(1);
    }

    function isNewer(version, running) {
        if (String(running).includes("pre")) {
            return false;
        }
        return version !== running && /^[0-9.-]+$/.test(version);
    }

    class updatePlugin {
        constructor({ confirm } = {}) {
            this.name = "Update Plugin";
            this.type = "input";
            this.id = "updatePlugin";
            this.confirm = confirm;
            this.start();
        }

        async start() {
            const api = await window.apiPromise;
            api.system.updateInfoEmitted.connect((url) => this.onUpdateInfo(url));
            api.system.checkForUpdates();
        }

        async onUpdateInfo(url) {
            if (url === "SSL_UNAVAILABLE") {
                try {
                    const response = await window.fetch(releasePageUrl);
                    url = response.url;
                } catch (error) {
                    console.log("Update check failed:", error && error.message ? error.message : error);
                    return;
                }
            }
            const version = versionFromUrl(url);
            if (!isNewer(version, kezInfo.version)) {
                return;
            }
            await new Promise((resolve) => setTimeout(resolve, noticeDelayMs));
            try {
                await this.confirm({
                    title: "Update Available",
                    text: displayName + " version " + version + " is available.",
                    cancelText: "Ignore",
                    confirmText: "Download"
                });
            } catch {
                // declined
                return;
            }
            window.api.system.openExternalUrl(url);
        }
    }

    window._updatePlugin = updatePlugin;
})();
