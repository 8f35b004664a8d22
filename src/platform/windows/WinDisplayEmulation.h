#pragma once

#include <QJsonObject>

// Control of the emulated display machine (not part of the Windows surface): the machine starts from the
// model file's "display" section, or the built-in default when it has no adapters; tests may put another
// machine in place. The section's form:
//   {"adapters": [{"deviceName": "\\\\.\\DISPLAY1", "deviceString": "...", "stateFlags": 5,
//                  "position": {"x": 0, "y": 0}, "modes": ["1920x1080x32@60", "1920x1080x32@50i", ...],
//                  "current": 7, "currentReadable": true}],
//    "changeResult": 0}
// A mode is "WIDTHxHEIGHTxBITS@HZ", with a trailing "i" when interlaced; "current" is an index into the
// modes or a mode text of its own. A primary adapter without a position sits at the top-left corner of the
// Qt screen that shows the program's window. ChangeDisplaySettingsExW answers "changeResult" when it is not
// 0 (DISP_CHANGE_SUCCESSFUL) and then changes nothing.
namespace WinDisplayEmulation
{
void setMachine(const QJsonObject& display);
// Back to the machine of the model file or the built-in default.
void reset();
}
