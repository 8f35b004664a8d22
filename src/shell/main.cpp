#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QWebEngineProfile>
#include <QtWebEngineQuick>
#include <memory>

#include "components/ComponentManager.h"
#include "base/localsocket/UniqueApplication.h"
#include "mpv/MpvLibrary.h"
#include "base/app/AppInfo.h"
#include "base/paths/AppPaths.h"
#include "base/app/ArgumentVector.h"
#include "shell/CommandLine.h"
#include "shell/ErrorMessage.h"
#include "base/app/FatalException.h"
#include "base/logging/Logging.h"
#include "shell/MpvLibraryChoice.h"
#include "shell/RootObjectHandler.h"
#include "shell/TerminationSignals.h"
#include "base/profiles/ProfileManager.h"
#include "shell/QmlEngineHolder.h"
#include "settings/SettingsComponent.h"
#include "components/system/SystemComponent.h"
#include "components/window/WindowManager.h"

namespace
{
// Held by main so that the root-object handler can connect it to the window once the window exists.
UniqueApplication* g_uniqueApp = nullptr;

void setApplicationInfo()
{
  QCoreApplication::setApplicationName(AppInfo::applicationName());
  QCoreApplication::setApplicationVersion(AppInfo::fullVersion());
  QCoreApplication::setOrganizationDomain(QStringLiteral("zephyrion.app"));
}

void reportOpenGLBackend()
{
  qInfo() << "Using native desktop OpenGL (Qt 6)";
}

int runFatalErrorHandler(int argc, char** argv, const FatalException& error)
{
  Logging::keepFailedStart();
  qCritical("Unhandled FatalException: %s", error.message.toLocal8Bit().constData());
  QApplication app(argc, argv);
  auto* box = new ErrorMessage(error.message, true);
  box->show();
  app.exec();
  return 1;
}

int runProgram(int argc, char** argv)
{
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Zephyrion"));
  parser.addVersionOption();
  CommandLine::addOptions(parser);

  // The application objects read the two browser-engine switches from their arguments; the parser never
  // sees them.
  char** appArgv = appendChromiumSwitches(argc, argv, chromiumSwitches);
  int appArgc = argc + int(chromiumSwitches.size());

  setApplicationInfo();

  QStringList parsingList;
  for (int i = 0; i < argc; ++i)
    parsingList << QString::fromLatin1(argv[i]);

  {
    // The parser's answers and the portable check need an application object; this one is thrown away
    // before the real one, which must be created only after the environment is set.
    QCoreApplication coreApp(appArgc, appArgv);
    parser.process(parsingList);
    if (AppPaths::detectPortableMode())
      qputenv("QSG_RHI_DISABLE_DISK_CACHE", "1");
  }

  QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

  if (auto code = CommandLine::answerHelpAndLicenses(parser, QFileInfo(parsingList.first()).fileName()))
    return *code;

  if (AppPaths::isPortable())
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, AppPaths::dataDir());

  if (auto code = CommandLine::applyConfigDir(parser))
    return *code;
  // A bad level is refused before a profile is created, chosen or written as the default.
  if (auto code = CommandLine::applyLogLevel(parser))
    return *code;
  if (auto code = CommandLine::runProfileCommand(parser))
    return *code;
  if (auto code = CommandLine::chooseProfile(parser))
    return *code;
  // This process is going to show a window: libmpv opens on a thread of its own meanwhile, so that
  // neither the start nor the first page waits for it.
  MpvLibrary::preload();
  Logging::initialize();

  CommandLine::setQtEnvironment(parser);
  CommandLine::setBrowserEngineEnvironment(parser);

  QtWebEngineQuick::initialize();

  QApplication app(appArgc, appArgv);
  app.setWindowIcon(QIcon(QStringLiteral(":/images/icon.png")));
  TerminationSignals quitOnSignals;

  const Profile profile = ProfileManager::instance()->activeProfile();
  QWebEngineProfile* webProfile = QWebEngineProfile::defaultProfile();
  webProfile->setCachePath(profile.cachePath(QStringLiteral("QtWebEngine")));
  webProfile->setPersistentStoragePath(profile.dataPath(QStringLiteral("QtWebEngine")));

  g_uniqueApp = new UniqueApplication(&app, QStringLiteral("singleton"));
  if (!g_uniqueApp->claimSingleInstance())
  {
    // Leave the running instance's log alone; this process never becomes anything.
    Logging::discard();
    return 0;
  }
  SettingsComponent::tidyProfileFiles();

  reportOpenGLBackend();

  ComponentManager::instance()->initialize();

  Logging::rotate();
  qInfo() << "Config directory:" << profile.dataPath().toLocal8Bit().constData();
  Logging::applySettingsLevel(
    SettingsComponent::instance()->value(QStringLiteral("main"), QStringLiteral("logLevel")).toString());

  SettingsComponent::instance()->applyCommandLineWords(parser.optionNames());

  webProfile->setHttpUserAgent(SystemComponent::instance()->getUserAgent());

  QQmlApplicationEngine* engine = QmlEngineHolder::engine();
  QmlEngineHolder::setContextProperty(QStringLiteral("components"), &ComponentManager::instance()->qmlPropertyMap());
  QObject::connect(
    engine, &QQmlApplicationEngine::objectCreated, &app,
    [](QObject* object, const QUrl& url) { onRootObjectCreated(object, url, g_uniqueApp); }, Qt::DirectConnection);
  engine->load(QUrl(QStringLiteral("qrc:/webview.qml")));

  const int exitCode = app.exec();

  delete g_uniqueApp;
  g_uniqueApp = nullptr;
  QmlEngineHolder::destroyEngine();
  // A fatal failure inside the loop ended it; it reaches the handler below like any other.
  FatalException::rethrowPending();
  return exitCode;
}
}

int main(int argc, char** argv)
{
  selectMpvLibrary();

  try
  {
    return runProgram(argc, argv);
  }
  catch (const FatalException& error)
  {
    return runFatalErrorHandler(argc, argv, error);
  }
}
