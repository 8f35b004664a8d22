/*
 * Checks the script handed to the page: a prologue carrying a Base64-encoded JSON object, followed
 * by the wrapped extension scripts. The script is fetched once, after a prepared settings file has
 * been loaded, and the tests on its content share that text, with payloadJson extracting the JSON
 * from it. Encoding, joining and mode detection are also tried separately through static functions
 * with their own input files. One test runs a joined script in a JavaScript engine to see how a
 * failing part affects its neighbours.
 */
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <memory>

#include "input/InputComponent.h"
#include "settings/SettingsFixture.h"
#include "components/system/NativeShellScript.h"
#include "components/system/SystemComponent.h"

namespace
{
// The keys of a JSON object's text in the order the text holds them (outermost level only).
QStringList topLevelKeys(const QByteArray& json)
{
  // The text is scanned by hand because a parsed QJsonObject hands out its keys sorted and so
  // cannot show their order in the text.
  QStringList keys;
  int depth = 0;
  bool inString = false;
  int stringStart = -1;
  for (int i = 0; i < json.size(); ++i)
  {
    const char c = json.at(i);
    if (inString)
    {
      // Skips the character after a backslash, so an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
      {
        inString = false;
        // A string is a key when a colon follows its closing quote directly, which holds for
        // compact JSON without spaces. At depth 1 only the outer object counts: {"a":{"b":1}}
        // yields just "a".
        if (depth == 1 && i + 1 < json.size() && json.at(i + 1) == ':')
          keys << QString::fromUtf8(json.mid(stringStart + 1, i - stringStart - 1));
      }
      continue;
    }
    if (c == '"')
    {
      inString = true;
      stringStart = i;
    }
    else if (c == '{' || c == '[')
      ++depth;
    else if (c == '}' || c == ']')
      --depth;
  }
  return keys;
}

// The prologue may start the text or follow a line feed. The first group captures the Base64 text,
// and the match ends after the line that assigns window.kezInfo, which is where the scripts begin.
const QRegularExpression prologuePattern(QStringLiteral(
  "(?:^|\n)const kezInfo = JSON\\.parse\\(window\\.atob\\(\"([A-Za-z0-9+/=]*)\"\\)\\);\nwindow\\.kezInfo = kezInfo;\n"));

// Returns empty bytes both when the prologue is not found and when its Base64 is malformed,
// because the strict option gives no partial result. Callers therefore check for emptiness or let
// the later comparisons fail.
QByteArray payloadJson(const QString& script)
{
  const QRegularExpressionMatch match = prologuePattern.match(script);
  if (!match.hasMatch())
    return QByteArray();
  return QByteArray::fromBase64(match.captured(1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
}
}

// The profile lives as long as the test object, and m_script is set in initTestCase and only read
// afterwards.
class TestNativeShellScript : public QObject
{
  Q_OBJECT

  std::unique_ptr<TempProfile> m_profile;
  QString m_script;

private Q_SLOTS:
  void initTestCase()
  {
    m_profile = std::make_unique<TempProfile>();
    QVERIFY(m_profile->isValid());
    // A stored name with an accented letter and a character beyond the basic plane, and a stored value
    // of a hidden section, both as the settings file holds them.
    const QByteArray settings = QStringLiteral(R"({"sections": {"system": {"systemname": "Zéphyr 😀 salon"},
      "path": {"startupurl_extension": "/srv/ext/"}, "main": {"layout": "desktop"}}, "version": 7})")
                                  .toUtf8();
    // The file has to be written before the settings component initialises, since that is when its
    // values are loaded. The script comes last, as it is built from the settings and is not
    // rebuilt later.
    QVERIFY(writeAll(m_profile->settingsPath(), settings));
    QVERIFY(SettingsComponent::instance()->initialize());
    QVERIFY(InputComponent::instance()->initialize());
    QVERIFY(SystemComponent::instance()->initialize());
    m_script = SystemComponent::instance()->getNativeShellScript();
  }

  void payloadIsAsciiJsonWithTheEightKeys()
  {
    const QByteArray json = payloadJson(m_script);
    QVERIFY2(!json.isEmpty(), qPrintable(m_script.left(200)));
    // The cast matters where char is signed: a byte such as 0xc3 would be negative there and slip
    // under the limit.
    for (const char c : json)
      QVERIFY2(uchar(c) < 0x80, "payload JSON is not pure ASCII");
    QVERIFY(!json.contains('\n'));

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(document.isObject());
    QCOMPARE(topLevelKeys(json), QStringList({"deviceName", "mode", "scriptPath", "sections", "settings",
                                              "settingsDescriptions", "userAgent", "version"}));

    const QJsonObject info = document.object();
    QCOMPARE(info.value("version").toString(), QStringLiteral("2.0.0-dev"));
    QCOMPARE(info.value("userAgent").toString(), SystemComponent::instance()->getUserAgent());
    QCOMPARE(info.value("scriptPath").toString(), QStringLiteral("file:////srv/ext/"));
    QCOMPARE(info.value("mode").toString(), QStringLiteral("desktop"));
  }

  // In the page, atob returns one character per byte, so raw UTF-8 would arrive garbled. With
  // escapes the JSON is plain ASCII, and JSON.parse restores the characters. The test looks at the
  // escaped text first and then at the parsed value, both for deviceName and inside the settings.
  void nonAsciiTextSurvivesEscaping()
  {
    const QByteArray json = payloadJson(m_script);
    // The accented letter as one escape, the emoji as a surrogate pair of escapes.
    QVERIFY(json.contains("\"deviceName\":\"Z\\u00e9phyr \\ud83d\\ude00 salon\""));
    const QJsonObject info = QJsonDocument::fromJson(json).object();
    QCOMPARE(info.value("deviceName").toString(), QStringLiteral("Zéphyr 😀 salon"));
    QCOMPARE(info.value("settings").toObject().value("system").toObject().value("systemname").toString(),
             QStringLiteral("Zéphyr 😀 salon"));
  }

  void encodingIsStandardBase64()
  {
    // Bytes 0xfb/0xff of the JSON text need "+" and "/" in the standard alphabet; padding is kept.
    QJsonObject object{{"k", QStringLiteral("?>?")}};
    const QString encoded = NativeShellScript::encodeInfoPayload(object);
    QCOMPARE(encoded, QString::fromLatin1(QByteArray(R"({"k":"?>?"})").toBase64()));
    // The invalid byte turns into the replacement character, which is escaped as six ASCII
    // characters. That makes 14 bytes, two more than a multiple of three, hence one padding sign.
    QCOMPARE(NativeShellScript::encodeInfoPayload(QJsonObject{{"a", "\xff"}}).right(1), QStringLiteral("="));
    // Long enough that an encoder which wraps its output into lines would have to insert a break;
    // a line feed would split the string literal in the prologue.
    QVERIFY(!NativeShellScript::encodeInfoPayload(QJsonObject{{"k", QString(200, 'x')}}).contains('\n'));
  }

  void sectionsAndDescriptions()
  {
    const QJsonObject info = QJsonDocument::fromJson(payloadJson(m_script)).object();

    QStringList sectionKeys;
    for (const QJsonValue& section : info.value("sections").toArray())
      sectionKeys << section.toObject().value("key").toString();
    // The sections are a JSON array, so this compares their order as well, whereas the keys of the
    // descriptions object below come out sorted in any case.
    QCOMPARE(sectionKeys, QStringList({"audio", "main", "other", "subtitles", "video"}));

    const QJsonObject descriptions = info.value("settingsDescriptions").toObject();
    QCOMPARE(descriptions.keys(), QStringList({"audio", "main", "other", "subtitles", "video"}));
    QVERIFY(descriptions.value("main").isArray());
    QStringList mainKeys;
    for (const QJsonValue& setting : descriptions.value("main").toArray())
      mainKeys << setting.toObject().value("key").toString();
    // Shown settings only: the hidden layout keys stay out.
    QVERIFY(mainKeys.contains("fullscreen"));
    QVERIFY(!mainKeys.contains("webMode") && !mainKeys.contains("layout"));

    const QJsonObject settings = info.value("settings").toObject();
    // The values cover hidden sections such as path and system too, unlike the descriptions. The
    // layout setting is an example: it has no description but its value is still passed to the
    // page.
    for (const char* section : {"path", "system", "state", "main", "audio", "video", "subtitles", "other"})
      QVERIFY2(settings.contains(section), section);
    QCOMPARE(settings.value("main").toObject().value("layout").toString(), QStringLiteral("desktop"));
  }

  void scriptsFollowThePrologueInOrder()
  {
    const QRegularExpressionMatch match = prologuePattern.match(m_script);
    QVERIFY(match.hasMatch());
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QVERIFY(channel.open(QIODevice::ReadOnly));
    const QString channelText = QString::fromUtf8(channel.readAll());
    QVERIFY(channelText.contains("QWebChannel"));
    // The web channel's client comes first, so every script after it can open the channel.
    const QString channelPart = NativeShellScript::wrapPart(QStringLiteral("qwebchannel.js"), channelText) + '\n';
    // Compares exactly as many characters as the wrapped first part has, starting right behind the
    // prologue, so nothing may stand between the two.
    QCOMPARE(m_script.mid(match.capturedEnd(), channelPart.size()), channelPart);

    QCOMPARE(NativeShellScript::extensionScripts(),
             QStringList({":/qtwebchannel/qwebchannel.js", ":/web-client/extension/mpvVideoPlayer.js",
                          ":/web-client/extension/mpvAudioPlayer.js", ":/web-client/extension/inputPlugin.js",
                          ":/web-client/extension/updatePlugin.js", ":/web-client/extension/connectivityHelper.js",
                          ":/web-client/extension/nativeshell.js"}));
  }

  // Changes two settings that went into the script and expects the old text all the same. The
  // changed values stay in the singleton, which does no harm because the tests declared after this
  // one use only static functions with explicit input.
  void builtOnceForTheWholeRun()
  {
    SettingsComponent::instance()->setValue("system", "systemname", QStringLiteral("Another name"));
    SettingsComponent::instance()->setValue("main", "layout", QStringLiteral("tv"));
    QCOMPARE(SystemComponent::instance()->getNativeShellScript(), m_script);
  }

  void missingResourceLeavesAnEmptyLine()
  {
    QTemporaryDir dir;
    const QString first = dir.filePath("first.js");
    const QString missing = dir.filePath("missing.js");
    const QString last = dir.filePath("last.js");
    QVERIFY(writeAll(first, "var first = 1;"));
    QVERIFY(writeAll(last, "var last = \"\xc3\xa9\";"));

    // The expectation has to be registered before the call. It keeps the message out of the output
    // and also fails the test if the message never comes.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Failed to load \"%1\" from qrc").arg(missing)));
    const QString joined = NativeShellScript::joinScripts({first, missing, last});
    // Each part is followed by one line feed, and the missing one contributes an empty text, so
    // two line feeds meet between the first and the last script.
    QCOMPARE(joined, NativeShellScript::wrapPart("first.js", "var first = 1;") + "\n\n" +
                       NativeShellScript::wrapPart("last.js", QStringLiteral("var last = \"é\";")) + "\n");
  }

  // Run in a JavaScript engine: a part that throws is reported and every part behind it runs, and what a
  // part declares at its top level stays global.
  void aThrowingPartLeavesTheOthers()
  {
    QTemporaryDir dir;
    const QString first = dir.filePath("first.js");
    const QString throwing = dir.filePath("throwing.js");
    const QString missing = dir.filePath("missing.js");
    const QString last = dir.filePath("last.js");
    QVERIFY(writeAll(first, "var first = 1;\nvar base = function () { return \"base\"; };"));
    // The second line throws because the name is undefined, so "before" gets its value and "after"
    // must not.
    QVERIFY(writeAll(throwing, "var before = 1;\nundefinedBase.extend();\nvar after = 1;"));
    // Ends in a line comment without a line feed.
    QVERIFY(writeAll(last, "var last = typeof base === \"function\" ? base() : \"gone\"; // no line feed"));

    QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Failed to load \"%1\" from qrc").arg(missing)));
    const QString joined = NativeShellScript::joinScripts({first, throwing, missing, last});

    QJSEngine engine;
    // A bare QJSEngine has no console object, so one is supplied that collects each error call as
    // a single text with its arguments joined by spaces. It has to exist before the joined script
    // runs.
    engine.evaluate(QStringLiteral(
      "var errors = []; var console = { error: function () { errors.push(Array.prototype.join.call(arguments, ' ')); } };"));
    const QJSValue result = engine.evaluate(joined);
    // An exception that escaped its wrapper would come back as the result here.
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    const QJSValue global = engine.globalObject();
    QCOMPARE(global.property("first").toInt(), 1);
    QCOMPARE(global.property("before").toInt(), 1);
    QVERIFY(global.property("after").isUndefined());
    // The value "base" proves two things: the last part ran after the failure, and it could see
    // the function declared in the first.
    QCOMPARE(global.property("last").toString(), QStringLiteral("base"));
    // Only the throwing part reports an error in the script. The missing one shows up solely in
    // the Qt log.
    QCOMPARE(global.property("errors").property("length").toInt(), 1);
    QCOMPARE(global.property("errors").property(0).toString(),
             QStringLiteral("Page script throwing.js failed: ReferenceError: undefinedBase is not defined"));
  }

  void steamOsMode_data()
  {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("mode");

    // A null array stands for a file that is not created at all, which steamOsMode tells apart
    // with isNull.
    QTest::newRow("no file") << QByteArray() << "desktop"
                             << "desktop";
    QTest::newRow("steamos first line") << QByteArray("NAME=\"SteamOS\"\nID=steamos\n") << "desktop"
                                        << "tv";
    // The name may stand on any line of the file. The spelling counts, though: the row below with
    // "steamos" in lower case keeps the desktop layout.
    QTest::newRow("steamos later line") << QByteArray("ID=steamos\nPRETTY=x\nNAME=\"SteamOS\"\n") << "desktop"
                                        << "tv";
    QTest::newRow("lower case only") << QByteArray("NAME=\"steamos\"\n") << "desktop"
                                     << "desktop";
    QTest::newRow("other system") << QByteArray("NAME=\"Debian GNU/Linux\"\n") << "desktop"
                                  << "desktop";
    QTest::newRow("tv layout stays") << QByteArray("NAME=\"Fedora\"\n") << "tv"
                                     << "tv";
  }

  void steamOsMode()
  {
    QFETCH(QByteArray, content);
    QFETCH(QString, layout);
    QFETCH(QString, mode);

    QTemporaryDir dir;
    const QString path = dir.filePath("os-release");
    if (!content.isNull())
      QVERIFY(writeAll(path, content));
    // The path is a parameter, so the outcome does not depend on the system running the test. A
    // match replaces "desktop" by "tv"; otherwise the layout is returned as given.
    QCOMPARE(NativeShellScript::detectMode(layout, path), mode);
  }

  // A path that exists but cannot be read has to give the same result as no file: the layout
  // stays.
  void unreadableOsReleaseKeepsLayout()
  {
    QTemporaryDir dir;
    // A folder exists at the path but does not open as a file.
    QVERIFY(QDir().mkpath(dir.filePath("os-release")));
    QCOMPARE(NativeShellScript::detectMode(QStringLiteral("desktop"), dir.filePath("os-release")),
             QStringLiteral("desktop"));
  }
};

QTEST_MAIN(TestNativeShellScript)
#include "tst_nativeshellscript.moc"
