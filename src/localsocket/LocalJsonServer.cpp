#include "localsocket/LocalJsonServer.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>

#include "base/AppPaths.h"

LocalJsonServer::LocalJsonServer(const QString& channelName, QObject* parent)
  : QObject(parent), m_socketName(AppPaths::localSocketName(channelName)), m_server(new QLocalServer(this))
{
  // Only this user's processes may connect: the channels carry input and commands into the running program.
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(m_server, &QLocalServer::newConnection, this, &LocalJsonServer::serverClientConnected);
}

LocalJsonServer::~LocalJsonServer()
{
  m_server->close();
  QLocalServer::removeServer(m_socketName);
}

bool LocalJsonServer::listen()
{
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
  return true;
}

QString LocalJsonServer::errorString() const
{
  return m_server->errorString();
}

QVariantList LocalJsonServer::readMessages(QIODevice* device)
{
  QVariantList messages;
  while (device->canReadLine())
  {
    const QByteArray line = device->readLine();
    if (line.isEmpty())
      continue;

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError)
    {
      qWarning() << "Failed to parse message from client:" << error.errorString();
      continue;
    }
    messages << document.toVariant();
  }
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
  QLocalSocket* socket = m_server->nextPendingConnection();
  if (!socket)
    return;
  connect(socket, &QLocalSocket::readyRead, this, &LocalJsonServer::clientReadyRead);
  // Released with the server; a disconnected client needs nothing kept, so let it go at once.
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  Q_EMIT clientConnected(socket);
}

void LocalJsonServer::clientReadyRead()
{
  auto* socket = qobject_cast<QLocalSocket*>(sender());
  if (!socket)
    return;
  const QVariantList messages = readMessages(socket);
  for (const QVariant& message : messages)
    Q_EMIT messageReceived(QVariant(message.toMap()));
}
