#pragma once

#include <QStringList>

// The two browser-engine switches every application object is given.
extern const QStringList chromiumSwitches;

// argv followed by a NUL-terminated UTF-8 copy of each switch and a null entry. Allocated once and never
// freed: the application object keeps pointers into it for the life of the process.
char** appendChromiumSwitches(int argc, char** argv, const QStringList& switches);
