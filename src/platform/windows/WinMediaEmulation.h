#pragma once

#include <QString>

// Between the emulated media transport controls and their control channel: the channel is the emulation's
// own thread on which button presses arrive from outside the process, as Windows delivers them on a
// thread of its own. ZEPHYRION_WINEMU_CONTROL names the channel's local socket; each line written to it,
// "press <button name or value>", is answered "ok <handlers called> <first result>" or "error <reason>".
namespace WinMediaEmulation
{
// Calls every registered button handler on the calling thread; answers how many were called.
int deliverButtonPress(int button, qint32* firstResult);
// Registered handlers came or went; the channel runs while the process asked for it or handlers exist.
void handlerCountChanged(int count);
// Whether the caller is the channel's thread (a handler removing itself while it is being called).
bool onChannelThread();
}
