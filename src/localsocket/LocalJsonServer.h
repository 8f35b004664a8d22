#pragma once

#include <QObject>
#include <QVariant>

class QIODevice;
class QLocalServer;
class QLocalSocket;

// Listens on a local socket and receives one compact JSON object per line.
class LocalJsonServer : public QObject
{
  Q_OBJECT

public:
  LocalJsonServer(const QString& channelName, QObject* parent = nullptr);
  ~LocalJsonServer() override;

  bool listen();
  QString errorString() const;
  QString socketName() const { return m_socketName; }

  static QVariantList readMessages(QIODevice* device);
  static bool sendMessage(const QVariantMap& message, QIODevice* device);

Q_SIGNALS:
  void clientConnected(QLocalSocket* socket);
  void messageReceived(const QVariant& message);

private Q_SLOTS:
  void serverClientConnected();
  void clientReadyRead();

private:
  QString m_socketName;
  QLocalServer* m_server;
};
