#pragma once

#include <QString>

// libmpv is not linked to the program: it is opened at run time, so that the process reaches main()
// and shows its first page without waiting for libmpv and the few hundred libraries it pulls in. The
// libmpv functions the program calls are defined in MpvLibrary.cpp under their own names and forward to
// the library once it is open; until then, or when it cannot be opened, they answer libmpv's own
// "uninitialized" error (mpv_create answers null).
namespace MpvLibrary
{
// Starts opening the library on a thread of its own; every later call returns at once.
void preload();
// Waits for the library; false when it could not be opened.
bool isLoaded();
// Why the library could not be opened, empty while it is fine.
QString errorString();
}
