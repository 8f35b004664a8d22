/*
 * Answers GET and HEAD requests from a QTcpServer that lives on a worker thread, while the test's
 * thread builds URLs, sets cuts and reads request counts. Each connection collects its request
 * head, gets one answer and is closed. The maps for cuts, served bytes and request counts are
 * shared between the two threads under one mutex; the partial request heads are touched by the
 * server's thread alone.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

// Serves the files of one folder over HTTP/1.1 on 127.0.0.1, on a thread of its own, with byte ranges,
// the way a media server streams media to libmpv. Its own thread matters: the player's calls into
// libmpv block the test's thread while libmpv may be reading from this server.
// cutAfter(name, bytes) makes the server drop that file's connections after so many bytes and refuse
// it from then on, as a server that goes away mid-film.
class MediaHttpServer
{
public:
  explicit MediaHttpServer(const QString& dir) : m_dir(dir)
  {
    m_thread.start();
    m_server = new QTcpServer;
    m_server->moveToThread(&m_thread);
    // Listening has to start on the server's own thread. The blocking call returns only after
    // that, so m_port is already set when the constructor ends; it stays 0 if listening failed,
    // which is what isListening() tests.
    QMetaObject::invokeMethod(
      m_server,
      [this]() {
        QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this]() {
          while (QTcpSocket* socket = m_server->nextPendingConnection())
            serve(socket);
        });
        m_server->listen(QHostAddress::LocalHost, 0);
        m_port = m_server->serverPort();
      },
      Qt::BlockingQueuedConnection);
  }

  ~MediaHttpServer()
  {
    // The server and its child sockets must be deleted on the thread they live on, and while its
    // event loop still runs, hence before quit(). The blocking call would deadlock if the object
    // were destroyed from that same thread.
    QMetaObject::invokeMethod(
      m_server, [this]() { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
  }

  bool isListening() const { return m_port != 0; }
  QString url(const QString& name) const
  {
    // Slashes stay as they are so that names in subfolders work: "a/my film.mkv" becomes
    // "a/my%20film.mkv".
    return QStringLiteral("http://127.0.0.1:%1/%2")
      .arg(m_port)
      .arg(QString::fromUtf8(QUrl::toPercentEncoding(name, "/=")));
  }

  // The limit applies to the sum over all requests for the file, not to each one. Only bytes sent
  // after the cut was set count towards it.
  void cutAfter(const QString& name, qint64 bytes)
  {
    QMutexLocker locker(&m_mutex);
    m_cuts.insert(name, bytes);
  }

  int requestsFor(const QString& name) const
  {
    QMutexLocker locker(&m_mutex);
    return m_requests.value(name);
  }

private:
  void serve(QTcpSocket* socket)
  {
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
      // A request head may arrive in several pieces, so they are kept per socket until the blank
      // line. The reference is invalid once the entry is removed, which is why the head is copied
      // out first.
      QByteArray& buffer = m_pending[socket];
      buffer += socket->readAll();
      const int end = buffer.indexOf("\r\n\r\n");
      if (end < 0)
        return;
      const QByteArray head = buffer.left(end);
      m_pending.remove(socket);
      answer(socket, head);
    });
  }

  void answer(QTcpSocket* socket, const QByteArray& head)
  {
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    // The query is split off before decoding, so an encoded question mark stays part of the name:
    // "/my%20film.mkv?x=1" gives "my film.mkv".
    const QString name = QUrl::fromPercentEncoding(request.value(1).mid(1).split('?').value(0));
    const bool headOnly = request.value(0) == "HEAD";

    qint64 cut = -1;
    {
      QMutexLocker locker(&m_mutex);
      // Counted before any check, so refused, missing and HEAD requests are included in
      // requestsFor().
      ++m_requests[name];
      cut = m_cuts.value(name, -1);
      if (cut >= 0 && m_served.value(name) >= cut)
      {
        // Gone: every later attempt finds nobody answering.
        socket->abort();
        return;
      }
    }

    QFile file(QDir(m_dir).filePath(name));
    if (name.contains(QLatin1String("..")) || !file.open(QIODevice::ReadOnly))
    {
      socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket->disconnectFromHost();
      return;
    }

    const qint64 size = file.size();
    qint64 first = 0;
    qint64 last = size - 1;
    bool ranged = false;
    static const QRegularExpression rangeHeader(QStringLiteral("^range:\\s*bytes=(\\d*)-(\\d*)"),
                                                QRegularExpression::CaseInsensitiveOption);
    for (const QByteArray& line : lines)
    {
      const auto match = rangeHeader.match(QString::fromLatin1(line.trimmed()));
      if (!match.hasMatch())
        continue;
      ranged = true;
      if (!match.captured(1).isEmpty())
        first = match.captured(1).toLongLong();
      // Clamped to the end of the file: with 1000 bytes, "bytes=200-5000" yields 200 to 999, a
      // length of 800 as both ends are inclusive.
      if (!match.captured(2).isEmpty())
        last = qMin(last, match.captured(2).toLongLong());
    }
    if (first > last || first >= size)
    {
      socket->write(QStringLiteral("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%1\r\n"
                                   "Content-Length: 0\r\nConnection: close\r\n\r\n")
                      .arg(size)
                      .toLatin1());
      socket->disconnectFromHost();
      return;
    }

    QString status = QStringLiteral("HTTP/1.1 200 OK\r\n");
    if (ranged)
      status = QStringLiteral("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes %1-%2/%3\r\n")
                 .arg(first)
                 .arg(last)
                 .arg(size);
    socket->write((status + QStringLiteral("Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n"
                                           "Content-Length: %1\r\nConnection: close\r\n\r\n")
                              .arg(last - first + 1))
                    .toLatin1());
    if (headOnly)
    {
      socket->disconnectFromHost();
      return;
    }

    file.seek(first);
    QByteArray body = file.read(last - first + 1);
    if (cut >= 0)
    {
      QMutexLocker locker(&m_mutex);
      // With a cut at 1000 and 600 bytes served, a body of 800 is shortened to 400, though the
      // header has already announced 800. The count is then set to the cut, so the check at the
      // top refuses later requests.
      const qint64 allowed = qMax<qint64>(0, cut - m_served.value(name));
      if (body.size() > allowed)
      {
        body.truncate(int(allowed));
        m_served[name] = cut;
        socket->write(body);
        // abort() discards whatever is still buffered, so the allowed bytes are pushed out first;
        // the wait gives up when a second passes without progress.
        while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(1000))
        {
        }
        // The connection ends mid-body, the way a server that went away leaves it.
        socket->abort();
        return;
      }
      m_served[name] += body.size();
    }
    socket->write(body);
    // Unlike abort(), this sends the buffered data before it closes.
    socket->disconnectFromHost();
  }

  QString m_dir;
  QThread m_thread;
  QTcpServer* m_server = nullptr;
  quint16 m_port = 0;
  QHash<QTcpSocket*, QByteArray> m_pending;
  mutable QMutex m_mutex;
  QHash<QString, qint64> m_cuts;
  QHash<QString, qint64> m_served;
  QHash<QString, int> m_requests;
};
