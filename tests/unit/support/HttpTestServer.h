#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <functional>

// A small HTTP/1.1 server on 127.0.0.1 for tests: every request is recorded, the handler answers it, and
// answers can be held back until release(). Each answer closes its connection.
class HttpTestServer : public QObject
{
public:
  struct Response
  {
    int status = 200;
    QByteArray contentType = "application/octet-stream";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool hold = false; // answered only at release()
    int delayMs = 0;   // answered this much later
    // The Content-Length sent instead of the body's own; the body follows and the connection stays open,
    // as a server that announces more than it sends.
    qint64 announcedLength = -1;
    // Without a length, the body again and again until the client goes.
    bool endless = false;
  };
  struct Request
  {
    QByteArray method;
    QUrl url; // path and query as sent
    QByteArray head;
  };
  using Handler = std::function<Response(const Request&)>;

  explicit HttpTestServer(Handler handler) : m_handler(std::move(handler))
  {
    connect(&m_server, &QTcpServer::newConnection, this, [this]() {
      while (QTcpSocket* socket = m_server.nextPendingConnection())
      {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A socket that leaves halfway through its request must not hand the rest to the next one.
        connect(socket, &QObject::destroyed, this, [this, socket]() { m_buffers.remove(socket); });
      }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
  }
  // The connections still open belong to the server member, which outlives the buffers they clean up
  // when destroyed: they go first.
  ~HttpTestServer() override { qDeleteAll(m_server.findChildren<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly)); }

  bool isListening() const { return m_server.isListening(); }
  QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
  QList<Request> requests() const { return m_requests; }
  // The connections a client still holds open.
  int openConnections() const
  {
    int open = 0;
    for (const QTcpSocket* socket : m_server.findChildren<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly))
      open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return open;
  }
  // How much of endless bodies has been handed to the sockets so far.
  qint64 endlessBytesSent() const { return m_endlessBytesSent; }
  int requestCount(const QString& path) const
  {
    int n = 0;
    for (const Request& r : m_requests)
      n += r.url.path() == path ? 1 : 0;
    return n;
  }

  // Answers every held request.
  void release()
  {
    const auto held = m_held;
    m_held.clear();
    // The QPointer is null when the client has left and its socket was deleted; such a request
    // gets no answer.
    for (const auto& [socket, response] : held)
    {
      if (socket)
        answer(socket, response);
    }
  }

private:
  void onData(QTcpSocket* socket)
  {
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
      return;
    Request request;
    request.head = buffer.left(end);
    const QList<QByteArray> first = request.head.left(request.head.indexOf("\r\n")).split(' ');
    request.method = first.value(0);
    request.url = QUrl::fromEncoded(first.value(1));
    m_buffers.remove(socket);
    m_requests << request;
    Response response = m_handler(request);
    if (response.hold)
      m_held << qMakePair(QPointer<QTcpSocket>(socket), response);
    else if (response.delayMs > 0)
      QTimer::singleShot(response.delayMs, socket, [this, socket, response]() { answer(socket, response); });
    else
      answer(socket, response);
  }

  void answer(QTcpSocket* socket, const Response& response)
  {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\nContent-Type: " + response.contentType +
                     "\r\nConnection: close\r\n";
    if (!response.endless)
    {
      const qint64 length = response.announcedLength >= 0 ? response.announcedLength : response.body.size();
      out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    for (const auto& [name, value] : response.headers)
      out += name + ": " + value + "\r\n";
    socket->write(out + "\r\n" + response.body);
    if (response.endless && !response.body.isEmpty())
    {
      // Topped up as it drains, so the client's reading sets the pace.
      const QByteArray body = response.body;
      m_endlessBytesSent += body.size();
      connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, body]() {
        while (socket->bytesToWrite() < 4 * body.size() && socket->state() == QAbstractSocket::ConnectedState)
        {
          socket->write(body);
          m_endlessBytesSent += body.size();
        }
      });
    }
    else if (response.announcedLength < 0)
      socket->disconnectFromHost();
  }

  QTcpServer m_server;
  Handler m_handler;
  QList<Request> m_requests;
  QHash<QTcpSocket*, QByteArray> m_buffers;
  QList<QPair<QPointer<QTcpSocket>, Response>> m_held;
  qint64 m_endlessBytesSent = 0;
};
