#include "components/system/NativeShellScript.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include "base/app/AppInfo.h"
#include "base/paths/LegacyNames.h"
#include "settings/SettingsComponent.h"

namespace
{
// Built once per process: the page reads the settings of the moment it was first asked for.
QString& cache()
{
  static QString text;
  return text;
}
}

QString NativeShellScript::encodeInfoPayload(const QJsonObject& info)
{
  const QString json = QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact));
  QByteArray ascii;
  ascii.reserve(json.size());
  // Non-ASCII characters only occur inside JSON strings, where a \u escape of each UTF-16 unit (a
  // surrogate pair for characters beyond U+FFFF) stands for the same text.
  for (const QChar c : json)
  {
    if (c.unicode() < 0x80)
      ascii.append(char(c.unicode()));
    else
      ascii.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1());
  }
  return QString::fromLatin1(ascii.toBase64());
}

QString NativeShellScript::detectMode(const QString& layout, const QString& osReleasePath)
{
  if (!QFileInfo::exists(osReleasePath))
    return layout;
  qDebug() << "Found flatpak os-release file";
  QFile file(osReleasePath);
  if (!file.open(QIODevice::ReadOnly))
    return layout;
  if (QString::fromUtf8(file.readAll()).contains(QLatin1String("NAME=\"SteamOS\"")))
  {
    qDebug() << "Detected SteamOS";
    return QStringLiteral("tv");
  }
  return layout;
}

QStringList NativeShellScript::extensionScripts()
{
  // The audio player builds on the players' base, which the video player's script defines; without it,
  // the audio player stays out and the rest works.
  return {
    QStringLiteral(":/qtwebchannel/qwebchannel.js"),
    QStringLiteral(":/web-client/extension/mpvVideoPlayer.js"),
    QStringLiteral(":/web-client/extension/mpvAudioPlayer.js"),
    QStringLiteral(":/web-client/extension/inputPlugin.js"),
    QStringLiteral(":/web-client/extension/updatePlugin.js"),
    QStringLiteral(":/web-client/extension/connectivityHelper.js"),
    QStringLiteral(":/web-client/extension/nativeshell.js"),
  };
}

QString NativeShellScript::wrapPart(const QString& name, const QString& text)
{
  // A block, not a function: what a part declares with var or function stays global, as the web
  // channel's client needs. The name goes in as a JSON string, so no file name can end the literal.
  const QByteArray quoted = QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact);
  return QStringLiteral("try {\n") + text +
         QStringLiteral("\n} catch (error) {\n    console.error(\"Page script\", %1, \"failed:\", String(error));\n}")
           .arg(QString::fromUtf8(quoted.mid(1, quoted.size() - 2)));
}

QString NativeShellScript::joinScripts(const QStringList& resources)
{
  // Each part stands alone: one that throws while it runs is logged and the parts behind it still run.
  QString text;
  for (const QString& resource : resources)
  {
    QFile file(resource);
    if (file.open(QIODevice::ReadOnly))
      text += wrapPart(QFileInfo(resource).fileName(), QString::fromUtf8(file.readAll()));
    else
      qCritical() << "Failed to load" << resource << "from qrc";
    text += QLatin1Char('\n');
  }
  return text;
}

QJsonObject NativeShellScript::infoObject(const QString& userAgent)
{
  SettingsComponent* settings = SettingsComponent::instance();
  const QString extensionPath = settings->getExtensionPath();
  qDebug("%s", qPrintable(QStringLiteral("Using path for extension: %1").arg(extensionPath)));

  QJsonObject info;
  info.insert(QStringLiteral("deviceName"), settings->getClientName());
  info.insert(QStringLiteral("version"), AppInfo::fullVersion());
  info.insert(QStringLiteral("userAgent"), userAgent);
  info.insert(QStringLiteral("scriptPath"), QStringLiteral("file:///") + extensionPath);

  const QString layout = settings->value(QStringLiteral("main"), QStringLiteral("layout")).toString();
  info.insert(QStringLiteral("mode"), detectMode(layout, QStringLiteral("/run/host/os-release")));

  info.insert(QStringLiteral("sections"), QJsonValue::fromVariant(settings->orderedSections()));

  QJsonObject descriptions;
  for (const QVariant& element : settings->settingDescriptions())
  {
    const QVariantMap section = element.toMap();
    descriptions.insert(section.value(QStringLiteral("key")).toString(),
                        QJsonValue::fromVariant(section.value(QStringLiteral("settings"))));
  }
  info.insert(QStringLiteral("settingsDescriptions"), descriptions);
  info.insert(QStringLiteral("settings"), QJsonValue::fromVariant(settings->allValues(QString())));
  return info;
}

QString NativeShellScript::documentGuard(const QStringList& origins, const QStringList& folders)
{
  QJsonObject trusted;
  trusted.insert(QStringLiteral("origins"), QJsonArray::fromStringList(origins));
  trusted.insert(QStringLiteral("folders"), QJsonArray::fromStringList(folders));
  const QString list = QString::fromUtf8(QJsonDocument(trusted).toJson(QJsonDocument::Compact));
  // Runs before anything of the document's own, so the builtins it uses are still the engine's. The
  // address alone is not enough: about:blank and a document written by script carry their creator's
  // origin, and a sandboxed page has none, so the document's own origin must agree with its address.
  // A local page is compared as written: the view shows local pages only at their canonical address, the
  // form the folders come in (TrustedOrigins::canonicalLocalUrl), so the two decide alike.
  // The error stops the rest of the injected text.
  return QStringLiteral(R"JS((function () {
    "use strict";
    var trusted = %1;
    var where = window.location;
    var allowed = false;
    var origin = String(window.origin);
    try {
        if ((where.protocol === "http:" || where.protocol === "https:") && origin === where.origin) {
            origin = where.protocol + "//" + where.hostname + ":" + (where.port || (where.protocol === "https:" ? "443" : "80"));
            allowed = trusted.origins.indexOf(origin) >= 0;
        } else if (where.protocol === "file:" && where.host === "") {
            var path = decodeURIComponent(where.pathname).replace(/\/{2,}/g, "/");
            if (/^\/[A-Za-z]:\//.test(path)) {
                path = path.charAt(1).toUpperCase() + path.slice(2);
            }
            origin = "file://" + path;
            allowed = trusted.folders.some(function (folder) { return path.indexOf(folder + "/") === 0; });
        }
    } catch (e) {
        allowed = false;
    }
    if (!allowed) {
        try {
            delete window.qt;
        } catch (e) {
        }
        try {
            Object.defineProperty(window, "qt", { get: function () { return undefined; }, set: function () {}, configurable: false });
        } catch (e) {
        }
        throw new Error("Native shell withheld from a document of " + origin);
    }
})();
)JS")
    .arg(list);
}

QString NativeShellScript::text(const QString& userAgent)
{
  QString& script = cache();
  if (!script.isEmpty())
    return script;

  const QString info = LegacyNames::pageInfoObject();
  script = QStringLiteral("const ") + info + QStringLiteral(" = JSON.parse(window.atob(\"") +
           encodeInfoPayload(infoObject(userAgent)) + QStringLiteral("\"));\nwindow.") + info + QStringLiteral(" = ") +
           info + QStringLiteral(";\n");
  script += joinScripts(extensionScripts());
  return script;
}
