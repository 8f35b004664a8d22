// The baseline of the start-up benchmark: the least a Qt Quick program needs to show one page in a web view.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWebEngineProfile>
#include <QUrl>
#include <QtWebEngineQuick>

int main(int argc, char** argv)
{
  QtWebEngineQuick::initialize();
  QGuiApplication app(argc, argv);
  if (argc < 2)
    return 2;
  // The same kind of browser profile as the program's: persistent storage and cache in folders of its own.
  if (argc >= 3)
  {
    const QString dir = QString::fromLocal8Bit(argv[2]);
    QQuickWebEngineProfile* profile = QQuickWebEngineProfile::defaultProfile();
    profile->setPersistentStoragePath(dir + QStringLiteral("/storage"));
    profile->setCachePath(dir + QStringLiteral("/cache"));
  }

  QQmlApplicationEngine engine;
  engine.rootContext()->setContextProperty(QStringLiteral("pageUrl"), QUrl(QString::fromLocal8Bit(argv[1])));
  engine.loadData(R"(
import QtQuick
import QtQuick.Window
import QtWebEngine
Window {
  width: 1280; height: 720; visible: true; color: "black"
  WebEngineView { anchors.fill: parent; url: pageUrl }
}
)");
  return engine.rootObjects().isEmpty() ? 1 : app.exec();
}
