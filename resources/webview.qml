import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtWebEngine
import QtWebChannel

Window {
  id: mainWindow
  title: "Zephyrion"
  width: 1280
  height: 720
  visible: true
  color: "#000000"

  property bool webDesktopMode: true
  property bool showDebugLayer: false
  property string debugInfo: ""
  property string videoInfo: ""
  property string webUrl: ""
  property QtObject webChannel: channel

  WebChannel {
    id: channel
  }

  Item {
    id: video
    objectName: "video"
    anchors.fill: parent
  }

  WebEngineView {
    id: web
    objectName: "web"
    anchors.fill: parent
    backgroundColor: "transparent"
    webChannel: channel
    url: mainWindow.webUrl
  }
}
