/*
 * Decides whether a page address is trusted, from local folders, origins recorded after a
 * successful check, and configured addresses. Web addresses are reduced to scheme, host and port,
 * so paths play no part in their comparison. Local files are judged by folder instead, with links
 * resolved first.
 */
#include "system/TrustedOrigins.h"

#include <QDir>
#include <QFileInfo>

namespace
{
QUrl configuredUrl(const QString& text)
{
  // Without a scheme, name:8096 could be read as having the scheme "name", so http is put in
  // front.
  const QString trimmed = text.trimmed();
  return QUrl(trimmed.startsWith(QLatin1String("http")) || trimmed.startsWith(QLatin1String("file:"))
                ? trimmed
                : QStringLiteral("http://") + trimmed,
              QUrl::TolerantMode);
}
}

QString TrustedOrigins::originOf(const QUrl& url)
{
  const QString scheme = url.scheme().toLower();
  if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
    return QString();
  // The port is written out even when it is the default, so https without a port and https with
  // 443 compare equal.
  const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
  return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

void TrustedOrigins::addResolved(const QString& url)
{
  const QString origin = originOf(QUrl(url, QUrl::TolerantMode));
  if (!origin.isEmpty())
    m_resolved.insert(origin);
}

bool TrustedOrigins::isInsideFolder(const QUrl& url, const QString& folder)
{
  if (!url.isLocalFile() || folder.isEmpty())
    return false;
  // Canonical paths, so neither ".." nor a symbolic link leads out of the folder.
  const QString root = QFileInfo(folder).canonicalFilePath();
  const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
  // The added slash keeps /data/website from passing as part of /data/web. A path that does not
  // exist has an empty canonical form and is refused.
  return !root.isEmpty() && !path.isEmpty() && path.startsWith(root + QLatin1Char('/'));
}

bool TrustedOrigins::isTrusted(const QUrl& url, const QStringList& configured, const QString& extensionDir) const
{
  if (isInsideFolder(url, extensionDir))
    return true;

  const QString origin = originOf(url);
  if (!origin.isEmpty() && m_resolved.contains(origin))
    return true;

  for (const QString& address : configured)
  {
    if (address.trimmed().isEmpty())
      continue;
    const QUrl configuredAddress = configuredUrl(address);
    // A web client configured as a local file brings the pages of its own folder.
    if (configuredAddress.isLocalFile())
    {
      if (isInsideFolder(url, QFileInfo(configuredAddress.toLocalFile()).absolutePath()))
        return true;
      continue;
    }
    // Without the test for empty, two addresses that have no web origin would compare equal.
    if (!origin.isEmpty() && origin == originOf(configuredAddress))
      return true;
  }
  return false;
}
