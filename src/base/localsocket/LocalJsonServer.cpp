#include "base/localsocket/LocalJsonServer.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include "base/paths/AppPaths.h"
#include "base/localsocket/PeerCredentials.h"

namespace
{
// How often a server checks that it still listens: Qt closes it without a signal when accepting fails, and a
// cleaner of the runtime folder may remove the socket file, after which nobody can reach the server.
constexpr int kWatchdogIntervalMs = 1000;
}

// Identifies the socket file as it was when listening began; a missing or different file means our name is gone.
LocalJsonServer::SocketFile LocalJsonServer::socketFileAt(const QString& path)
{
  LocalJsonServer::SocketFile file;
#ifndef Q_OS_WIN
  struct stat info;
  if (!path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode))
  {
    file.device = quint64(info.st_dev);
    file.inode = quint64(info.st_ino);
  }
#else
  Q_UNUSED(path);
#endif
  return file;
}

LocalJsonServer::LocalJsonServer(const QString& channelName, QObject* parent)
  : QObject(parent), m_socketName(AppPaths::localSocketName(channelName, &m_nameError)),
    m_server(new QLocalServer(this)), m_watchdog(new QTimer(this)), m_paceTimer(new QTimer(this)),
    m_warningReport(new QTimer(this))
{
  m_clock.start();
  m_paceTimer->setSingleShot(true);
  connect(m_paceTimer, &QTimer::timeout, this, &LocalJsonServer::handOnMessages);
  m_warningReport->setSingleShot(true);
  m_warningReport->setInterval(int(LogLine::windowMs));
  connect(m_warningReport, &QTimer::timeout, this, &LocalJsonServer::reportDroppedWarnings);
  // Only this user's processes may connect: the channels carry input and commands into the running program.
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(m_server, &QLocalServer::newConnection, this, &LocalJsonServer::serverClientConnected);
  m_watchdog->setInterval(kWatchdogIntervalMs);
  connect(m_watchdog, &QTimer::timeout, this, &LocalJsonServer::checkListening);
}

LocalJsonServer::~LocalJsonServer()
{
  m_watchdog->stop();
  m_server->close();
  QLocalServer::removeServer(m_socketName);
}

bool LocalJsonServer::listen()
{
  if (m_socketName.isEmpty())
  {
    // Qt would answer with whatever error number was left over; say what is wrong instead.
    qWarning() << "Failed to listen to local socket:" << m_nameError;
    return false;
  }
  bool listening = m_server->listen(m_socketName);
  if (!listening && m_server->serverError() == QAbstractSocket::AddressInUseError)
  {
    // A crashed instance leaves its socket behind; the guard has already found nobody answering on it.
    QLocalServer::removeServer(m_socketName);
    listening = m_server->listen(m_socketName);
  }

  if (!listening)
  {
    qWarning() << "Failed to listen to local socket:" << m_server->errorString();
    return false;
  }
  qInfo() << "Listening to socket:" << m_socketName;
  m_socketFile = socketFileAt(m_server->fullServerName());
  m_nameTaken = false;
  m_watchdog->start();
  return true;
}

void LocalJsonServer::checkListening()
{
  if (!m_server->isListening())
  {
    qWarning() << "Local socket server stopped, listening again:" << m_socketName << m_server->errorString();
  }
  else
  {
#ifdef Q_OS_WIN
    return; // a pipe has no file that could be taken away
#else
    const SocketFile current = socketFileAt(m_server->fullServerName());
    if (current.exists() && current == m_socketFile)
      return;
    if (current.exists())
    {
      // Another server owns the name now (it found none while ours was gone); taking it back would cut it off.
      if (!m_nameTaken)
        qWarning() << "Local socket name taken by another server, leaving it to that one:" << m_socketName;
      m_nameTaken = true;
      return;
    }
    qWarning() << "Local socket file is gone, listening again:" << m_socketName;
    m_server->close();
#endif
  }
  m_watchdog->stop();
  if (!listen())
    m_watchdog->start(); // try again later; listen has said why it failed
}

QString LocalJsonServer::errorString() const
{
  if (m_socketName.isEmpty())
    return m_nameError;
  return m_server->errorString();
}

QVariantList LocalJsonServer::readMessages(QIODevice* device, bool* tooLong, int maxMessages, QStringList* parseErrors)
{
  QVariantList messages;
  if (tooLong)
    *tooLong = false;
  while ((maxMessages < 0 || messages.size() < maxMessages) && device->canReadLine())
  {
    // Qt reads one byte less than it is allowed: this takes at most the line and its line feed.
    const QByteArray line = device->readLine(maxLineLength + 2);
    if (line.isEmpty())
      continue;
    if (!line.endsWith('\n'))
    {
      if (tooLong)
        *tooLong = true;
      return messages;
    }

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError)
    {
      if (parseErrors)
        parseErrors->append(error.errorString());
      else
        qWarning() << "Failed to parse message from client:" << error.errorString();
      continue;
    }
    messages << document.toVariant();
  }
  // An unfinished line that is already too long will never become a message.
  if (tooLong && !device->canReadLine() && device->bytesAvailable() > maxLineLength)
    *tooLong = true;
  return messages;
}

bool LocalJsonServer::sendMessage(const QVariantMap& message, QIODevice* device)
{
  const QJsonObject object = QJsonObject::fromVariantMap(message);
  if (object.isEmpty())
    return false;

  const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + "\r\n";
  return device->write(line) == line.size();
}

void LocalJsonServer::serverClientConnected()
{
  while (QLocalSocket* socket = m_server->nextPendingConnection())
  {
    if (!PeerCredentials::isSameUser(socket))
    {
      if (admitClientWarning())
        qWarning() << "Refused a client of another user on local socket:" << m_socketName;
      socket->abort();
      socket->deleteLater();
      continue;
    }
    if (m_clients.size() >= maxClients)
    {
      if (admitClientWarning())
        qWarning() << "Too many clients on local socket, dropping the longest idle one:" << m_socketName;
      dropClient(m_clients.first());
    }

    // Bounded, so that a line without an end cannot fill the memory before it is read.
    socket->setReadBufferSize(maxLineLength + 1);
    m_clients << socket;
    connect(socket, &QLocalSocket::readyRead, this, &LocalJsonServer::clientReadyRead);
    // A disconnected client is let go once the messages it sent before leaving are handed on.
    connect(socket, &QLocalSocket::disconnected, this, [this, socket]() {
      if (!socket->canReadLine())
      {
        m_clients.removeOne(socket);
        socket->deleteLater();
      }
    });
    Q_EMIT clientConnected(socket);
  }
}

void LocalJsonServer::dropClient(QLocalSocket* socket)
{
  m_clients.removeOne(socket);
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

void LocalJsonServer::clientReadyRead()
{
  auto* socket = qobject_cast<QLocalSocket*>(sender());
  if (!socket || !m_clients.contains(socket))
    return;
  m_clients.removeOne(socket);
  m_clients << socket;
  handOnMessages();
}

void LocalJsonServer::handOnMessages()
{
  const qint64 now = m_clock.elapsed();
  m_budget = qMin<double>(messageBurst, m_budget + double(now - m_budgetAt) * messagesPerSecond / 1000.0);
  m_budgetAt = now;

  // One message per client in turn, so that a flooding client cannot keep another's keys waiting.
  bool handedOn = true;
  while (handedOn && m_budget >= 1)
  {
    handedOn = false;
    const QList<QLocalSocket*> clients = m_clients;
    for (QLocalSocket* socket : clients)
    {
      if (m_budget < 1)
        break;
      if (!m_clients.contains(socket))
        continue; // let go while an earlier message was handled

      bool tooLong = false;
      QStringList parseErrors;
      const QVariantList messages = readMessages(socket, &tooLong, 1, &parseErrors);
      for (const QString& error : std::as_const(parseErrors))
      {
        if (admitClientWarning())
          qWarning() << "Failed to parse message from client:" << error;
      }
      if (!messages.isEmpty())
      {
        m_budget -= 1;
        handedOn = true;
        // Its turn is over: the next message goes to another client first.
        m_clients.removeOne(socket);
        m_clients << socket;
      }
      if (tooLong)
      {
        if (admitClientWarning())
          qWarning() << "Dropping a client that sent a line longer than" << maxLineLength
                     << "bytes on local socket:" << m_socketName;
        dropClient(socket);
      }
      if (!messages.isEmpty())
        Q_EMIT messageReceived(QVariant(messages.first().toMap()));
    }
  }

  for (QLocalSocket* socket : QList<QLocalSocket*>(m_clients))
  {
    if (!socket->canReadLine() && socket->state() == QLocalSocket::UnconnectedState)
    {
      m_clients.removeOne(socket);
      socket->deleteLater();
    }
  }
  for (QLocalSocket* socket : std::as_const(m_clients))
  {
    if (socket->canReadLine())
    {
      // Come back when the budget holds one more message.
      const int wait = qMax(1, int((1.0 - m_budget) * 1000.0 / messagesPerSecond) + 1);
      if (!m_paceTimer->isActive())
        m_paceTimer->start(wait);
      return;
    }
  }
}

bool LocalJsonServer::admitClientWarning()
{
  qint64 dropped = 0;
  if (!m_warnings.admit(m_clock.elapsed(), 0, &dropped))
  {
    if (!m_warningReport->isActive())
      m_warningReport->start();
    return false;
  }
  reportDropped(dropped);
  return true;
}

void LocalJsonServer::reportDroppedWarnings()
{
  // Asks for a line of its own to report the count; a refusal is no warning of a client's, so it is not counted.
  qint64 dropped = 0;
  if (!m_warnings.admit(m_clock.elapsed(), 0, &dropped))
  {
    ++m_refusedReports;
    m_warningReport->start(); // still flooding: the next warning or report carries the count
    return;
  }
  reportDropped(dropped);
}

void LocalJsonServer::reportDropped(qint64 dropped)
{
  dropped -= m_refusedReports;
  m_refusedReports = 0;
  if (dropped > 0)
    qWarning() << dropped << "warnings about clients dropped (too many) on local socket:" << m_socketName;
}
