/*
 * Starts the server script under node, learns its addresses from what it prints, and later queries
 * its request log over HTTP. The constructor blocks until the addresses have appeared, the process
 * has ended or the time is up; in the last two cases the URL stays empty, so isValid() has to be
 * checked before anything else is used. The log is fetched afresh on each query, and nothing of it
 * is cached here.
 */
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

// The demo media server (testing/demo-server) as a child process on free ports, for tests that need a
// real HTTP(S) peer with its fault prefixes and request log. It ends with the object.
class DemoServer
{
public:
  explicit DemoServer(bool https = false)
  {
    QStringList arguments{QStringLiteral(ZEPHYRION_SOURCE_DIR "/testing/demo-server"), QStringLiteral("--port"),
                          QStringLiteral("0"), QStringLiteral("--no-prepare")};
    if (https)
      arguments << QStringLiteral("--https");
    // Keeps standard error out of the text that is searched for the addresses.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral("node"), arguments);
    if (!m_process.waitForStarted(10000))
      return;

    // The server prints its addresses once it listens.
    static const QRegularExpression httpLine(QStringLiteral("listening on (http://\\S+)"));
    static const QRegularExpression httpsLine(QStringLiteral("HTTPS on (https://\\S+) \\(CA certificate (.+)\\)"));
    QElapsedTimer timer;
    timer.start();
    QString output;
    while (timer.elapsed() < 20000 && m_process.state() == QProcess::Running)
    {
      m_process.waitForReadyRead(200);
      // Output is accumulated because a line may arrive split over several reads.
      output += QString::fromUtf8(m_process.readAllStandardOutput());
      const auto http = httpLine.match(output);
      const auto tls = httpsLine.match(output);
      // With https the plain address alone is not enough: the loop goes on until the line with the
      // HTTPS address and the certificate path has come too.
      if (http.hasMatch() && (!https || tls.hasMatch()))
      {
        m_url = http.captured(1);
        if (https)
        {
          m_httpsUrl = tls.captured(1);
          m_caFile = tls.captured(2);
        }
        return;
      }
    }
  }

  ~DemoServer()
  {
    if (m_process.state() != QProcess::NotRunning)
    {
      m_process.terminate();
      // A server that ignores the polite request for five seconds is killed, so the destructor
      // cannot hang on it.
      if (!m_process.waitForFinished(5000))
      {
        m_process.kill();
        m_process.waitForFinished(2000);
      }
    }
  }

  bool isValid() const { return !m_url.isEmpty(); }
  QString url() const { return m_url; }
  QString httpsUrl() const { return m_httpsUrl; }
  QString caFile() const { return m_caFile; }

  // The server's request log: one object per request (method, path, scheme, headers, ...).
  QJsonArray requests() const { return QJsonDocument::fromJson(call("GET")).array(); }
  void clearRequests() const { call("DELETE"); }

  QJsonArray requestsTo(const QString& path) const
  {
    QJsonArray matching;
    for (const QJsonValue& request : requests())
      if (request[QLatin1String("path")].toString() == path)
        matching.append(request);
    return matching;
  }

private:
  // Makes an asynchronous request look synchronous: the local loop ends when the reply finishes or
  // after ten seconds, whichever is first. Errors are not reported; an empty body parses to an
  // empty array, so requests() then looks like a log without entries.
  QByteArray call(const QByteArray& verb) const
  {
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.sendCustomRequest(QNetworkRequest(QUrl(m_url + QStringLiteral("/_demo/requests"))),
                                                     verb);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
  }

  mutable QProcess m_process;
  QString m_url;
  QString m_httpsUrl;
  QString m_caFile;
};
