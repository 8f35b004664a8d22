#include "base/localsocket/LocalJsonClient.h"

#include "base/localsocket/LocalJsonServer.h"
#include "base/paths/AppPaths.h"

LocalJsonClient::LocalJsonClient(const QString& channelName, QObject* parent)
  : QLocalSocket(parent), m_socketName(AppPaths::localSocketName(channelName))
{
  connect(this, &QIODevice::readyRead, this, &LocalJsonClient::readyRead);
}

void LocalJsonClient::connectToServer()
{
  QLocalSocket::connectToServer(m_socketName, QIODevice::ReadWrite);
}

bool LocalJsonClient::sendMessage(const QVariantMap& message)
{
  return LocalJsonServer::sendMessage(message, this);
}

void LocalJsonClient::readyRead()
{
  const QVariantList messages = LocalJsonServer::readMessages(this);
  for (const QVariant& message : messages)
    Q_EMIT messageReceived(message.toMap());
}
