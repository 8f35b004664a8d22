#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>

// A journal file of the Windows emulation of its own for as long as it exists: every emulated call made
// meanwhile is one JSON line in it. The previous journal is named again when it goes.
class WinEmulationJournal
{
public:
  WinEmulationJournal() : m_previous(qgetenv("ZEPHYRION_WINEMU_JOURNAL"))
  {
    qputenv("ZEPHYRION_WINEMU_JOURNAL", path().toLocal8Bit());
  }
  ~WinEmulationJournal()
  {
    if (m_previous.isEmpty())
      qunsetenv("ZEPHYRION_WINEMU_JOURNAL");
    else
      qputenv("ZEPHYRION_WINEMU_JOURNAL", m_previous);
  }

  QString path() const { return m_dir.filePath(QStringLiteral("journal.jsonl")); }

  QList<QJsonObject> lines() const
  {
    QList<QJsonObject> result;
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
      return result;
    for (const QByteArray& line : file.readAll().split('\n'))
    {
      if (!line.trimmed().isEmpty())
        result.append(QJsonDocument::fromJson(line).object());
    }
    return result;
  }

  QList<QJsonObject> calls(const QString& name) const
  {
    QList<QJsonObject> result;
    for (const QJsonObject& line : lines())
    {
      if (line.value(QStringLiteral("call")).toString() == name)
        result.append(line);
    }
    return result;
  }

  QStringList callNames() const
  {
    QStringList names;
    for (const QJsonObject& line : lines())
      names.append(line.value(QStringLiteral("call")).toString());
    return names;
  }

  // Forgets what was journalled so far.
  void clear() const { QFile::remove(path()); }

private:
  QTemporaryDir m_dir;
  QByteArray m_previous;
};
