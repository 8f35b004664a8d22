/*
 * Tries the channel as a client first and listens on it only when no instance of this user holds
 * it. The message a later start sends reaches the listening instance's handleMessage, which turns
 * it into a signal.
 */
#include "base/localsocket/UniqueApplication.h"

#include "base/localsocket/LocalJsonClient.h"
#include "base/localsocket/LocalJsonServer.h"
#include "base/localsocket/PeerCredentials.h"
#include "base/app/FatalException.h"

#include <QDebug>

UniqueApplication::UniqueApplication(QObject* parent, const QString& channel) : QObject(parent), channel(channel)
{
}

// False means another instance counts as running, true that this process now listens; failure to
// listen throws.
bool UniqueApplication::claimSingleInstance()
{
  auto* client = new LocalJsonClient(channel, this);
  client->connectToServer();
  const bool connected = client->waitForConnected(1000);
  if (connected && !PeerCredentials::isSameUser(client))
  {
    // Never hand our start to someone else's program; take the name over instead.
    qWarning() << "Ignoring a local socket of another user:" << client->fullServerName();
    client->abort();
  }
  // A running instance too busy to accept in time still counts as running.
  else if (connected || client->error() == QLocalSocket::SocketTimeoutError)
  {
    client->sendMessage({{QStringLiteral("command"), QStringLiteral("appStart")}});
    // Blocks for up to two seconds; the result is ignored, so even an undelivered message ends in
    // false.
    client->waitForBytesWritten(2000);
    client->close();
    client->deleteLater();
    return false;
  }

  server = new LocalJsonServer(channel, this);
  connect(server, &LocalJsonServer::messageReceived, this, &UniqueApplication::handleMessage, Qt::DirectConnection);
  if (server->listen())
    return true;

  throw FatalException(QStringLiteral("Failed to listen to uniqueApp socket: ") + server->errorString());
}

void UniqueApplication::handleMessage(const QVariant& message)
{
  // Anything but a map converts to an empty one and is ignored, like unknown commands.
  const QVariantMap map = message.toMap();
  if (map.contains(QStringLiteral("command")) &&
      map.value(QStringLiteral("command")).toString() == QLatin1String("appStart"))
    Q_EMIT otherApplicationStarted();
}
