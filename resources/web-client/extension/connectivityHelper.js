// Joined into the injected script: promise-based hooks over the system object's server connectivity check
// and page fetch, for the server-selection page and the web client. A failed check rejects with
// "Connection failed", its kind ("certificate", "network", "answer" or "") and the native side's reason.
// kezInfo and the kez* hooks keep a legacy name: see src/base/paths/LegacyNames.h.
(function () {
    "use strict";

    const channelWaitMs = 100;
    const channelWaitTries = 50;

    let activeCheck = null;
    let fetchInProgress = false;

    async function waitForChannel() {
        for (let i = 0; !window.api && i < channelWaitTries; i++) {
            await new Promise((resolve) => setTimeout(resolve, channelWaitMs));
        }
        if (!window.api) {
            throw new Error("WebChannel not available");
        }
    }

    async function checkServerConnectivity(url) {
        if (activeCheck) {
            activeCheck.abort();
        }
        // A check made while this one waits for the channel replaces it too.
        const controller = new AbortController();
        activeCheck = controller;
        await waitForChannel();
        if (controller.signal.aborted) {
            throw new Error("Connection cancelled");
        }

        const system = window.api.system;
        // Why the check failed comes just before its result; a native side without it gives none.
        const failures = system.serverConnectivityFailed;
        return new Promise((resolve, reject) => {
            let failure = null;
            const finish = () => {
                if (connected) {
                    system.serverConnectivityResult.disconnect(onResult);
                    if (failures) {
                        failures.disconnect(onFailure);
                    }
                    connected = false;
                }
                if (activeCheck === controller) {
                    activeCheck = null;
                }
            };
            const onFailure = (resultUrl, kind, reason) => {
                if (resultUrl === url) {
                    failure = { kind: String(kind), reason: String(reason) };
                }
            };
            const onResult = (resultUrl, success, resolvedUrl) => {
                if (resultUrl !== url || controller.signal.aborted) {
                    return;
                }
                finish();
                if (success) {
                    resolve(resolvedUrl);
                } else {
                    const error = new Error("Connection failed");
                    error.kind = failure ? failure.kind : "";
                    error.reason = failure ? failure.reason : "";
                    reject(error);
                }
            };
            let connected = false;
            controller.signal.addEventListener("abort", () => {
                finish();
                reject(new Error("Connection cancelled"));
            });
            system.serverConnectivityResult.connect(onResult);
            if (failures) {
                failures.connect(onFailure);
            }
            connected = true;
            system.checkServerConnectivity(url);
        });
    }

    // Cancels the active check on the page's side only; the native check is stopped with
    // api.system.cancelServerConnectivity.
    checkServerConnectivity.abort = function () {
        if (activeCheck) {
            const controller = activeCheck;
            activeCheck = null;
            controller.abort();
        }
    };

    async function fetchPage(url) {
        if (fetchInProgress) {
            throw new Error("Page fetch already in progress");
        }
        fetchInProgress = true;
        try {
            await waitForChannel();
        } catch (error) {
            fetchInProgress = false;
            throw error;
        }
        const system = window.api.system;
        return new Promise((resolve, reject) => {
            const finish = () => {
                system.pageContentReady.disconnect(onReady);
                if (system.pageFetchFailed) {
                    system.pageFetchFailed.disconnect(onFailed);
                }
                fetchInProgress = false;
            };
            const onReady = (html, finalUrl, hadCSP) => {
                finish();
                resolve({ html, finalUrl, hadCSP });
            };
            // A refused or failed fetch ends the hook too, so that the next one can start.
            const onFailed = () => {
                finish();
                reject(new Error("Page fetch failed"));
            };
            system.pageContentReady.connect(onReady);
            if (system.pageFetchFailed) {
                system.pageFetchFailed.connect(onFailed);
            }
            system.fetchPageForCSPWorkaround(url);
        });
    }

    window.kezCheckServerConnectivity = checkServerConnectivity;
    window.kezFetchPage = fetchPage;
})();
