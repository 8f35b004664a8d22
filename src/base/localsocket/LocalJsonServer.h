#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QVariant>

#include "base/logging/LogLine.h"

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
  // Messages are handed on at most this fast, over all clients of a server, after a first burst; what a client
  // sends faster waits in its socket (and then in the client, whose writes block), in order. A remote's keys
  // come far slower; a flood cannot bury the page under input.
  static constexpr int messageBurst = 100;
  static constexpr int messagesPerSecond = 100;

  LocalJsonServer(const QString& channelName, QObject* parent = nullptr);
  ~LocalJsonServer() override;

  bool listen();
  QString errorString() const;
  QString socketName() const { return m_socketName; }
  int clientCount() const { return int(m_clients.size()); }

  // tooLong, when given, is set when the device holds a line longer than maxLineLength; reading stops there.
  // At most maxMessages are read (any number when negative). Lines that are no JSON are logged, or, when
  // parseErrors is given, answered there.
  static QVariantList readMessages(QIODevice* device, bool* tooLong = nullptr, int maxMessages = -1,
                                   QStringList* parseErrors = nullptr);
  static bool sendMessage(const QVariantMap& message, QIODevice* device);

  // Whether a warning about what a client sent may be logged now: such warnings are bounded like the page's
  // log lines, and the number dropped is logged before the next one, or a moment after the last.
  bool admitClientWarning();

Q_SIGNALS:
  void clientConnected(QLocalSocket* socket);
  void messageReceived(const QVariant& message);

private Q_SLOTS:
  void serverClientConnected();
  void clientReadyRead();
  void checkListening();
  void handOnMessages();
  void reportDroppedWarnings();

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
  void reportDropped(qint64 dropped);

  QString m_nameError; // why there is no socket name, when there is none
  QString m_socketName;
  QLocalServer* m_server;
  QTimer* m_watchdog;
  QTimer* m_paceTimer;
  QElapsedTimer m_clock;
  double m_budget = messageBurst;
  qint64 m_budgetAt = 0;
  LogLine m_warnings;
  QTimer* m_warningReport;
  qint64 m_refusedReports = 0;
  SocketFile m_socketFile;
  bool m_nameTaken = false;
  // Least recently active first: the one to let go when the list is full.
  QList<QLocalSocket*> m_clients;
};
