#include "input/InputSocket.h"

#include <QDebug>
#include <QLocalSocket>

#include "base/app/AppInfo.h"
#include "base/logging/LogLine.h"
#include "base/localsocket/LocalJsonServer.h"

namespace
{
const QString kClient = QStringLiteral("client");
const QString kSource = QStringLiteral("source");
const QString kKeycode = QStringLiteral("keycode");
// A client's texts in the log: enough to recognise a key, never a whole line of it.
constexpr qsizetype kLoggedFieldLength = 256;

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
  const QVariantMap greeting{
    {QStringLiteral("version"), AppInfo::fullVersion()},
    {QStringLiteral("builddate"), AppInfo::buildDate()},
  };
  LocalJsonServer::sendMessage(greeting, socket);
}

void InputSocket::messageReceived(const QVariant& message)
{
  const QVariantMap map = message.toMap();
  if (!map.contains(kClient) || !map.contains(kSource) || !map.contains(kKeycode))
  {
    if (m_server->admitClientWarning())
      qWarning() << "Got packet from client but it was missing the important fields";
    return;
  }

  for (const QString& field : {kClient, kSource, kKeycode})
  {
    if (!hasText(map.value(field)))
    {
      if (m_server->admitClientWarning())
        qWarning() << "Got packet from client whose field is not text:" << field;
      return;
    }
  }

  const QString client = map.value(kClient).toString();
  const QString source = map.value(kSource).toString();
  const QString keycode = map.value(kKeycode).toString();
  qDebug() << "Input from client:" << LogLine::oneLine(client, kLoggedFieldLength) << " - "
           << LogLine::oneLine(source, kLoggedFieldLength) << LogLine::oneLine(keycode, kLoggedFieldLength);
  emit receivedInput(source, keycode, KeyPressed);
}
