#pragma once

#include <QDir>
#include <QFile>

#include "support/Files.h"
#include "support/TestProfile.h"

// The shared temporary profile, with the user's input-map folder at hand.
class InputTestProfile : public TestProfile
{
public:
  QString userMapsDir() const { return profile().dataPath(QStringLiteral("inputmaps")); }
  QString examplesDir() const { return profile().dataPath(QStringLiteral("inputmaps/examples")); }

  bool writeUserMap(const QString& fileName, const QByteArray& contents) const
  {
    return TestFiles::writeAll(userMapsDir() + QLatin1Char('/') + fileName, contents);
  }

  // Leaves the built-in maps' examples, removes everything the user put there.
  void clearUserMaps() const
  {
    const QDir dir(userMapsDir());
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
      QFile::remove(dir.filePath(name));
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
      if (name != QLatin1String("examples"))
        QDir(dir.filePath(name)).removeRecursively();
    }
  }
};
