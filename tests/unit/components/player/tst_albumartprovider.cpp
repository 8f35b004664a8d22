// Album art: the address chosen from an item's record, the cache size rule, and downloads from a real local
// HTTP server through the disk cache in the profile's cache folder.

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QNetworkDiskCache>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "PlayerTestSupport.h"
#include "components/player/AlbumArtProvider.h"
#include "support/HttpTestServer.h"
#include "components/system/SystemComponent.h"

namespace
{
QByteArray pngBytes()
{
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::green);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// "/Items/<id>/Images/..." answers by id: a picture, or what the id names.
HttpTestServer::Response serveImages(const HttpTestServer::Request& request)
{
  HttpTestServer::Response response;
  const QString id = request.url.path().section(QLatin1Char('/'), 2, 2);
  response.headers << qMakePair(QByteArray("Cache-Control"), QByteArray("public, max-age=3600"));
  if (id == QLatin1String("missing"))
    response.status = 404;
  else if (id == QLatin1String("text"))
    response.body = "<html>not a picture</html>";
  else if (id != QLatin1String("empty"))
    response.body = pngBytes();
  response.contentType = "image/png"; // ignored: the bytes decide
  response.hold = id.startsWith(QLatin1String("held"));
  return response;
}

// A picture of exactly that many bytes: PNG data with filler after its end.
QByteArray pngOfSize(qint64 size)
{
  QByteArray bytes = pngBytes();
  bytes.append(QByteArray(size - bytes.size(), '\0'));
  return bytes;
}

qint64 bytesIn(const QString& folder)
{
  qint64 total = 0;
  for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    total += QFileInfo(it.next()).size();
  return total;
}

QVariantMap record(const QVariantMap& fields)
{
  return fields;
}

QStringList cacheFiles(const QString& folder)
{
  QStringList files;
  for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    files << it.next();
  return files;
}
}

class TestAlbumArtProvider : public QObject
{
  Q_OBJECT

private:
  QTemporaryDir m_data;

  QString cacheFolder() const
  {
    return ProfileManager::instance()->activeProfile().cachePath(QStringLiteral("albumart"));
  }

private Q_SLOTS:
  void initTestCase() { QVERIFY(activateTestProfile(m_data)); }

  void init()
  {
    QDir(cacheFolder()).removeRecursively();
    QFile::remove(cacheFolder());
    SettingsComponent::instance()->setValue(QStringLiteral("albumart"), QStringLiteral("cacheSize"), 10485760);
  }

  void artworkUrl_data()
  {
    QTest::addColumn<QVariantMap>("item");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");
    const QString base = QStringLiteral("https://user:secret@media.example:8920");
    const QString root = base + QStringLiteral("/Items/");
    const QVariantMap episode{{"Type", "Episode"},
                              {"Id", "ep"},
                              {"ImageTags", QVariantMap{{"Primary", "tE"}}},
                              {"SeriesId", "se"},
                              {"SeriesPrimaryImageTag", "tS"},
                              {"SeasonId", "sn"},
                              {"SeasonPrimaryImageTag", "tN"}};

    QTest::newRow("episode: the series image") << episode << base << root + "se/Images/Primary?tag=tS&maxWidth=512";
    QVariantMap noSeriesTag = episode;
    noSeriesTag["SeriesPrimaryImageTag"] = "";
    QTest::newRow("episode without a series tag: the season image")
      << noSeriesTag << base << root + "sn/Images/Primary?tag=tN&maxWidth=512";
    QVariantMap ownOnly = noSeriesTag;
    ownOnly.remove("SeasonId");
    QTest::newRow("episode without series and season: its own image")
      << ownOnly << base << root + "ep/Images/Primary?tag=tE&maxWidth=512";
    QTest::newRow("movie: its primary image")
      << record({{"Type", "Movie"}, {"Id", "mv"}, {"ImageTags", QVariantMap{{"Primary", "p"}, {"Backdrop", "b"}}}})
      << base << root + "mv/Images/Primary?tag=p&maxWidth=512";
    QTest::newRow("movie with only a backdrop")
      << record({{"Type", "Movie"}, {"Id", "mv"}, {"ImageTags", QVariantMap{{"Backdrop", "b"}}}}) << base
      << root + "mv/Images/Backdrop/0?tag=b&maxWidth=512";
    QTest::newRow("audio: the album image") << record({{"MediaType", "Audio"},
                                                       {"Type", "Audio"},
                                                       {"Id", "tr"},
                                                       {"AlbumId", "al"},
                                                       {"AlbumPrimaryImageTag", "tA"},
                                                       {"ImageTags", QVariantMap{{"Primary", "own"}}}})
                                            << base << root + "al/Images/Primary?tag=tA&maxWidth=512";
    QTest::newRow("audio by media type without an album: its own image")
      << record(
           {{"MediaType", "Audio"}, {"Id", "tr"}, {"AlbumId", "al"}, {"ImageTags", QVariantMap{{"Primary", "own"}}}})
      << base << root + "tr/Images/Primary?tag=own&maxWidth=512";
    QTest::newRow("audio without any image")
      << record({{"MediaType", "Audio"}, {"Id", "tr"}, {"AlbumId", "al"}, {"ImageTags", QVariantMap{}}}) << base
      << QString();
    QTest::newRow("audio does not take a backdrop")
      << record({{"Type", "Audio"}, {"Id", "tr"}, {"ImageTags", QVariantMap{{"Backdrop", "b"}}}}) << base << QString();
    QTest::newRow("another kind of item: its primary image")
      << record({{"Type", "MusicVideo"}, {"Id", "mu"}, {"ImageTags", QVariantMap{{"Primary", "p"}}}}) << base
      << root + "mu/Images/Primary?tag=p&maxWidth=512";
    QTest::newRow("nothing usable") << record({{"Type", "Movie"}}) << base << QString();
    QTest::newRow("no base address") << episode << QString() << QString();
    QTest::newRow("image tags of the wrong type")
      << record({{"Type", "Movie"}, {"Id", "mv"}, {"ImageTags", QVariantList{"p"}}}) << base << QString();
    QTest::newRow("a list as id") << record({{"Type", "Movie"},
                                             {"Id", QVariantList{"mv"}},
                                             {"ImageTags", QVariantMap{{"Primary", "p"}}}})
                                  << base << QString();
    QTest::newRow("an id cannot reach another path")
      << record({{"Type", "Movie"}, {"Id", "../../System/Info"}, {"ImageTags", QVariantMap{{"Primary", "p"}}}}) << base
      << root + "..%2F..%2FSystem%2FInfo/Images/Primary?tag=p&maxWidth=512";
    QTest::newRow("a dot-segment id is no id")
      << record({{"Type", "Movie"}, {"Id", ".."}, {"ImageTags", QVariantMap{{"Primary", "p"}}}}) << base << QString();
    QTest::newRow("a tag cannot add query items")
      << record({{"Type", "Movie"}, {"Id", "mv"}, {"ImageTags", QVariantMap{{"Primary", "p&maxWidth=9999#x"}}}}) << base
      << root + "mv/Images/Primary?tag=p%26maxWidth%3D9999%23x&maxWidth=512";
  }

  void artworkUrl()
  {
    QFETCH(QVariantMap, item);
    QFETCH(QString, base);
    QFETCH(QString, expected);
    // The player hands over the media address without its path and query.
    const QUrl baseUrl = QUrl(base).adjusted(QUrl::RemovePath | QUrl::RemoveQuery);
    QCOMPARE(AlbumArtProvider::artworkUrl(item, baseUrl), expected);
  }

  void cacheSizeRule_data()
  {
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("zero") << QVariant(0) << qint64(10485760);
    QTest::newRow("negative") << QVariant(-5) << qint64(10485760);
    QTest::newRow("not a number") << QVariant("big") << qint64(10485760);
    QTest::newRow("one byte") << QVariant(1) << qint64(1);
    QTest::newRow("beyond 32 bits") << QVariant(qint64(6000000000)) << qint64(6000000000);
  }

  void cacheSizeRule()
  {
    QFETCH(QVariant, setting);
    QFETCH(qint64, bytes);
    QCOMPARE(AlbumArtProvider::cacheSizeFor(setting), bytes);
    // Read once, when the provider is made.
    SettingsComponent::instance()->setValue(QStringLiteral("albumart"), QStringLiteral("cacheSize"), setting);
    AlbumArtProvider provider;
    QCOMPARE(provider.cache()->maximumCacheSize(), bytes);
    QCOMPARE(provider.cache()->cacheDirectory(), cacheFolder() + QLatin1Char('/'));
  }

  void downloadLandsInTheCacheAndIsAnsweredFromIt()
  {
    HttpTestServer server(serveImages);
    QVERIFY(server.isListening());
    LogCapture log(LogCapture::PassOn::All);
    AlbumArtProvider provider;
    QSignalSpy ready(&provider, &AlbumArtProvider::artworkReady);
    QSignalSpy unavailable(&provider, &AlbumArtProvider::artworkUnavailable);
    const QVariantMap item{{"Type", "Movie"}, {"Id", "mv"}, {"ImageTags", QVariantMap{{"Primary", "p1"}}}};

    provider.request(item, server.baseUrl());
    QTRY_COMPARE(ready.size(), 1);
    QCOMPARE(ready.at(0).at(0).toByteArray(), pngBytes());
    QCOMPARE(ready.at(0).at(1).toString(), QStringLiteral("image/png"));
    QCOMPARE(log.count(QStringLiteral("AlbumArtProvider: cache miss")), 1);
    QVERIFY(!cacheFiles(cacheFolder()).isEmpty());
    const HttpTestServer::Request sent = server.requests().value(0);
    QCOMPARE(sent.url.query(), QStringLiteral("tag=p1&maxWidth=512"));
    QVERIFY(sent.head.contains("User-Agent: " + SystemComponent::instance()->getUserAgent().toUtf8()));

    provider.request(item, server.baseUrl());
    QTRY_COMPARE(ready.size(), 2);
    QCOMPARE(log.count(QStringLiteral("AlbumArtProvider: cache hit")), 1);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(unavailable.size(), 0);
  }

  void failuresEndUnavailable_data()
  {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("404") << QStringLiteral("missing") << QStringLiteral("AlbumArtProvider: Download failed:");
    QTest::newRow("not an image") << QStringLiteral("text")
                                  << QStringLiteral("AlbumArtProvider: Not an image type: \"text/html\"");
    QTest::newRow("empty body") << QStringLiteral("empty")
                                << QStringLiteral("AlbumArtProvider: Download returned empty data");
  }

  void failuresEndUnavailable()
  {
    QFETCH(QString, id);
    QFETCH(QString, logLine);
    HttpTestServer server(serveImages);
    LogCapture log(LogCapture::PassOn::All);
    AlbumArtProvider provider;
    QSignalSpy ready(&provider, &AlbumArtProvider::artworkReady);
    QSignalSpy unavailable(&provider, &AlbumArtProvider::artworkUnavailable);
    provider.request({{"Id", id}, {"ImageTags", QVariantMap{{"Primary", "t"}}}}, server.baseUrl());
    QTRY_COMPARE(unavailable.size(), 1);
    QCOMPARE(ready.size(), 0);
    QCOMPARE(log.count(logLine), 1);
  }

  void noUsableRecordAsksNothing()
  {
    HttpTestServer server(serveImages);
    AlbumArtProvider provider;
    QSignalSpy unavailable(&provider, &AlbumArtProvider::artworkUnavailable);
    provider.request({{"MediaType", "Audio"}, {"Id", "tr"}, {"AlbumId", "al"}}, server.baseUrl());
    QCOMPARE(unavailable.size(), 1);
    QTest::qWait(100);
    QCOMPARE(server.requests().size(), 0);
  }

  void oneDownloadPerImageInFlight()
  {
    HttpTestServer server(serveImages);
    AlbumArtProvider provider;
    QSignalSpy ready(&provider, &AlbumArtProvider::artworkReady);
    QSignalSpy unavailable(&provider, &AlbumArtProvider::artworkUnavailable);
    const QVariantMap item{{"Id", "held-1"}, {"ImageTags", QVariantMap{{"Primary", "t"}}}};
    provider.request(item, server.baseUrl());
    QTRY_COMPARE(server.requests().size(), 1);
    provider.request(item, server.baseUrl());
    QTest::qWait(200);
    server.release();
    QTRY_COMPARE(ready.size(), 1);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(unavailable.size(), 0);
  }

  void anotherImageReplacesTheOneInFlight()
  {
    HttpTestServer server(serveImages);
    LogCapture log(LogCapture::PassOn::All);
    AlbumArtProvider provider;
    QSignalSpy ready(&provider, &AlbumArtProvider::artworkReady);
    QSignalSpy unavailable(&provider, &AlbumArtProvider::artworkUnavailable);
    provider.request({{"Id", "held-1"}, {"ImageTags", QVariantMap{{"Primary", "t"}}}}, server.baseUrl());
    QTRY_COMPARE(server.requests().size(), 1);
    provider.request({{"Id", "other"}, {"ImageTags", QVariantMap{{"Primary", "t"}}}}, server.baseUrl());
    // The aborted one reports at once, without a failure line.
    QCOMPARE(unavailable.size(), 1);
    QTRY_COMPARE(ready.size(), 1);
    QCOMPARE(log.count(QStringLiteral("Download failed")), 0);
    QCOMPARE(server.requestCount(QStringLiteral("/Items/other/Images/Primary")), 1);
  }

  void destroyedWhileDownloading()
  {
    HttpTestServer server(serveImages);
    auto provider = std::make_unique<AlbumArtProvider>();
    QSignalSpy unavailable(provider.get(), &AlbumArtProvider::artworkUnavailable);
    provider->request({{"Id", "held-2"}, {"ImageTags", QVariantMap{{"Primary", "t"}}}}, server.baseUrl());
    QTRY_COMPARE(server.requests().size(), 1);
    provider.reset();
    QCOMPARE(unavailable.size(), 1);
    server.release();
    QTest::qWait(100);
  }

  void hangingServerIsLeftForTheNextItem()
  {
    HttpTestServer server(serveImages);
    AlbumArtProvider provider;
    QSignalSpy ready(&provider, &AlbumArtProvider::artworkReady);
    QSignalSpy unavailable(&provider, &AlbumArtProvider::artworkUnavailable);
    provider.request({{"Id", "held-3"}, {"ImageTags", QVariantMap{{"Primary", "t"}}}}, server.baseUrl());
    QTRY_COMPARE(server.requests().size(), 1);
    // Nothing waits on the answer; the next queued item takes over.
    provider.request({{"Type", "Movie"}}, server.baseUrl());
    QCOMPARE(unavailable.size(), 1);
    provider.request({{"Id", "after"}, {"ImageTags", QVariantMap{{"Primary", "t"}}}}, server.baseUrl());
    QCOMPARE(unavailable.size(), 2);
    QTRY_COMPARE(ready.size(), 1);
  }

  // "/Items/<id>/...": an endless answer, one announcing more than the limit (and holding the rest back),
  // or a picture of the size the id names ("size-<bytes>").
  static HttpTestServer::Response serveLongBodies(const HttpTestServer::Request& request)
  {
    HttpTestServer::Response response;
    const QString id = request.url.path().section(QLatin1Char('/'), 2, 2);
    response.contentType = "image/png";
    response.headers << qMakePair(QByteArray("Cache-Control"), QByteArray("public, max-age=3600"));
    if (id == QLatin1String("endless"))
    {
      response.body = pngOfSize(64 * 1024);
      response.endless = true;
    }
    else if (id == QLatin1String("announced"))
    {
      response.body = pngBytes();
      response.announcedLength = 100 * 1024 * 1024;
    }
    else
      response.body = pngOfSize(id.section(QLatin1Char('-'), 1).toLongLong());
    return response;
  }

  void bodiesBeyondTheLimitAreNotRead_data()
  {
    QTest::addColumn<QString>("id");
    QTest::addColumn<qint64>("cacheSize");
    QTest::addColumn<bool>("read");
    const qint64 cap = AlbumArtProvider::maxArtworkBytes;
    QTest::newRow("endless") << QStringLiteral("endless") << qint64(10485760) << false;
    QTest::newRow("announced longer, the rest held back") << QStringLiteral("announced") << qint64(10485760) << false;
    QTest::newRow("one byte over the cap") << QStringLiteral("size-%1").arg(cap + 1) << qint64(10485760) << false;
    QTest::newRow("at the cap") << QStringLiteral("size-%1").arg(cap) << qint64(10485760) << true;
    QTest::newRow("within the cap, over a smaller cache")
      << QStringLiteral("size-%1").arg(cap / 2) << qint64(cap / 4) << false;
  }

  void bodiesBeyondTheLimitAreNotRead()
  {
    QFETCH(QString, id);
    QFETCH(qint64, cacheSize);
    QFETCH(bool, read);
    SettingsComponent::instance()->setValue(QStringLiteral("albumart"), QStringLiteral("cacheSize"), cacheSize);
    HttpTestServer server(serveLongBodies);
    LogCapture log(LogCapture::PassOn::All);
    AlbumArtProvider provider;
    QCOMPARE(provider.bodyLimit(), std::min(AlbumArtProvider::maxArtworkBytes, cacheSize));
    QSignalSpy ready(&provider, &AlbumArtProvider::artworkReady);
    QSignalSpy unavailable(&provider, &AlbumArtProvider::artworkUnavailable);
    provider.request({{"Id", id}, {"ImageTags", QVariantMap{{"Primary", "t"}}}}, server.baseUrl());
    QTRY_COMPARE(ready.size() + unavailable.size(), 1);
    QCOMPARE(ready.size(), read ? 1 : 0);
    QCOMPARE(log.count(QStringLiteral("AlbumArtProvider: Artwork longer than")), read ? 0 : 1);
    if (read)
      QCOMPARE(ready.at(0).at(0).toByteArray().size(), provider.bodyLimit());
    else
      // Nothing of it is kept, not even in the cache's folder for downloads under way.
      QCOMPARE(cacheFiles(cacheFolder()), QStringList());
    QCOMPARE(server.requests().size(), 1);
    // A reply given up at the limit ends its transfer: the rest is not read in the background.
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 10000);
    QVERIFY2(server.endlessBytesSent() < 6 * provider.bodyLimit(), QByteArray::number(server.endlessBytesSent()));
  }

  void cacheStaysWithinItsLimit()
  {
    const qint64 limit = 6 * 1024 * 1024;
    SettingsComponent::instance()->setValue(QStringLiteral("albumart"), QStringLiteral("cacheSize"), limit);
    HttpTestServer server(serveLongBodies);
    AlbumArtProvider provider;
    QSignalSpy ready(&provider, &AlbumArtProvider::artworkReady);
    // Three pictures of half the limit each: the oldest make way.
    for (int n = 1; n <= 3; ++n)
    {
      provider.request({{"Id", QStringLiteral("size-%1").arg(limit / 2)}, {"ImageTags", QVariantMap{{"Primary", n}}}},
                       server.baseUrl());
      QTRY_COMPARE(ready.size(), n);
      QVERIFY2(bytesIn(cacheFolder()) <= limit, QByteArray::number(bytesIn(cacheFolder())));
    }
    QVERIFY(bytesIn(cacheFolder()) > 0);
  }

  void cacheFolderThatCannotBeWritten()
  {
    // A file where the folder belongs.
    QVERIFY(QDir().mkpath(QFileInfo(cacheFolder()).path()));
    QFile blocker(cacheFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    HttpTestServer server(serveImages);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^AlbumArtProvider: Cache folder cannot be written, artwork is not kept:"));
    AlbumArtProvider provider;
    QSignalSpy ready(&provider, &AlbumArtProvider::artworkReady);
    provider.request({{"Id", "mv"}, {"ImageTags", QVariantMap{{"Primary", "t"}}}}, server.baseUrl());
    QTRY_COMPARE(ready.size(), 1);
    QFile::remove(cacheFolder());
  }
};

QTEST_MAIN(TestAlbumArtProvider)
#include "tst_albumartprovider.moc"
