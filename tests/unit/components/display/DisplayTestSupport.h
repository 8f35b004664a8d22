/*
 * Builds JSON descriptions of display machines, installs them in the Windows display emulation,
 * and reads back the calls that the emulation journals. Install a machine before the code under
 * test scans, and construct the journal before the calls that are to be recorded.
 */
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/windows/WinDisplayApi.h"
#include "platform/windows/WinDisplayEmulation.h"

// One emulated adapter: modes as "WxHxBITS@HZ[i]", the current one by index.
inline QJsonObject emulatedAdapter(const QStringList& modes, int current, int stateFlags = 5, int x = 0, int y = 0,
                                   const QString& description = QStringLiteral("Emulated Display Adapter"))
{
  return QJsonObject{{"deviceString", description},
                     {"stateFlags", stateFlags},
                     {"position", QJsonObject{{"x", x}, {"y", y}}},
                     {"modes", QJsonArray::fromStringList(modes)},
                     {"current", current}};
}

// A non-zero changeResult is the code the emulated mode change answers with, for instance
// DISP_CHANGE_FAILED.
inline void useMachine(const QList<QJsonObject>& adapters, int changeResult = 0)
{
  QJsonArray list;
  for (const QJsonObject& adapter : adapters)
    list.append(adapter);
  WinDisplayEmulation::setMachine(QJsonObject{{"adapters", list}, {"changeResult", changeResult}});
}

// The emulation's journal, written to a file of the test's own while it exists.
class EmulationJournal
{
public:
  // The variable is process-wide and the destructor unsets it, so keep one journal alive at a
  // time.
  EmulationJournal()
  {
    m_path = m_dir.filePath(QStringLiteral("journal.jsonl"));
    qputenv("ZEPHYRION_WINEMU_JOURNAL", m_path.toLocal8Bit());
  }
  ~EmulationJournal() { qunsetenv("ZEPHYRION_WINEMU_JOURNAL"); }

  // Reads the file afresh on each call; an empty name selects all entries. A missing file gives an
  // empty list, and pieces that hold no JSON object, such as the one after the last newline, are
  // dropped.
  QList<QJsonObject> calls(const QString& name = QString()) const
  {
    QList<QJsonObject> entries;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
      return entries;
    for (const QByteArray& line : file.readAll().split('\n'))
    {
      const QJsonObject entry = QJsonDocument::fromJson(line).object();
      if (!entry.isEmpty() && (name.isEmpty() || entry.value(QStringLiteral("call")).toString() == name))
        entries.append(entry);
    }
    return entries;
  }

  void clear() { QFile::remove(m_path); }

private:
  QTemporaryDir m_dir;
  QString m_path;
};
