#pragma once

#include <QDir>
#include <QStandardPaths>
#include <QString>

// Where the program keeps and finds its files. Free functions; only the overrides are remembered.
namespace AppPaths
{
bool detectPortableMode();
bool isPortable();
QString dataDir(const QString& relativePath = QString());
QString cacheDir(const QString& relativePath = QString());
void setDataDirOverride(const QString& path);
void setCacheDirOverride(const QString& path);
QDir userDir(QStandardPaths::StandardLocation location);
QString resourcePath(const QString& relativePath);
QString webClientDir(const QString& name);
QString webClientIndex(const QString& name);
QString soundFile(const QString& name);
// Outside Windows the absolute path of the socket in a folder only this user can enter, short enough for a
// socket address; empty, with the reason in *error, when there is no such path.
QString localSocketName(const QString& channel, QString* error = nullptr);
QString localSocketDir();
// Whether a text can stand in a socket name as it is (profile names are checked with it when created).
bool isPlainSocketNamePart(const QString& text);
}
