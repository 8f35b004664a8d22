#include "components/system/SystemComponent.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QProcess>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <cstdlib>

#include "input/InputComponent.h"
#include "components/system/NativeShellScript.h"
#include "settings/PageSettingsPolicy.h"
#include "settings/SettingsComponent.h"
#include "settings/SettingsSection.h"
#include "base/app/AppInfo.h"
#include "base/app/ArgumentVector.h"
#include "base/paths/LegacyNames.h"
#include "base/profiles/ProfileManager.h"
#include "base/logging/LogLine.h"

namespace
{
const QMap<int, QString> platformNames = {
  {0, QStringLiteral("unknown")}, {1, QStringLiteral("macosx")},   {2, QStringLiteral("windows")},
  {3, QStringLiteral("linux")},   {4, QStringLiteral("openelec")}, {5, QStringLiteral("freebsd")},
};

const QMap<int, QString> archNames = {
  {0, QStringLiteral("unknown")},
  {1, QStringLiteral("i386")},
  {2, QStringLiteral("x86_64")},
  {3, QStringLiteral("rpi2")},
};

QStringList& pendingRestartArguments()
{
  static QStringList arguments;
  return arguments;
}

// Runs while the application object is destroyed, after main has closed the single-instance guard, so the
// new process cannot mistake this one for a running instance and hand over to it.
void startRestartedProcess()
{
  const QStringList arguments = pendingRestartArguments();
  // The program is the first entry; only the rest are its arguments.
  if (!arguments.isEmpty())
    QProcess::startDetached(arguments.first(), arguments.mid(1), QString());
}
}

SystemComponent* SystemComponent::instance()
{
  static SystemComponent component;
  return &component;
}

SystemComponent::SystemComponent() : networkManager(new QNetworkAccessManager(this)), retryTimer(new QTimer(this))
{
  retryTimer->setSingleShot(true);
  connect(retryTimer, &QTimer::timeout, this, &SystemComponent::retryConnectivityCheck);
  if (SettingsSection* audio = SettingsComponent::instance()->findSection(QStringLiteral("audio")))
  {
    connect(audio, &SettingsSection::valuesUpdated, this,
            [this](const QVariantMap&) { emit capabilitiesChanged(getCapabilitiesString()); });
  }
  for (const QString& name : {QStringLiteral("main"), QStringLiteral("path")})
  {
    if (SettingsSection* section = SettingsComponent::instance()->findSection(name))
      connect(section, &SettingsSection::valuesUpdated, this, &SystemComponent::onTrustSettingsChanged);
  }
}

bool SystemComponent::initialize()
{
  SettingsComponent::instance()->setCommandMessageSink(
    [this](const QString& setting, const QString& value) { emit settingsMessage(setting, value); });
  const Profile profile = ProfileManager::instance()->activeProfile();
  QDir().mkpath(profile.dataPath(QStringLiteral("scripts")));
  QDir().mkpath(profile.dataPath(QStringLiteral("sounds")));
  return true;
}

void SystemComponent::postInitialize()
{
  InputComponent::instance()->addHostCommand(QStringLiteral("crash!"), this, "crashApp");
  InputComponent::instance()->addHostCommand(QStringLiteral("script"), this, "runUserScript");
  InputComponent::instance()->setWebClientConnectedQuery([this] { return isWebClientConnected(); });
  PageSettingsPolicy::setServerChoiceQuery([this] { return viewShowsServerSelection(); });
}

QString SystemComponent::platformName() const
{
  return platformNames.value(platformType);
}

QString SystemComponent::archName() const
{
  return archNames.value(archType);
}

QVariantMap SystemComponent::systemInformation() const
{
  const QString platform = platformName();
  const QString arch = QStringLiteral("x86_64");
  const QString version = AppInfo::fullVersion();
  const int productId = 3;

  qDebug("%s", qPrintable(QStringLiteral("System Information : build(%1)-arch(%2).dist(%3).version(%4).productid(%5)")
                            .arg(platform, arch, platform, version)
                            .arg(productId)));

  return {
    {QStringLiteral("build"), platform + QLatin1Char('-') + arch},
    {QStringLiteral("dist"), platform},
    {QStringLiteral("version"), version},
    {QStringLiteral("productid"), productId},
  };
}

void SystemComponent::exit()
{
  QCoreApplication::quit();
}

QStringList SystemComponent::restartArguments(const QStringList& arguments)
{
  QStringList result = arguments;
  // Start-up appends the switches after the program's own arguments; only that tail is start-up's.
  int tail = int(chromiumSwitches.size());
  while (tail > 0 && result.size() > 1 && result.last() == chromiumSwitches.at(tail - 1))
  {
    result.removeLast();
    --tail;
  }
  return result;
}

void SystemComponent::restart()
{
  QCoreApplication::quit();

  const QStringList arguments = restartArguments(QCoreApplication::arguments());
  if (arguments.isEmpty())
    return;

  static bool scheduled = false;
  pendingRestartArguments() = arguments;
  if (!scheduled)
  {
    scheduled = true;
    qAddPostRoutine(startRestartedProcess);
  }
}

void SystemComponent::jsLog(int level, const QString& text)
{
  // The page is the server's content: it gets one bounded line per call and a bounded rate.
  static LogLine pageLog;
  static QElapsedTimer clock;
  if (!clock.isValid())
    clock.start();
  const QString line = LogLine::oneLine(text);
  qint64 dropped = 0;
  if (!pageLog.admit(clock.elapsed(), line.size(), &dropped))
    return;
  if (dropped > 0)
    qWarning().noquote() << "JS:" << dropped << "page log lines dropped (too many)";

  switch (level)
  {
    case 0:
      qInfo().noquote() << "JS:" << line;
      break;
    case 1:
      qWarning().noquote() << "JS:" << line;
      break;
    case 2:
      qCritical().noquote() << "JS:" << line;
      break;
    default:
      qDebug().noquote() << "JS: [uncaught level=" << level << "]" << line;
      break;
  }
}

QString SystemComponent::getUserAgent()
{
  QString kernel = QSysInfo::kernelType();
  if (!kernel.isEmpty())
    kernel[0] = kernel[0].toUpper();

  const QString chromium = QString::fromLatin1(qWebEngineChromiumVersion());
  const QString chrome = chromium.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".0.0.0");

  return (LegacyNames::product() + QStringLiteral("/%1 (%2; %3) Chrome/%4"))
    .arg(AppInfo::fullVersion(), kernel, archName(), chrome);
}

QString SystemComponent::debugInformation()
{
  const Profile profile = ProfileManager::instance()->activeProfile();
  SettingsComponent* settings = SettingsComponent::instance();

  QString text;
  QTextStream stream(&text);
  stream << LegacyNames::productHeading() << "\n";
  stream << "  Version: " << AppInfo::fullVersion() << " built: " << AppInfo::buildDate() << "\n";
  stream << "  Web Client Version: " << AppInfo::webClientVersion() << "\n";
  stream << "  Web Client URL: "
         << settings->value(QStringLiteral("path"), QStringLiteral("startupurl_desktop")).toString() << "\n";
  stream << "  Platform: " << platformName() << "-" << archName() << "\n";
  stream << "  User-Agent: " << getUserAgent() << "\n";
  stream << "  Qt version: " << qVersion() << QStringLiteral("(%1)").arg(AppInfo::qtBuildVersion()) << "\n";
  stream << "  Depends version: " << AppInfo::dependsVersion() << "\n";
  stream << "\n";
  stream << "Files\n";
  stream << "  Log file: " << profile.logsPath() << "/" << AppInfo::applicationName() << ".log\n";
  stream << "  Config file: " << profile.dataPath(LegacyNames::settingsFile()) << "\n";
  stream << "\n";
  stream << "Network Addresses\n";
  for (const QString& address : networkAddresses())
    stream << "  " << address << "\n";
  stream << "\n";
  stream.flush();
  return text;
}

QStringList SystemComponent::networkAddresses() const
{
  QStringList list;
  for (const QHostAddress& address : QNetworkInterface::allAddresses())
  {
    if (address.isLoopback())
      continue;
    const auto protocol = address.protocol();
    if (protocol != QAbstractSocket::IPv4Protocol && protocol != QAbstractSocket::IPv6Protocol)
      continue;
    const QString text = address.toString();
    if (text.startsWith(QLatin1String("fe80::")))
      continue;
    list << text;
  }
  return list;
}

void SystemComponent::openExternalUrl(const QString& url)
{
  // The address comes from a page; the desktop's handler would run or open anything else it is given.
  const QUrl address(url, QUrl::TolerantMode);
  const QString scheme = address.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
  {
    qWarning() << "Refusing to open external URL with scheme" << scheme << ":" << url;
    return;
  }
  QDesktopServices::openUrl(address);
}

void SystemComponent::runUserScript(const QString& script)
{
  // Only the name counts: whatever folder part the caller gives, the script lies directly in the
  // profile's scripts folder.
  const QString fileName = QFileInfo(script).fileName();
  const QString path = ProfileManager::instance()->activeProfile().dataPath(QStringLiteral("scripts/") + fileName);
  const QFileInfo info(path);

  // "." and ".." survive fileName(); they name folders, never a script.
  if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..") || !info.isFile())
  {
    qWarning() << "Could not find script:" << path;
    return;
  }
  if (!info.isExecutable())
  {
    qWarning() << "Script:" << script << "is not executable";
    return;
  }

  qInfo() << "Running script:" << path;
  if (QProcess::startDetached(path, {}, QString()))
    qDebug() << "Script started successfully";
  else
    qWarning() << "Error running script:" << path;
}

QString SystemComponent::getNativeShellScript()
{
  const QStringList configured = configuredAddresses();
  return NativeShellScript::documentGuard(
           trustedOrigins.origins(configured),
           TrustedOrigins::folders(configured, SettingsComponent::instance()->getExtensionPath())) +
         NativeShellScript::text(getUserAgent());
}

QString SystemComponent::canonicalPageUrl(const QString& url) const
{
  return TrustedOrigins::canonicalLocalUrl(QUrl(url, QUrl::TolerantMode)).toString(QUrl::FullyEncoded);
}

void SystemComponent::checkForUpdates()
{
  if (SettingsComponent::instance()->value(QStringLiteral("main"), QStringLiteral("checkForUpdates")).toBool())
    emit updateInfoEmitted(QStringLiteral("SSL_UNAVAILABLE"));
}

void SystemComponent::hello(const QString& version)
{
  qDebug("%s", qPrintable(QStringLiteral("Web-client (%1) fully inited.").arg(version)));
  webClientVersion = version;
}

QString SystemComponent::getCapabilitiesString()
{
  SettingsComponent* settings = SettingsComponent::instance();
  const QString channels = settings->value(QStringLiteral("audio"), QStringLiteral("channels")).toString();
  const bool dts = settings->value(QStringLiteral("audio"), QStringLiteral("passthrough.dts")).toBool();
  const bool ac3 = settings->value(QStringLiteral("audio"), QStringLiteral("passthrough.ac3")).toBool();

  int dtsChannels = 8;
  int ac3Channels = 8;
  if (channels == QLatin1String("2.0"))
  {
    if (dts)
      ac3Channels = 2;
    else if (ac3)
      dtsChannels = 2;
    else
      dtsChannels = ac3Channels = 2;
  }

  return QStringLiteral("protocols=shoutcast,http-video;videoDecoders=h264{profile:high&resolution:2160&level:52};"
                        "audioDecoders=mp3,aac,dts{bitrate:800000&channels:%1},ac3{bitrate:800000&channels:%2}")
    .arg(dtsChannels)
    .arg(ac3Channels);
}

void SystemComponent::crashApp()
{
  std::abort();
}
