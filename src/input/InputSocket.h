#pragma once

#include <QVariant>

#include "input/InputBase.h"

class LocalJsonServer;
class QLocalSocket;

// The socket back-end: remote-control programs on this machine send one key per JSON line on the
// "input" channel.
class InputSocket : public InputBase
{
  Q_OBJECT

public:
  explicit InputSocket(QObject* parent = nullptr);

  bool startBackend() override;
  const char* backendName() override { return "socket"; }

private Q_SLOTS:
  void clientConnected(QLocalSocket* socket);
  void messageReceived(const QVariant& message);

private:
  LocalJsonServer* m_server;
};
