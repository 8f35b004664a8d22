#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;

// Fetches the artwork of each queued item, at most 512 pixels wide, through a size-limited disk cache in
// the active profile's cache folder.
class AlbumArtProvider : public QObject
{
  Q_OBJECT

public:
  static constexpr qint64 defaultCacheSize = 10485760;
  // The most of one image the provider reads: an image asked for at most 512 pixels wide takes far less,
  // and a server's answer is read no further, whatever it announces or keeps sending.
  static constexpr qint64 maxArtworkBytes = 4 * 1024 * 1024;

  explicit AlbumArtProvider(QObject* parent = nullptr);
  ~AlbumArtProvider() override;

  void request(const QVariantMap& item, const QUrl& baseUrl);
  void cancel();

  static QString artworkUrl(const QVariantMap& item, const QUrl& baseUrl);
  // An item id from the page as one path segment of a server address: it may not reach another path on
  // the server. Empty for an id that cannot be one.
  static QString pathSegment(const QString& id);
  // The stored setting as the cache's maximum size: 0, negative or no number at all means the default.
  static qint64 cacheSizeFor(const QVariant& setting);
  // What one download may read: the cap, and never more than the cache may hold.
  qint64 bodyLimit() const;

  QNetworkDiskCache* cache() const { return m_cache; }

Q_SIGNALS:
  void artworkReady(const QByteArray& imageData, const QString& mimeType);
  void artworkUnavailable();

private Q_SLOTS:
  void onArtworkDownloaded();

private:
  QNetworkAccessManager* m_manager = nullptr;
  QNetworkDiskCache* m_cache;
  QNetworkReply* m_currentReply = nullptr;
  QString m_currentUrl;
};
