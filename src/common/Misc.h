#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QString>

namespace Misc
{
QJsonDocument readJsonFile(const QString& path, QJsonParseError* error);
QString computerName();
int currentPlatform();
bool saveFileAtomically(const QString& path, const QByteArray& bytes);
QString stripSpecialCharacters(const QString& text);
QString firstIPv4Address();
// Defined in the settings layer (it reads the "connections" section); link the settings to use it.
QString currentUserId();
}
