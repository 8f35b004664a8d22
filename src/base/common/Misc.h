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
enum class SaveResult
{
  Saved,
  OpenFailed,
  WriteFailed
};
// The one atomic writer: the old file stays whole unless every byte reached the new one. *reason gets
// the file system's error text on failure.
SaveResult saveFile(const QString& path, const QByteArray& bytes, bool textMode, QString* reason = nullptr);
// Removes the temporary files that saves of path interrupted before their rename left beside it (the
// path plus a dot and six letters), those at least minAgeSecs old; answers how many went.
int removeLeftoverSaves(const QString& path, int minAgeSecs = 0);
QString stripSpecialCharacters(const QString& text);
QString firstIPv4Address();
// Defined in the settings layer (it reads the "connections" section); link the settings to use it.
QString currentUserId();
}
