import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtWebEngine
import QtWebChannel
import Qt.labs.platform as Labs
// A legacy name, kept: see src/base/paths/LegacyNames.h.
import Lumivane 1.0

Window {
  id: mainWindow
  objectName: "mainWindow"
  title: "Zephyrion"
  width: 1280
  height: 720
  minimumWidth: 213
  minimumHeight: 120
  visible: true
  color: "#000000"

  property bool webDesktopMode: true
  property bool showDebugLayer: false
  property string debugInfo: ""
  property string videoInfo: ""
  property string webUrl: ""
  property bool showSystemTrayIcon: webDesktopMode && hasComponent("system") && components.system.isWindows
                                    && hasComponent("settings") && components.settings.windowsTrayIcon
  property QtObject webChannel: web.webChannel
  // Set by start-up once the window has put its first frame on screen.
  property bool firstFrameShown: false

  signal reloadWebClient()

  // A component that failed to initialise is missing from the map.
  function hasComponent(name) {
    return typeof components !== "undefined" && components !== null && components[name] !== undefined
           && components[name] !== null
  }

  function toggleFullscreen() {
    mainWindow.visibility = (mainWindow.visibility === Window.FullScreen) ? Window.Windowed : Window.FullScreen
  }

  function toggleDebug() {
    showDebugLayer = !showDebugLayer
  }

  function setFullScreen(enable) {
    mainWindow.visibility = enable ? Window.FullScreen : Window.Windowed
  }

  function minimizeWindow() {
    if (mainWindow.visibility !== Window.FullScreen)
      mainWindow.visibility = Window.Minimized
  }

  function restoreWindow() {
    mainWindow.show()
    mainWindow.raise()
    mainWindow.requestActivate()
  }

  function runWebAction(action) {
    if (webDesktopMode)
      web.triggerWebAction(action)
  }

  Component.onCompleted: {
    if (hasComponent("settings"))
      webUrl = components.settings.getWebClientUrl(webDesktopMode)
  }

  onClosing: function(close) {
    if (showSystemTrayIcon) {
      close.accepted = false
      mainWindow.hide()
    }
  }

  readonly property bool isMacos: hasComponent("system") && components.system.isMacos
  readonly property bool isWindows: hasComponent("system") && components.system.isWindows

  Action {
    shortcut: mainWindow.isMacos ? "Ctrl+Meta+F" : "F11"
    enabled: mainWindow.webDesktopMode
    onTriggered: mainWindow.toggleFullscreen()
  }

  Action {
    shortcut: "Alt+Return"
    enabled: mainWindow.webDesktopMode && mainWindow.isWindows
    onTriggered: mainWindow.toggleFullscreen()
  }

  Action {
    shortcut: StandardKey.Close
    enabled: mainWindow.webDesktopMode
    onTriggered: mainWindow.close()
  }

  Action {
    shortcut: mainWindow.isMacos ? "Ctrl+M" : "Meta+Down"
    enabled: mainWindow.webDesktopMode
    onTriggered: mainWindow.minimizeWindow()
  }

  Action {
    shortcut: mainWindow.isWindows ? "Ctrl+Q" : StandardKey.Quit
    enabled: mainWindow.webDesktopMode
    onTriggered: Qt.quit()
  }

  Action {
    shortcut: "Ctrl+Shift+D"
    enabled: mainWindow.webDesktopMode
    onTriggered: mainWindow.toggleDebug()
  }

  Action {
    shortcut: StandardKey.Copy
    onTriggered: mainWindow.runWebAction(WebEngineView.Copy)
  }

  Action {
    shortcut: StandardKey.Cut
    onTriggered: mainWindow.runWebAction(WebEngineView.Cut)
  }

  Action {
    shortcut: StandardKey.Paste
    onTriggered: mainWindow.runWebAction(WebEngineView.Paste)
  }

  Action {
    shortcut: StandardKey.SelectAll
    onTriggered: mainWindow.runWebAction(WebEngineView.SelectAll)
  }

  Action {
    shortcut: StandardKey.Undo
    onTriggered: mainWindow.runWebAction(WebEngineView.Undo)
  }

  Action {
    shortcut: StandardKey.Redo
    onTriggered: mainWindow.runWebAction(WebEngineView.Redo)
  }

  Action {
    shortcut: StandardKey.Back
    onTriggered: mainWindow.runWebAction(WebEngineView.Back)
  }

  Action {
    shortcut: StandardKey.Forward
    onTriggered: mainWindow.runWebAction(WebEngineView.Forward)
  }

  Action {
    shortcut: "Ctrl+0"
    enabled: mainWindow.webDesktopMode
    onTriggered: web.zoomFactor = 1.0
  }

  Binding {
    target: web
    property: "zoomFactor"
    value: 1.0
    when: mainWindow.hasComponent("settings") && !components.settings.allowBrowserZoom()
  }

  MpvVideoItem {
    id: video
    objectName: "video"
    z: 0
    enabled: true
    width: mainWindow.contentItem.width
    height: mainWindow.contentItem.height
    anchors.left: mainWindow.contentItem.left
    anchors.right: mainWindow.contentItem.right
    anchors.top: mainWindow.contentItem.top

    Component.onCompleted: console.log("MpvVideoItem size:", width, "x", height, "visible:", visible)
    onWidthChanged: console.log("MpvVideoItem width changed:", width)
    onHeightChanged: console.log("MpvVideoItem height changed:", height)
  }

  // Set while the load-error label shows: the window's event filter then leaves the keys to the window,
  // so that a remote's select reaches the Retry link even in TV mode.
  property bool loadErrorShown: errorLabel.visible

  function showLoadError() {
    errorLabel.text = "Server under Maintnace please try again.<br>"
                      + "If you see same issue pro long please contact the adminitataor<br><br><a href='reload'>[ Retry ]</a>"
    errorLabel.visible = true
    errorLabel.forceActiveFocus()
  }

  function retryLoad() {
    errorLabel.visible = false
    web.forceActiveFocus()
    // A view that never showed a page has nothing to reload: it starts its address again.
    if (web.pageShown)
      web.reload()
    else
      web.url = web.lastRequestedUrl !== "" ? web.lastRequestedUrl : mainWindow.webUrl
  }

  Text {
    id: errorLabel
    objectName: "errorLabel"
    // Shown, it sits above the web view: the view takes every click beneath it, the Retry link's too.
    z: visible ? 101 : 5
    anchors.centerIn: parent
    // Wrapped within the window, however narrow.
    width: Math.max(0, parent.width - 64)
    wrapMode: Text.WordWrap
    horizontalAlignment: Text.AlignHCenter
    color: "#FF2222"
    linkColor: "#a85dc3"
    text: "Generic error"
    font.pixelSize: 32
    font.bold: true
    visible: false
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.StyledText

    // Retry is the label's one action: Return, Enter, space and a remote's select all take it.
    Keys.onReturnPressed: mainWindow.retryLoad()
    Keys.onEnterPressed: mainWindow.retryLoad()
    Keys.onSpacePressed: mainWindow.retryLoad()
    Keys.onSelectPressed: mainWindow.retryLoad()

    onLinkActivated: function(link) {
      if (link === "reload") {
        mainWindow.retryLoad()
      } else {
        Qt.openUrlExternally(link)
      }
    }
  }

  // Remotes on the input socket, and keys once the page's input plugin has said hello, arrive as actions.
  Connections {
    target: mainWindow.hasComponent("input") ? components.input : null
    function onHostInput(actions) {
      if (errorLabel.visible && (actions.indexOf("enter") >= 0 || actions.indexOf("select") >= 0))
        mainWindow.retryLoad()
    }
  }

  Rectangle {
    id: debug
    z: 10
    anchors.centerIn: parent
    width: parent.width
    height: parent.height
    color: "black"
    opacity: 0.7
    visible: mainWindow.showDebugLayer

    Text {
      id: debugLabel
      objectName: "debugLabel"
      width: (parent.width - 50) / 2
      height: parent.height - 25
      anchors.left: parent.left
      anchors.leftMargin: 64
      anchors.top: parent.top
      anchors.topMargin: 54
      anchors.bottomMargin: 54
      color: "white"
      wrapMode: Text.WrapAnywhere
      font.pixelSize: Math.round(height / 65)
      text: mainWindow.debugInfo + "Window and web\n"
            + "  Window size: " + parent.width + "x" + parent.height + " - " + web.width + "x" + web.height + "\n"
            + "  DevicePixel ratio: " + Screen.devicePixelRatio + "\n"
    }

    Text {
      id: videoLabel
      objectName: "videoLabel"
      width: (parent.width - 50) / 2
      height: parent.height - 25
      anchors.left: debugLabel.right
      anchors.right: parent.right
      anchors.rightMargin: 64
      anchors.top: parent.top
      anchors.topMargin: 54
      anchors.bottomMargin: 54
      color: "white"
      wrapMode: Text.WrapAnywhere
      font.pixelSize: Math.round(height / 65)
      text: mainWindow.videoInfo
    }
  }

  WebChannel {
    id: channel
  }

  // The trusted origins travel inside the injected script, which is installed again when they change.
  function installNativeShell() {
    var script = WebEngine.script()
    script.name = "nativeshell"
    script.sourceCode = components.system.getNativeShellScript()
    script.injectionPoint = WebEngineScript.DocumentCreation
    script.worldId = WebEngineScript.MainWorld
    web.profile.userScripts.collection = [ script ]
  }

  // A refused main-frame navigation goes to the user's browser; a view left without a page of its own
  // shows why instead of staying black.
  function refuseNavigation(address) {
    console.log("Opening untrusted page outside the view: " + address)
    components.system.openExternalUrl(address)
    if (!web.pageShown)
      showLoadError()
  }

  Connections {
    target: mainWindow.hasComponent("system") ? components.system : null
    function onNativeShellScriptChanged() {
      if (web.nativeShellInstalled)
        mainWindow.installNativeShell()
    }
    function onConfiguredRedirectFollowed(url) {
      errorLabel.visible = false
      web.url = url
    }
    function onConfiguredRedirectRefused(url) {
      mainWindow.refuseNavigation(url)
    }
  }

  // A server page cannot open a local page itself; resetting the saved server brings the
  // server-selection page back from here.
  // Only a change counts: a refused page write announces the stored value again, unchanged.
  Connections {
    target: mainWindow.hasComponent("settings") ? components.settings : null
    property string savedServer: mainWindow.hasComponent("settings") ? components.settings.value("main", "userWebClient") : ""
    function onSectionValueUpdate(section, values) {
      if (section !== "main" || values.userWebClient === undefined)
        return
      const was = savedServer
      savedServer = values.userWebClient
      if (values.userWebClient === "" && was !== "")
        web.url = "file:///" + components.settings.getExtensionPath().replace(/^\/+/, "") + "find-webclient.html"
    }
  }

  WebEngineView {
    id: web
    objectName: "web"
    z: 100
    width: mainWindow.width
    height: mainWindow.height
    backgroundColor: "transparent"
    // Against intermittent black frames after restoring from minimised or resuming from suspend. On from
    // the second frame: nothing can be restored before a frame is shown, and the layer's first use
    // compiles shaders, which in the first frame would hold the page's first request.
    layer.enabled: mainWindow.firstFrameShown
    webChannel: channel
    settings.errorPageEnabled: false
    settings.localContentCanAccessRemoteUrls: true
    settings.localContentCanAccessFileUrls: true
    // An http script inside an https server page would run with the page's native access.
    settings.allowRunningInsecureContent: false
    settings.playbackRequiresUserGesture: false
    profile.httpUserAgent: mainWindow.hasComponent("system") ? components.system.getUserAgent() : ""
    profile.httpCacheType: WebEngineProfile.DiskHttpCache
    profile.persistentCookiesPolicy: WebEngineProfile.AllowPersistentCookies
    profile.offTheRecord: false
    // The stored cookies and local storage are found by this legacy name: see src/base/paths/LegacyNames.h.
    profile.storageName: "MarlowenDesktopStorage"
    // The view starts loading as soon as it has an address, which would race the user script installed
    // at completion; until that is in place the view has none, so no page ever misses the script.
    url: nativeShellInstalled ? mainWindow.webUrl : ""
    focus: true

    property string currentHoveredUrl: ""
    property bool nativeShellInstalled: false
    // Whether a page ever loaded, and the last address the view set out for.
    property bool pageShown: false
    property string lastRequestedUrl: ""

    Component.onCompleted: {
      console.log("WebEngineView size:", width, "x", height, "backgroundColor:", backgroundColor)
      forceActiveFocus()
      mainWindow.reloadWebClient.connect(web.reload)

      if (!mainWindow.hasComponent("system")) {
        nativeShellInstalled = true
        return
      }
      components.system.pageContentReady.connect(function(html, finalUrl, hadCSP) {
        if (hadCSP) {
          console.log("CSP workaround: navigating to", finalUrl)
          web.url = finalUrl
        }
      })

      mainWindow.installNativeShell()
      nativeShellInstalled = true
    }

    onLoadingChanged: function(loadRequest) {
      if (loadRequest.status === WebEngineView.LoadStartedStatus) {
        console.log("WebEngineLoadRequest starting: " + loadRequest.url)
        lastRequestedUrl = loadRequest.url.toString()
      } else if (loadRequest.status === WebEngineView.LoadSucceededStatus) {
        console.log("WebEngineLoadRequest success: " + loadRequest.url)
        pageShown = true
      } else if (loadRequest.status === WebEngineView.LoadFailedStatus) {
        console.log("WebEngineLoadRequest failure: " + loadRequest.url + " error code: " + loadRequest.errorCode)
        mainWindow.showLoadError()
      }
    }

    // The native shell script and the web channel belong to the program's own pages and the configured
    // server: a top-level navigation anywhere else goes to the user's browser instead of this view. The
    // configured server's own redirect (http to https on another port) is asked of the server and then
    // followed here.
    onNavigationRequested: function(request) {
      if (!request.isMainFrame || !mainWindow.hasComponent("system"))
        return
      var address = request.url.toString()
      if (components.system.isTrustedPageUrl(address)) {
        // A local page reached through a link (or another spelling of its path) is shown at its real
        // path: the injected guard compares the address as written with the trusted folders' real paths.
        var canonical = components.system.canonicalPageUrl(address)
        if (canonical !== "") {
          request.reject()
          console.log("Showing a local page at its real path: " + canonical)
          Qt.callLater(function() { web.url = canonical })
        }
        return
      }
      request.reject()
      if (request.navigationType === WebEngineNavigationRequest.RedirectNavigation) {
        console.log("Checking a redirect of the configured server: " + address)
        components.system.followConfiguredRedirect(address)
        return
      }
      mainWindow.refuseNavigation(address)
    }

    onLinkHovered: function(hoveredUrl) {
      currentHoveredUrl = hoveredUrl
    }

    // The address the page asked for, not the link the pointer happens to rest on.
    onNewWindowRequested: function(request) {
      if (!request.userInitiated)
        return
      var address = request.requestedUrl.toString()
      console.log("Opening external URL: " + address)
      if (mainWindow.hasComponent("system"))
        components.system.openExternalUrl(address)
    }

    onFullScreenRequested: function(request) {
      console.log("Request fullscreen: " + request.toggleOn)
      mainWindow.setFullScreen(request.toggleOn)
      request.accept()
    }

    onCertificateError: function(error) {
      console.log(error.url, " :", error.description, error.type)
      if (mainWindow.hasComponent("settings") && components.settings.ignoreSSLErrors())
        error.acceptCertificate()
    }

    onJavaScriptConsoleMessage: function(level, message, lineNumber, sourceID) {
      if (mainWindow.hasComponent("system"))
        components.system.jsLog(level, sourceID + ":" + lineNumber + " " + message)
    }
  }

  Labs.SystemTrayIcon {
    id: trayIcon
    visible: mainWindow.showSystemTrayIcon
    icon.source: "qrc:/images/icon.png"
    tooltip: "Zephyrion"

    menu: Labs.Menu {
      Labs.MenuItem {
        text: qsTr("Restore")
        onTriggered: mainWindow.restoreWindow()
      }
      Labs.MenuSeparator {}
      Labs.MenuItem {
        text: qsTr("Quit")
        onTriggered: Qt.quit()
      }
    }

    onActivated: function(reason) {
      if (reason === Labs.SystemTrayIcon.Context) {
        if (mainWindow.hasComponent("window"))
          components.window.setCursorVisibility(true)
      } else {
        mainWindow.restoreWindow()
      }
    }
  }
}
