#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The one user script every page receives: a prologue carrying the info object, followed by the
// page-side extension scripts. Built once per process, so every page sees the same text.
class NativeShellScript
{
public:
  // The finished script; the first call builds it with the given user agent, later calls return that text.
  static QString text(const QString& userAgent);

  // Building blocks, open to tests.
  static QString encodeInfoPayload(const QJsonObject& info);
  static QString joinScripts(const QStringList& resources);
  static QString detectMode(const QString& layout, const QString& osReleasePath);
  static QStringList extensionScripts();

private:
  static QJsonObject infoObject(const QString& userAgent);
};
