#pragma once

#include <QLocalSocket>
#include <QVariantMap>

// The client end of a JSON-line local socket: the socket itself.
class LocalJsonClient : public QLocalSocket
{
  Q_OBJECT

public:
  LocalJsonClient(const QString& channelName, QObject* parent = nullptr);

  void connectToServer();
  bool sendMessage(const QVariantMap& message);

Q_SIGNALS:
  void messageReceived(const QVariantMap& message);

private Q_SLOTS:
  void readyRead();

private:
  QString m_socketName;
};
