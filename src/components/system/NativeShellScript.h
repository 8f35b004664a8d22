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

  // The check that opens the script in each document: only a document whose own origin is one of origins,
  // or a local page inside one of folders, goes on to the info object and the channel; any other (another
  // site, about:blank, a document a script wrote, a sandboxed one) loses the channel's transport and
  // stops there.
  static QString documentGuard(const QStringList& origins, const QStringList& folders);

  // Building blocks, open to tests.
  static QString encodeInfoPayload(const QJsonObject& info);
  static QString joinScripts(const QStringList& resources);
  // One part of the joined text, kept from stopping the parts behind it when it throws.
  static QString wrapPart(const QString& name, const QString& text);
  static QString detectMode(const QString& layout, const QString& osReleasePath);
  static QStringList extensionScripts();

private:
  static QJsonObject infoObject(const QString& userAgent);
};
