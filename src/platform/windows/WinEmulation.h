#pragma once

#include <QJsonObject>
#include <QString>

// The in-process model of a Windows machine behind the emulated API. It starts from a built-in default or
// from the JSON file named by ZEPHYRION_WINEMU_MODEL; when ZEPHYRION_WINEMU_JOURNAL names a file, every
// emulated call is appended to it as one JSON line, so tests can see what the program asked of "Windows".
namespace WinEmulation
{
QJsonObject model(const QString& section);
void journal(const char* call, const QJsonObject& details = QJsonObject());
QString fromWide(const char16_t* text);
}
