/*
 * Turns messages from local socket clients into key events. LocalJsonServer handles the
 * connections and the JSON lines; a new client is greeted with the program's version and build
 * date, and each message that passes the field checks leaves as one receivedInput signal.
 */
#include "input/InputSocket.h"

#include <QDebug>
#include <QLocalSocket>

#include "base/AppInfo.h"
#include "localsocket/LocalJsonServer.h"

namespace
{
const QString kClient = QStringLiteral("client");
const QString kSource = QStringLiteral("source");
const QString kKeycode = QStringLiteral("keycode");

// Numbers and booleans have a text of their own; null, lists and objects would silently become an empty
// key or action.
bool hasText(const QVariant& value)
{
  switch (value.typeId())
  {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
      return true;
    default:
      return false;
  }
}
}

InputSocket::InputSocket(QObject* parent)
  : InputBase(parent), m_server(new LocalJsonServer(QStringLiteral("input"), this))
{
  connect(m_server, &LocalJsonServer::clientConnected, this, &InputSocket::clientConnected);
  connect(m_server, &LocalJsonServer::messageReceived, this, &InputSocket::messageReceived);
}

bool InputSocket::startBackend()
{
  // False makes the input component leave this back-end out, while the object itself stays with
  // its parent.
  return m_server->listen();
}

void InputSocket::clientConnected(QLocalSocket* socket)
{
  const QVariantMap greeting {
    {QStringLiteral("version"), AppInfo::fullVersion()},
    {QStringLiteral("builddate"), AppInfo::buildDate()},
  };
  LocalJsonServer::sendMessage(greeting, socket);
}

void InputSocket::messageReceived(const QVariant& message)
{
  // A message that is not an object becomes an empty map and fails the field test below.
  const QVariantMap map = message.toMap();
  if (!map.contains(kClient) || !map.contains(kSource) || !map.contains(kKeycode))
  {
    qWarning() << "Got packet from client but it was missing the important fields";
    return;
  }

  // All three fields must have text, even the client name, which is only logged. A number is
  // accepted: key code 13 arrives as "13".
  for (const QString& field : {kClient, kSource, kKeycode})
  {
    if (!hasText(map.value(field)))
    {
      qWarning() << "Got packet from client whose field is not text:" << field;
      return;
    }
  }

  const QString client = map.value(kClient).toString();
  const QString source = map.value(kSource).toString();
  const QString keycode = map.value(kKeycode).toString();
  qDebug() << "Input from client:" << client << " - " << source << keycode;
  // The message carries no release, so the key is reported as KeyPressed, which does not start
  // auto-repeat.
  emit receivedInput(source, keycode, KeyPressed);
}
