// The baseline of the input benchmark: each line on a local socket makes a native object emit one signal to
// the page over the web view's own web channel, with nothing in between.
// usage: minimal-signal SOCKET-PATH PAGE-URL
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QWebChannel>
#include <QtWebEngineQuick>

class Relay : public QObject
{
  Q_OBJECT

Q_SIGNALS:
  // The page receives this through the "relay" entry of the channel's objects, with the keycode as
  // the callback's argument.
  void key(const QString& keycode);
};

int main(int argc, char** argv)
{
  // Qt WebEngine has to be initialised before the application object exists.
  QtWebEngineQuick::initialize();
  QGuiApplication app(argc, argv);
  if (argc < 3)
    return 2;

  // The page opens the channel the way the program's injected script does.
  QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!channelScript.open(QIODevice::ReadOnly))
    return 3;
  // The script runs at document creation, when the DOM is usually still loading, so opening the
  // channel waits for DOMContentLoaded; relayApi resolves to the registered objects once the
  // channel is up.
  const QString script = QString::fromUtf8(channelScript.readAll()) + QStringLiteral(R"(
window.relayApi = new Promise((resolve) => {
  const open = () => new QWebChannel(qt.webChannelTransport, (channel) => resolve(channel.objects));
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', open, { once: true });
  else open();
});
)");

  QQmlApplicationEngine engine;
  // Both context properties must be set before loadData, because Component.onCompleted reads them
  // while the QML loads. It assigns url last, so the first page already gets the script.
  engine.rootContext()->setContextProperty(QStringLiteral("pageUrl"), QUrl(QString::fromLocal8Bit(argv[2])));
  engine.rootContext()->setContextProperty(QStringLiteral("channelScript"), script);
  engine.loadData(R"(
import QtQuick
import QtQuick.Window
import QtWebEngine
Window {
  width: 1280; height: 720; visible: true; color: "black"
  WebEngineView {
    objectName: "web"
    anchors.fill: parent
    Component.onCompleted: {
      var s = WebEngine.script()
      s.name = "channel"
      s.sourceCode = channelScript
      s.injectionPoint = WebEngineScript.DocumentCreation
      s.worldId = WebEngineScript.MainWorld
      profile.userScripts.collection = [ s ]
      url = pageUrl
    }
  }
}
)");
  if (engine.rootObjects().isEmpty())
    return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  QObject* web = window ? window->findChild<QObject*>(QStringLiteral("web")) : nullptr;
  if (!web)
    web = window ? window->contentItem()->findChild<QObject*>(QStringLiteral("web")) : nullptr;
  auto* channel = web ? qobject_cast<QWebChannel*>(web->property("webChannel").value<QObject*>()) : nullptr;
  if (!channel)
    return 4;
  Relay relay;
  // Registered before app.exec, so the object is published by the time the page's channel
  // handshake is handled.
  channel->registerObject(QStringLiteral("relay"), &relay);

  const QString socketPath = QString::fromLocal8Bit(argv[1]);
  // A socket file left by a run that crashed would make listen fail on Unix.
  QLocalServer::removeServer(socketPath);
  QLocalServer server;
  if (!server.listen(socketPath))
    return 5;
  QObject::connect(&server, &QLocalServer::newConnection, [&] {
    QLocalSocket* socket = server.nextPendingConnection();
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, &relay] {
      // One readyRead may bring several lines or part of one. With "Left\nRi", "Left" is emitted
      // and "Ri" stays buffered until its newline arrives; an empty line emits an empty string.
      while (socket->canReadLine())
        Q_EMIT relay.key(QString::fromUtf8(socket->readLine().trimmed()));
    });
  });
  return app.exec();
}

#include "main.moc"
