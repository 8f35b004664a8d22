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
QString currentUserId();
}
