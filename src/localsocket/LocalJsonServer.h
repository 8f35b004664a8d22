#pragma once

#include <QList>
#include <QObject>
#include <QVariant>

class QIODevice;
class QLocalServer;
class QLocalSocket;
class QTimer;

// Listens on a local socket and receives one compact JSON object per line.
class LocalJsonServer : public QObject
{
  Q_OBJECT

public:
  // Bounds for every channel: a careless client must not take the running instance's memory or sockets.
  static constexpr int maxClients = 64;
  static constexpr qint64 maxLineLength = 64 * 1024;

  LocalJsonServer(const QString& channelName, QObject* parent = nullptr);
  ~LocalJsonServer() override;

  bool listen();
  QString errorString() const;
  QString socketName() const { return m_socketName; }
  int clientCount() const { return int(m_clients.size()); }

  // tooLong, when given, is set when the device holds a line longer than maxLineLength; reading stops there.
  static QVariantList readMessages(QIODevice* device, bool* tooLong = nullptr);
  static bool sendMessage(const QVariantMap& message, QIODevice* device);

Q_SIGNALS:
  void clientConnected(QLocalSocket* socket);
  void messageReceived(const QVariant& message);

private Q_SLOTS:
  void serverClientConnected();
  void clientReadyRead();
  void checkListening();

private:
  struct SocketFile
  {
    quint64 device = 0;
    quint64 inode = 0;
    bool exists() const { return inode != 0; }
    bool operator==(const SocketFile&) const = default;
  };
  static SocketFile socketFileAt(const QString& path);
  void dropClient(QLocalSocket* socket);

  QString m_nameError; // why there is no socket name, when there is none
  QString m_socketName;
  QLocalServer* m_server;
  QTimer* m_watchdog;
  SocketFile m_socketFile;
  // Least recently active first: the one to let go when the list is full.
  QList<QLocalSocket*> m_clients;
};
