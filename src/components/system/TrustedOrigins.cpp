/*
 * Decides whether an address is trusted by first reducing it to a comparable form: a web address
 * becomes an origin string, a local file a canonical path. isTrusted then takes one of two ways,
 * testing local files against folders and other addresses against origins. Both lists are rebuilt
 * from the configured addresses on each call, so a changed configuration counts at once; only
 * m_resolved is kept between calls. An address that yields no origin or no canonical path is
 * refused.
 */
#include "components/system/TrustedOrigins.h"

#include <QDir>
#include <QFileInfo>

QUrl TrustedOrigins::configuredUrl(const QString& text)
{
  const QString trimmed = text.trimmed();
  // Without the added scheme, "myhost:8096" would parse with "myhost" as the scheme and no host at
  // all.
  return QUrl(trimmed.startsWith(QLatin1String("http")) || trimmed.startsWith(QLatin1String("file:"))
                ? trimmed
                : QStringLiteral("http://") + trimmed,
              QUrl::TolerantMode);
}

QString TrustedOrigins::originOf(const QUrl& url)
{
  const QString scheme = url.scheme().toLower();
  if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
    return QString();
  QString host = url.host(QUrl::FullyEncoded).toLower();
  if (host.contains(QLatin1Char(':')))
    host = QLatin1Char('[') + host + QLatin1Char(']');
  const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
  return scheme + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(port);
}

bool TrustedOrigins::addResolved(const QString& url)
{
  const QString origin = originOf(QUrl(url, QUrl::TolerantMode));
  if (origin.isEmpty() || m_resolved.contains(origin))
    return false;
  m_resolved.insert(origin);
  return true;
}

void TrustedOrigins::forgetResolved()
{
  m_resolved.clear();
}

QString TrustedOrigins::canonicalPath(const QString& path)
{
  // canonicalFilePath is empty for a path that does not exist, and the callers take empty as no
  // match.
  QString canonical = path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
  // A drive letter in one spelling, upper case as the browser engine writes it in a file address.
  if (canonical.size() >= 2 && canonical.at(1) == QLatin1Char(':') && canonical.at(0).isLetter())
    canonical[0] = canonical.at(0).toUpper();
  return canonical;
}

QUrl TrustedOrigins::canonicalLocalUrl(const QUrl& url)
{
  if (!url.isLocalFile())
    return QUrl();
  const QString written = url.toLocalFile();
  const QString canonical = canonicalPath(written);
  if (canonical.isEmpty() || canonical == written)
    return QUrl();
  QUrl shown = QUrl::fromLocalFile(canonical);
  // fromLocalFile carries over just the path, so the query and fragment are copied in their
  // encoded form.
  shown.setQuery(url.query(QUrl::FullyEncoded), QUrl::StrictMode);
  shown.setFragment(url.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
  return shown;
}

bool TrustedOrigins::isInsideFolder(const QUrl& url, const QString& folder)
{
  if (!url.isLocalFile() || folder.isEmpty())
    return false;
  // Canonical paths, so neither ".." nor a symbolic link leads out of the folder.
  const QString root = canonicalPath(folder);
  const QString path = canonicalPath(url.toLocalFile());
  // The added slash keeps a sibling out: root "C:/web" matches "C:/web/index.html" but not
  // "C:/website/index.html".
  return !root.isEmpty() && !path.isEmpty() && path.startsWith(root + QLatin1Char('/'));
}

QStringList TrustedOrigins::origins(const QStringList& configured) const
{
  QSet<QString> all = m_resolved;
  for (const QString& address : configured)
  {
    if (address.trimmed().isEmpty())
      continue;
    const QString origin = originOf(configuredUrl(address));
    if (!origin.isEmpty())
      all.insert(origin);
  }
  QStringList list(all.cbegin(), all.cend());
  // A QSet has no fixed order; sorting gives equal sets equal lists.
  list.sort();
  return list;
}

QStringList TrustedOrigins::folders(const QStringList& configured, const QString& extensionDir)
{
  QStringList list;
  const auto add = [&list](const QString& folder) {
    const QString canonical = canonicalPath(folder);
    if (!canonical.isEmpty() && !list.contains(canonical))
      list << canonical;
  };
  add(extensionDir);
  for (const QString& address : configured)
  {
    if (address.trimmed().isEmpty())
      continue;
    // A web client configured as a local file brings the pages of its own folder.
    const QUrl url = configuredUrl(address);
    if (url.isLocalFile())
      add(QFileInfo(url.toLocalFile()).absolutePath());
  }
  return list;
}

bool TrustedOrigins::isTrusted(const QUrl& url, const QStringList& configured, const QString& extensionDir) const
{
  if (url.isLocalFile())
  {
    for (const QString& folder : folders(configured, extensionDir))
    {
      if (isInsideFolder(url, folder))
        return true;
    }
    return false;
  }
  const QString origin = originOf(url);
  return !origin.isEmpty() && origins(configured).contains(origin);
}
