#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// Whole-file reads and writes for fixtures; a missing file reads as empty.
namespace TestFiles
{
inline QByteArray readAll(const QString& path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QByteArray();
  return file.readAll();
}

// Creates the parent folders as needed.
inline bool writeAll(const QString& path, const QByteArray& bytes)
{
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  return file.write(bytes) == bytes.size();
}

inline QJsonObject readObject(const QString& path)
{
  return QJsonDocument::fromJson(readAll(path)).object();
}

// One section of a settings or storage file ({"sections": {...}, "version": n}).
inline QJsonObject fileSection(const QString& path, const QString& section)
{
  return readObject(path).value(QLatin1String("sections")).toObject().value(section).toObject();
}
}
