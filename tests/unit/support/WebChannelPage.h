#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QWebChannel>
#include <QWebChannelAbstractTransport>

// Stands in for the page's end of a web channel: records what the channel sends.
class RecordingTransport : public QWebChannelAbstractTransport
{
public:
  void sendMessage(const QJsonObject& message) override { sent.append(message); }
  void fromPage(const QJsonObject& message) { emit messageReceived(message, this); }

  QList<QJsonObject> sent;
};

// A page on a real web channel: calls reach the published objects as the page's calls do.
class WebChannelPage
{
public:
  enum MessageType
  {
    Signal = 1,
    Init = 3,
    InvokeMethod = 6,
    ConnectToSignal = 7,
    Response = 10
  };

  void publish(const QString& name, QObject* object)
  {
    m_channel.registerObject(name, object);
    m_channel.connectTo(&m_transport);
    m_transport.fromPage({{"type", Init}, {"id", ++m_id}});
    m_objects = lastOfType(Response).value(QLatin1String("data")).toObject();
  }

  // Calls a method by name (its first overload) and answers the response's data.
  QJsonValue call(const QString& object, const QString& method, const QJsonArray& args)
  {
    int index = -1;
    for (const QJsonValue& entry : m_objects.value(object).toObject().value(QLatin1String("methods")).toArray())
    {
      if (entry.toArray().at(0).toString() == method)
      {
        index = entry.toArray().at(1).toInt();
        break;
      }
    }
    m_transport.sent.clear();
    m_transport.fromPage(
      {{"type", InvokeMethod}, {"object", object}, {"method", index}, {"id", ++m_id}, {"args", args}});
    return lastOfType(Response).value(QLatin1String("data"));
  }

  QJsonObject lastOfType(int type) const
  {
    for (auto it = m_transport.sent.crbegin(); it != m_transport.sent.crend(); ++it)
    {
      if (it->value(QLatin1String("type")).toInt() == type)
        return *it;
    }
    return QJsonObject();
  }

private:
  QWebChannel m_channel;
  RecordingTransport m_transport;
  QJsonObject m_objects;
  int m_id = 0;
};
