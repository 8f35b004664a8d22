import QtQuick
import QtQuick.Window

// The main window's contract with the window component, without the web engine and the player.
Window {
  width: 640
  height: 360
  visible: true

  property bool webDesktopMode: true
  property bool showDebugLayer: false
  property string debugInfo: ""
  property string videoInfo: ""
  property string webUrl: ""

  Item {
    objectName: "web"
    anchors.fill: parent
    property real zoomFactor: 1.0
  }
}
