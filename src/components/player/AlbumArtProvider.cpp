#include "components/player/AlbumArtProvider.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <algorithm>

#include "base/profiles/ProfileManager.h"
#include "settings/SettingsComponent.h"
#include "components/system/ReplyBodyLimit.h"
#include "components/system/SystemComponent.h"

namespace
{
struct Candidate
{
  const char* path;   // %1 is the id
  const char* idKey;  // a member of the record
  const char* tagKey; // a member of the record, or of its "ImageTags" when fromImageTags
  bool fromImageTags;
};

const Candidate kAudio[] = {
  {"/Items/%1/Images/Primary", "AlbumId", "AlbumPrimaryImageTag", false},
  {"/Items/%1/Images/Primary", "Id", "Primary", true},
};
const Candidate kEpisode[] = {
  {"/Items/%1/Images/Primary", "SeriesId", "SeriesPrimaryImageTag", false},
  {"/Items/%1/Images/Primary", "SeasonId", "SeasonPrimaryImageTag", false},
  {"/Items/%1/Images/Primary", "Id", "Primary", true},
};
const Candidate kMovie[] = {
  {"/Items/%1/Images/Primary", "Id", "Primary", true},
  {"/Items/%1/Images/Backdrop/0", "Id", "Backdrop", true},
};
const Candidate kOther[] = {
  {"/Items/%1/Images/Primary", "Id", "Primary", true},
};

QString text(const QVariantMap& map, const char* key)
{
  const QVariant value = map.value(QString::fromLatin1(key));
  // Only scalar values count as text; a list or a map is no id and no tag.
  return value.canConvert<QString>() && value.typeId() != QMetaType::QVariantList &&
             value.typeId() != QMetaType::QVariantMap
           ? value.toString()
           : QString();
}

// Qt's disk cache makes room before it stores an item, not after, so it may hold one item over its
// maximum; this one makes room again once the item is in.
class BoundedDiskCache : public QNetworkDiskCache
{
public:
  using QNetworkDiskCache::QNetworkDiskCache;

  void insert(QIODevice* device) override
  {
    QNetworkDiskCache::insert(device);
    expire();
  }
};

const QMimeDatabase& mimeDatabase()
{
  static const QMimeDatabase database;
  return database;
}
}

QString AlbumArtProvider::pathSegment(const QString& id)
{
  if (id == QLatin1String(".") || id == QLatin1String(".."))
    return QString();
  return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

AlbumArtProvider::AlbumArtProvider(QObject* parent) : QObject(parent), m_cache(new BoundedDiskCache(this))
{
  const QString folder = ProfileManager::instance()->activeProfile().cachePath(QStringLiteral("albumart"));
  const qint64 size = cacheSizeFor(
    SettingsComponent::instance()->value(QStringLiteral("albumart"), QStringLiteral("cacheSize")));
  if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable())
    qWarning() << "AlbumArtProvider: Cache folder cannot be written, artwork is not kept:" << folder;
  m_cache->setCacheDirectory(folder);
  m_cache->setMaximumCacheSize(size);
  qDebug() << "AlbumArtProvider: Cache enabled, max size:" << size << "bytes, dir:" << folder;
}

AlbumArtProvider::~AlbumArtProvider()
{
  cancel();
}

qint64 AlbumArtProvider::cacheSizeFor(const QVariant& setting)
{
  bool ok = false;
  const qint64 size = setting.toLongLong(&ok);
  return ok && size > 0 ? size : defaultCacheSize;
}

qint64 AlbumArtProvider::bodyLimit() const
{
  return std::min(maxArtworkBytes, m_cache->maximumCacheSize());
}

QString AlbumArtProvider::artworkUrl(const QVariantMap& item, const QUrl& baseUrl)
{
  if (baseUrl.isEmpty())
    return QString();

  const QString mediaType = text(item, "MediaType");
  const QString type = text(item, "Type");
  const Candidate* begin = std::begin(kOther);
  const Candidate* end = std::end(kOther);
  if (mediaType == QLatin1String("Audio") || type == QLatin1String("Audio"))
    begin = std::begin(kAudio), end = std::end(kAudio);
  else if (type == QLatin1String("Episode"))
    begin = std::begin(kEpisode), end = std::end(kEpisode);
  else if (type == QLatin1String("Movie"))
    begin = std::begin(kMovie), end = std::end(kMovie);

  const QVariantMap imageTags = item.value(QStringLiteral("ImageTags")).toMap();
  for (const Candidate* candidate = begin; candidate != end; ++candidate)
  {
    const QString id = pathSegment(text(item, candidate->idKey));
    const QString tag = text(candidate->fromImageTags ? imageTags : item, candidate->tagKey);
    if (id.isEmpty() || tag.isEmpty())
      continue;

    QUrl url = baseUrl;
    url.setPath(QString::fromLatin1(candidate->path).arg(id), QUrl::TolerantMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("tag"), QString::fromLatin1(QUrl::toPercentEncoding(tag)));
    query.addQueryItem(QStringLiteral("maxWidth"), QStringLiteral("512"));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
  }
  return QString();
}

void AlbumArtProvider::request(const QVariantMap& item, const QUrl& baseUrl)
{
  const QString address = artworkUrl(item, baseUrl);
  if (address.isEmpty())
  {
    Q_EMIT artworkUnavailable();
    return;
  }
  // The download under way serves it.
  if (m_currentReply && address == m_currentUrl)
    return;

  cancel();
  m_currentUrl = address;

  if (!m_manager)
  {
    // Made at the first download: an access manager made earlier outlives the application object when
    // start-up fails, and the fatal-error dialog's application object then cannot start.
    m_manager = new QNetworkAccessManager(this);
    m_manager->setCache(m_cache);
  }
  QNetworkRequest request(QUrl(address, QUrl::TolerantMode));
  request.setRawHeader("User-Agent", SystemComponent::instance()->getUserAgent().toUtf8());
  // The system's own TLS configuration: the certificate bundle and the certificate-errors switch.
  request.setSslConfiguration(SystemComponent::sslConfiguration());
  SystemComponent::followCertificatePolicy(m_manager);
  m_currentReply = m_manager->get(request);
  if (SettingsComponent::instance()->ignoreSSLErrors())
    connect(m_currentReply, &QNetworkReply::sslErrors, m_currentReply, qOverload<>(&QNetworkReply::ignoreSslErrors));
  connect(m_currentReply, &QNetworkReply::finished, this, &AlbumArtProvider::onArtworkDownloaded);
  // The reply's buffer and the cache's file grow no further than the limit.
  ReplyBodyLimit::attach(m_currentReply, bodyLimit());
}

void AlbumArtProvider::cancel()
{
  if (!m_currentReply)
    return;
  QNetworkReply* reply = m_currentReply;
  // Finishes the reply at once, which reports it as unavailable.
  reply->abort();
  reply->deleteLater();
  m_currentReply = nullptr;
  m_currentUrl.clear();
}

void AlbumArtProvider::onArtworkDownloaded()
{
  auto* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply)
    return;
  if (reply == m_currentReply)
    m_currentReply = nullptr;
  reply->deleteLater();

  const bool fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
  ReplyBodyLimit* limit = ReplyBodyLimit::of(reply);
  if (limit->exceeded())
  {
    qWarning() << "AlbumArtProvider: Artwork longer than" << limit->maxBytes()
               << "bytes, not read:" << reply->url().toString(QUrl::RemoveUserInfo);
    Q_EMIT artworkUnavailable();
    return;
  }
  if (reply->error() != QNetworkReply::NoError)
  {
    if (reply->error() != QNetworkReply::OperationCanceledError)
      qDebug() << "AlbumArtProvider: Download failed:" << reply->errorString();
    Q_EMIT artworkUnavailable();
    return;
  }

  const QByteArray body = limit->body();
  if (body.isEmpty())
  {
    qDebug() << "AlbumArtProvider: Download returned empty data";
    Q_EMIT artworkUnavailable();
    return;
  }

  const QString mimeType = mimeDatabase().mimeTypeForData(body).name();
  // The address without any credentials the server address may carry.
  qDebug() << "AlbumArtProvider:" << (fromCache ? "cache hit" : "cache miss") << "-"
           << reply->url().toString(QUrl::RemoveUserInfo) << "-" << body.size() << "bytes";
  if (mimeType.startsWith(QLatin1String("image/")))
    Q_EMIT artworkReady(body, mimeType);
  else
  {
    qDebug() << "AlbumArtProvider: Not an image type:" << mimeType;
    Q_EMIT artworkUnavailable();
  }
}
