#pragma once

#include <QString>

// Names from before the program was called Zephyrion. They stay as they were, byte for byte, because
// something outside the program holds on to them: every profile's settings file and the web view's stored
// data are found by them, other instances and remote-control clients find the local sockets by them,
// servers see the user agent, packages install the web client into the folder, and the main window's QML
// and the page scripts name the module and the info object. Renaming one loses a user's data or a peer.
// The uses that cannot include this header (resources/webview.qml, the page scripts under
// resources/web-client/extension, the install rule in CMakeLists.txt) point here; JSON holds no comment, so
// resources/settings/settings_description.json repeats the product name as the default of system.systemname
// without one.
namespace LegacyNames
{
// Stem of the settings file, the local sockets, the temporary log and the install folder.
inline QString fileStem()
{
  return QStringLiteral("marlowen-desktop");
}
// The settings file in each profile's data folder.
inline QString settingsFile()
{
  return fileStem() + QStringLiteral(".conf");
}
// Product token of the user agent; also the default of system.systemname, where it stands for the
// computer's name, and the start of the web view's storage name.
inline QString product()
{
  return QStringLiteral("MarlowenDesktop");
}
// First line of the debug information.
inline QString productHeading()
{
  return QStringLiteral("Marlowen");
}
// The QML module the main window imports the video item from, and the item's older type name.
inline constexpr char qmlModule[] = "Lumivane";
inline constexpr char qmlVideoType[] = "LumivaneVideo";
// The global that holds the native shell script's info object in every page; the hooks the page scripts add
// carry its prefix "kez".
inline QString pageInfoObject()
{
  return QStringLiteral("kezInfo");
}
}
