// The server-selection page: reconnects to the saved server, or checks the address the user gives, and then
// hands the view to that server's web client.
// kezInfo and the kez* hooks keep a legacy name: see src/base/paths/LegacyNames.h.
(function () {
    "use strict";

    const heading = document.getElementById("title");
    const form = document.getElementById("connect-form");
    const address = document.getElementById("address");
    const spinner = document.getElementById("spinner");
    const button = document.getElementById("connect-button");
    const error = document.getElementById("error");

    let connecting = false;
    // The address whose native check still retries after a failed attempt, and its listener.
    let retrying = null;

    function show(element, visible) {
        element.classList.toggle("shown", visible);
    }

    function updateButtonState() {
        if (!connecting) {
            button.disabled = address.value.trim() === "";
        }
    }

    function normalise(text) {
        const trimmed = text.trim();
        return trimmed.startsWith("http") ? trimmed : "http://" + trimmed;
    }

    // What keeps a typed text from being checked at all: another scheme than http(s), or no address. A
    // name followed by ":" and digits is a host and port, not a scheme.
    function addressProblem(text) {
        const scheme = /^([a-z][a-z0-9+.-]*):(?!\d+(?:[/?#]|$))/i.exec(text.trim());
        if (scheme && !/^https?$/i.test(scheme[1])) {
            return "Only http:// and https:// server addresses can be used, not " + scheme[1].toLowerCase() + ":.";
        }
        let url = null;
        try {
            url = new URL(normalise(text));
        } catch {
            url = null;
        }
        if (!url || (url.protocol !== "http:" && url.protocol !== "https:") || !url.hostname) {
            return "This is not a server address. Type the server's host and port, such as 192.168.1.10:8096, or an address starting with http:// or https://.";
        }
        return null;
    }

    // The message for a failed check: an untrusted certificate is named with what to do about it.
    function failureMessage(err) {
        if (err && err.kind === "certificate" && err.reason) {
            return err.reason;
        }
        return window.findWebClientTexts && window.findWebClientTexts.unableToConnect;
    }

    function showError(message) {
        error.textContent = message || "";
        show(error, !!message);
    }

    function onEscape(event) {
        if (event.key === "Escape") {
            event.preventDefault();
            cancel();
        }
    }

    function enterConnecting() {
        connecting = true;
        heading.textContent = "";
        show(heading, false);
        show(address, false);
        address.disabled = true;
        address.classList.add("connecting");
        show(spinner, true);
        show(button, false);
        showError(null);
        document.addEventListener("keydown", onEscape);
    }

    function leaveConnecting() {
        connecting = false;
        heading.textContent = heading.getAttribute("data-original-text") || "";
        show(heading, true);
        show(address, true);
        address.disabled = false;
        address.classList.remove("connecting");
        show(spinner, false);
        show(button, true);
        document.removeEventListener("keydown", onEscape);
        updateButtonState();
        // The field was disabled while connecting and lost the keyboard; the user retypes there.
        address.focus();
    }

    function stopRetrying() {
        if (retrying) {
            if (window.api && window.api.system) {
                window.api.system.serverConnectivityResult.disconnect(retrying.listener);
            }
            document.removeEventListener("keydown", onEscape);
            retrying = null;
        }
    }

    function connected(url, resolvedUrl) {
        stopRetrying();
        console.log("Server connectivity check passed");
        console.log("Resolved URL:", resolvedUrl);
        kezInfo.settings.main.userWebClient = url;
        // The server's pages get the native shell once the native side has stored the address and trusts
        // where it leads: a read answers only after the write sent before it.
        const go = () => {
            window.location.href = resolvedUrl;
        };
        const settings = window.api && window.api.settings;
        if (settings && typeof settings.value === "function") {
            settings.value("main", "userWebClient", go);
        } else {
            go();
        }
    }

    // The native check goes on every 5 s after a failed attempt: a later success still hands over, and
    // Escape stops it.
    function keepWaiting(url) {
        const listener = (resultUrl, success, resolvedUrl) => {
            if (resultUrl === url && success) {
                connected(url, resolvedUrl);
            }
        };
        retrying = { url, listener };
        window.api.system.serverConnectivityResult.connect(listener);
        document.addEventListener("keydown", onEscape);
    }

    async function connect(text) {
        stopRetrying();
        const problem = addressProblem(text);
        if (problem) {
            console.log("Not checking the address:", problem);
            // Shown in full, as after a failed check (a saved address is checked before the form shows).
            leaveConnecting();
            showError(problem);
            return false;
        }
        enterConnecting();
        const url = normalise(text);
        console.log("Checking connectivity to:", url);
        try {
            const resolvedUrl = await window.kezCheckServerConnectivity(url);
            connected(url, resolvedUrl);
            return true;
        } catch (err) {
            console.log("Server connectivity check failed:", err && err.message ? err.message : err);
            if (!connecting) {
                return false; // cancelled: the page is back already
            }
            leaveConnecting();
            if (err && err.message === "Connection failed") {
                showError(failureMessage(err));
                if (window.api && window.api.system) {
                    keepWaiting(url);
                }
            }
            return false;
        }
    }

    function cancel() {
        console.log("Cancelling connection");
        const wasRetrying = !!retrying;
        stopRetrying();
        if (window.api && window.api.system) {
            window.api.system.cancelServerConnectivity();
        }
        if (window.kezCheckServerConnectivity) {
            window.kezCheckServerConnectivity.abort();
        }
        showError(null);
        if (connecting || !wasRetrying) {
            leaveConnecting();
        }
    }

    function start(event) {
        event.preventDefault();
        if (connecting || address.value.trim() === "") {
            return;
        }
        connect(address.value);
    }

    button.addEventListener("click", start);
    form.addEventListener("submit", start);
    address.addEventListener("keydown", (event) => {
        if (event.key === "Enter") {
            start(event);
        }
    });
    address.addEventListener("input", updateButtonState);

    // The page's settings copy lives in this origin's sessionStorage and may predate a reset made on the
    // server's page, so the saved server is read from the native side.
    function storedServer(api) {
        if (api && api.settings && typeof api.settings.value === "function") {
            return new Promise((resolve) => api.settings.value("main", "userWebClient", resolve));
        }
        return Promise.resolve(kezInfo.settings.main.userWebClient);
    }

    async function autoConnect() {
        console.log("Auto-connect: starting");
        const api = await window.apiPromise;
        const savedServer = (await storedServer(api)) || "";
        console.log("Auto-connect: savedServer =", savedServer);
        if (savedServer) {
            console.log("Auto-connect: checking saved server");
            address.value = savedServer;
            await connect(savedServer);
            return;
        }
        show(heading, true);
        show(address, true);
        show(button, true);
        address.focus();
        updateButtonState();
    }

    window.findWebClient = { connect, cancel, normalise, addressProblem, ready: autoConnect() };
})();
