#include "shell/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cstdio>

#include "settings/SettingsComponent.h"
#include "base/paths/AppPaths.h"
#include "base/logging/Logging.h"
#include "base/profiles/ProfileManager.h"

namespace
{
QByteArray local(const QString& text)
{
  // Console output goes through the C stdio functions, so text is converted to the locale's 8-bit
  // encoding first.
  return text.toLocal8Bit();
}

// The format must hold exactly one %s, which receives the value. The result is always 1, so a
// caller can report a failure and return its exit code in a single statement.
int printError(const char* format, const QString& value)
{
  std::fprintf(stderr, format, local(value).constData());
  return 1;
}
}

namespace CommandLine
{
void addOptions(QCommandLineParser& parser)
{
  parser.addOptions({
    {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help")},
    {{QStringLiteral("l"), QStringLiteral("licenses")}, QStringLiteral("Show license information")},
    {QStringLiteral("desktop"), QStringLiteral("Start in desktop mode")},
    {QStringLiteral("tv"), QStringLiteral("Start in TV mode")},
    {QStringLiteral("windowed"), QStringLiteral("Start in windowed mode")},
    {QStringLiteral("fullscreen"), QStringLiteral("Start in fullscreen")},
    {QStringLiteral("disable-gpu"), QStringLiteral("Disable QtWebEngine gpu accel")},
    {QStringLiteral("ignore-certificate-errors"), QStringLiteral("Ignore certificate errors")},
  });

  parser.addOption({QStringLiteral("scale-factor"),
                    QStringLiteral("Set to a integer or default auto which controlsthe scale (DPI) of the "
                                   "desktop interface."),
                    QStringLiteral("scale"), QStringLiteral("auto")});
  parser.addOption(
    {QStringLiteral("remote-debugging-port"), QStringLiteral("Port number for devtools."), QStringLiteral("port")});
  parser.addOption({QStringLiteral("platform"), QStringLiteral("Equivalent to QT_QPA_PLATFORM."),
                    QStringLiteral("platform"), QStringLiteral("default")});
  parser.addOption(
    {QStringLiteral("config-dir"), QStringLiteral("Override config directory path."), QStringLiteral("path")});
  parser.addOption({QStringLiteral("log-level"),
                    QStringLiteral("Log level: debug, info, warn, error, fatal (default: error)"),
                    QStringLiteral("level")});
  parser.addOption(
    {QStringLiteral("profile"), QStringLiteral("Use specific profile for this session."), QStringLiteral("name")});
  parser.addOption({QStringLiteral("set-default-profile"), QStringLiteral("Set the default profile and exit."),
                    QStringLiteral("name")});
  parser.addOption({QStringLiteral("list-profiles"), QStringLiteral("List all profiles and exit.")});
  parser.addOption(
    {QStringLiteral("delete-profile"), QStringLiteral("Delete a profile and exit."), QStringLiteral("name")});
  parser.addOption(
    {QStringLiteral("create-profile"), QStringLiteral("Create a new profile and exit."), QStringLiteral("name")});
}

std::optional<int> answerHelpAndLicenses(const QCommandLineParser& parser, const QString& programName)
{
  // Help is tested first, so giving both options prints only the help.
  if (parser.isSet(QStringLiteral("help")))
  {
    QString help = parser.helpText();
    // Qt puts this placeholder in the usage line when no application object exists to supply the
    // name.
    if (!programName.isEmpty())
      help.replace(QStringLiteral("<executable_name>"), programName);
    // The profile options close the list under a heading of their own.
    help.replace(QStringLiteral("  --profile"), QStringLiteral("\nProfile Options:\n  --profile"));
    // The text is passed as an argument, not as the format, so a percent sign in it prints as it
    // is.
    std::printf("%s", local(help).constData());
    return 0;
  }
  if (parser.isSet(QStringLiteral("licenses")))
  {
    showLicenses();
    return 0;
  }
  return std::nullopt;
}

void showLicenses()
{
  // The text is compiled into the program as a Qt resource, so no installed file is needed.
  QFile file(QStringLiteral(":/misc/licenses.txt"));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
  {
    std::fprintf(stderr, "Error: Could not open license file\n");
    return;
  }
  const QByteArray text = file.readAll();
  // The precision limits the output to the size that was read, and it must be an int, hence the
  // cast.
  std::printf("%.*s\n", int(text.size()), text.constData());
}

// Only the parent has to exist; the directory itself may be new. Started in /srv with "cfg", the
// check is on /srv and the path used is /srv/cfg. An absent or empty option changes nothing.
std::optional<int> applyConfigDir(const QCommandLineParser& parser)
{
  const QString path = parser.value(QStringLiteral("config-dir"));
  if (path.isEmpty())
    return std::nullopt;

  const QFileInfo info(path);
  const QDir parent = info.dir();
  if (!parent.exists())
    return printError("Config directory parent does not exist: %s\n", parent.absolutePath());

  const QString absolute = info.absoluteFilePath();
  // Both calls are needed: one moves the program's own data directory, the other the place where
  // QSettings keeps user-scope files in native format. Main has already set the QSettings path for
  // portable mode by now, so an explicit directory replaces it.
  AppPaths::setDataDirOverride(absolute);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, absolute);
  return std::nullopt;
}

// Runs at most one command per start, in the order list, create, delete, set default: with both a
// create and a delete option, only the create happens. Returns 0 on success, 1 on failure, and
// nothing when no command was given, so the normal start goes on.
std::optional<int> runProfileCommand(const QCommandLineParser& parser)
{
  if (parser.isSet(QStringLiteral("list-profiles")))
  {
    const QList<Profile> profiles = ProfileManager::listProfiles();
    const std::optional<Profile> defaultProfile = ProfileManager::defaultProfile();
    if (profiles.isEmpty())
    {
      std::printf("No profiles found.\n");
      return 0;
    }
    const QString defaultName = defaultProfile ? defaultProfile->name() : QString();
    for (const Profile& profile : profiles)
    {
      const QString name = profile.name();
      // The optional is tested as well as the name, so that without a default profile nothing is
      // marked, not even by matching the empty fallback name.
      const bool marked = defaultProfile && name == defaultName;
      std::printf("%s%s\n", local(name).constData(), marked ? " *" : "");
    }
    return 0;
  }

  if (parser.isSet(QStringLiteral("create-profile")))
  {
    const QString name = parser.value(QStringLiteral("create-profile"));
    if (name.isEmpty())
    {
      std::fprintf(stderr, "Profile name is required\n");
      return 1;
    }
    // Both checks come before the creation, so a refused name leaves the profiles as they were.
    if (!ProfileManager::isValidProfileName(name))
      return printError("Invalid profile name (no '/', '\\' or control characters): %s\n", name);
    if (ProfileManager::findProfileByName(name))
      return printError("Profile already exists: %s\n", name);
    ProfileManager::createProfile(name);
    std::printf("Created profile: %s\n", local(name).constData());
    return 0;
  }

  if (parser.isSet(QStringLiteral("delete-profile")))
  {
    const QString name = parser.value(QStringLiteral("delete-profile"));
    const std::optional<Profile> profile = ProfileManager::findProfileByName(name);
    if (!profile)
      return printError("Profile not found: %s\n", name);
    // Reported apart from an unknown name: here the profile was found but could not be removed.
    if (!ProfileManager::deleteProfile(*profile))
      return printError("Failed to delete profile: %s\n", name);
    std::printf("Deleted profile: %s\n", local(name).constData());
    return 0;
  }

  if (parser.isSet(QStringLiteral("set-default-profile")))
  {
    const QString name = parser.value(QStringLiteral("set-default-profile"));
    const std::optional<Profile> profile = ProfileManager::findProfileByName(name);
    if (!profile)
      return printError("Profile not found: %s\n", name);
    ProfileManager::setDefaultProfile(*profile);
    std::printf("Default profile set to: %s\n", local(name).constData());
    return 0;
  }

  return std::nullopt;
}

// Settles which profile this session uses: the one named on the command line, else the stored
// default, else the first listed, else a new one called "Default". A named profile lasts for this
// session only, since that branch leaves the stored default alone. An unknown name ends the start
// with 1 and does not fall back to another profile.
std::optional<int> chooseProfile(const QCommandLineParser& parser)
{
  Profile chosen;
  if (parser.isSet(QStringLiteral("profile")))
  {
    const QString name = parser.value(QStringLiteral("profile"));
    const std::optional<Profile> named = ProfileManager::findProfileByName(name);
    if (!named)
      return printError("Profile not found: %s\n", name);
    chosen = *named;
  }
  else
  {
    if (const std::optional<Profile> defaultProfile = ProfileManager::defaultProfile())
    {
      chosen = *defaultProfile;
    }
    else
    {
      const QList<Profile> profiles = ProfileManager::listProfiles();
      chosen = profiles.isEmpty() ? ProfileManager::createProfile(QStringLiteral("Default")) : profiles.first();
    }
    // Written every time, which also repairs a default that names a missing profile.
    ProfileManager::setDefaultProfile(chosen);
  }

  // Every path that gets here has assigned the profile. Main later takes the browser cache and
  // storage paths from the active one, so this has to come before that.
  ProfileManager::instance()->setActiveProfile(chosen);
  return std::nullopt;
}

std::optional<int> applyLogLevel(const QCommandLineParser& parser)
{
  if (!parser.isSet(QStringLiteral("log-level")))
    return std::nullopt;

  const QString level = parser.value(QStringLiteral("log-level"));
  // A negative result from parseLevel marks an unknown level. The start is refused before the
  // level is touched.
  if (level.isEmpty() || Logging::parseLevel(level) < 0)
    return printError("Error: invalid log level '%s'. Valid levels: debug, info, warn, error, fatal\n", level);
  Logging::setLevel(level);
  return std::nullopt;
}

// Translates options into variables that Qt reads while the application object is built, so it
// must run before that.
void setQtEnvironment(const QCommandLineParser& parser)
{
  const QString scale = parser.value(QStringLiteral("scale-factor"));
  // "auto", "none" and an empty value leave the variable as the user's environment has it; "1.5"
  // sets QT_SCALE_FACTOR to 1.5.
  if (!scale.isEmpty() && scale != QLatin1String("auto") && scale != QLatin1String("none"))
    qputenv("QT_SCALE_FACTOR", scale.toUtf8());

  const QString platform = parser.value(QStringLiteral("platform"));
  if (!platform.isEmpty() && platform != QLatin1String("default"))
    qputenv("QT_QPA_PLATFORM", platform.toUtf8());
}

void setBrowserEngineEnvironment(const QCommandLineParser& parser)
{
  QStringList flags;
  // Pinch-to-zoom is fixed when the browser engine starts, so the stored setting is read from the file.
  const QVariant allowZoom = SettingsComponent::readConfigValue(QStringLiteral("main"),
                                                                QStringLiteral("allowBrowserZoom"));
  // Only a stored value that reads as false turns pinch off; a missing or null setting keeps it
  // on.
  if (allowZoom.isValid() && !allowZoom.isNull() && !allowZoom.toBool())
    flags << QStringLiteral("--disable-pinch");
  if (parser.isSet(QStringLiteral("ignore-certificate-errors")))
    flags << QStringLiteral("--ignore-certificate-errors");
  // The engine takes one space-separated string. Setting it replaces any value from the user's
  // environment, which is why it is left alone when there are no flags.
  if (!flags.isEmpty())
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.join(QLatin1Char(' ')).toUtf8());

  if (parser.isSet(QStringLiteral("remote-debugging-port")))
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", parser.value(QStringLiteral("remote-debugging-port")).toUtf8());
}
}
