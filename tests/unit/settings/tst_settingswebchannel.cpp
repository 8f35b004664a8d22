/*
 * Talks to the settings object as a web page would, by feeding JSON messages through a recording
 * transport into a QWebChannel, and checks the result in the object, in the files and in the
 * messages sent back. Setup sends the Init message once and keeps the reply, which describes the
 * object; the tests look up in it the numbers by which messages name methods and signals. The
 * tests share one settings object, channel and transport, so values and signal connections made by
 * one are still there for the next.
 */
#include <QJsonArray>
#include <QWebChannel>
#include <QWebChannelAbstractTransport>
#include <QtTest>

#include "SettingsFixture.h"
#include "support/WebChannelPage.h"

// The web channel's message types, as the shared page fixture names them.
using enum WebChannelPage::MessageType;

class TestSettingsWebChannel : public QObject
{
  Q_OBJECT

private:
  // Each list holds arrays that start with a name and its number. An unknown name gives -1, which
  // the callers can tell from a valid index.
  int memberIndex(const QJsonObject& objectInfo, const char* list, const QString& name)
  {
    for (const QJsonValue& entry : objectInfo.value(QLatin1String(list)).toArray())
    {
      if (entry.toArray().at(0).toString() == name)
        return entry.toArray().at(1).toInt();
    }
    return -1;
  }

  // Searches from the newest message back, since replies and signals of earlier steps may still be
  // recorded. Without a match the result is an empty object.
  QJsonObject lastOfType(int type)
  {
    for (auto it = m_transport.sent.crbegin(); it != m_transport.sent.crend(); ++it)
    {
      if (it->value(QLatin1String("type")).toInt() == type)
        return *it;
    }
    return QJsonObject();
  }

  // Members are constructed in this order and destroyed in reverse, so the profile exists before
  // the settings object and outlives it.
  TempProfile m_profile;
  TestSettings m_settings;
  QWebChannel m_channel;
  RecordingTransport m_transport;
  QJsonObject m_info;

private Q_SLOTS:
  void initTestCase()
  {
    QVERIFY(m_settings.initialize());
    m_channel.registerObject(QStringLiteral("settings"), &m_settings);
    m_channel.connectTo(&m_transport);
    m_transport.fromPage({{"type", Init}, {"id", 1}});
    const QJsonObject response = lastOfType(Response);
    QCOMPARE(response.value(QLatin1String("id")).toInt(), 1);
    // The reply lists the registered objects under the names they were registered with, here
    // "settings".
    m_info = response.value(QLatin1String("data")).toObject().value(QLatin1String("settings")).toObject();
    QVERIFY(!m_info.isEmpty());
  }

  void pageSetValueReachesFileAndPageSignal()
  {
    const int signal = memberIndex(m_info, "signals", QStringLiteral("sectionValueUpdate"));
    const int method = memberIndex(m_info, "methods", QStringLiteral("setValue"));
    QVERIFY(signal >= 0);
    QVERIFY(method >= 0);
    // The channel forwards a signal only after the page has connected to it, so this must come
    // before the call that causes it.
    m_transport.fromPage({{"type", ConnectToSignal}, {"object", "settings"}, {"signal", signal}});

    // Drops the earlier messages, so that a signal found below must come from this call.
    m_transport.sent.clear();
    m_transport.fromPage({{"type", InvokeMethod},
                          {"object", "settings"},
                          {"method", method},
                          {"id", 2},
                          {"args", QJsonArray{"main", "alwaysOnTop", true}}});

    QCOMPARE(m_settings.value(QStringLiteral("main"), QStringLiteral("alwaysOnTop")), QVariant(true));
    // The write has to be in the file as soon as the message is handled; nothing here waits for
    // it.
    QCOMPARE(fileSection(m_profile.settingsPath(), QStringLiteral("main")).value(QLatin1String("alwaysOnTop")),
             QJsonValue(true));
    const QJsonObject emitted = lastOfType(Signal);
    QCOMPARE(emitted.value(QLatin1String("signal")).toInt(), signal);
    QCOMPARE(emitted.value(QLatin1String("args")).toArray(), (QJsonArray{"main", QJsonObject{{"alwaysOnTop", true}}}));
  }

  void pageReadsValuesAndDescriptions()
  {
    const int method = memberIndex(m_info, "methods", QStringLiteral("settingDescriptions"));
    QVERIFY(method >= 0);
    m_transport.fromPage(
      {{"type", InvokeMethod}, {"object", "settings"}, {"method", method}, {"id", 3}, {"args", QJsonArray{}}});
    const QJsonObject response = lastOfType(Response);
    // The id ties the reply to this request and rules out an older reply left in the recording.
    QCOMPARE(response.value(QLatin1String("id")).toInt(), 3);
    const QJsonArray sections = response.value(QLatin1String("data")).toArray();
    QCOMPARE(sections.size(), 5);
    QCOMPARE(sections.at(0).toObject().value(QLatin1String("key")).toString(), QStringLiteral("main"));

    // The tray property travels with its current value.
    bool trayFound = false;
    for (const QJsonValue& property : m_info.value(QLatin1String("properties")).toArray())
    {
      // A property entry holds its number, name, notify signal and value, in that order. The value
      // is the one from the time of the Init message.
      if (property.toArray().at(1).toString() == QLatin1String("windowsTrayIcon"))
        trayFound = property.toArray().at(3) == QJsonValue(false);
    }
    QVERIFY(trayFound);
  }

  void pageReplacesAWholeSection()
  {
    const int group = memberIndex(m_info, "signals", QStringLiteral("groupUpdate"));
    m_transport.fromPage({{"type", ConnectToSignal}, {"object", "settings"}, {"signal", group}});
    const int method = memberIndex(m_info, "methods", QStringLiteral("setValues"));
    m_transport.fromPage(
      {{"type", InvokeMethod},
       {"object", "settings"},
       {"method", method},
       {"id", 4},
       {"args", QJsonArray{QJsonObject{{"key", "pagestore"}, {"value", QJsonObject{{"servers", QJsonArray{"a"}}}}}}}});
    // setValues takes a single object with key and value, where setValue takes three separate
    // arguments. This section is looked up in the storage file, not in the settings file that the
    // first test reads.
    QCOMPARE(m_settings.value(QStringLiteral("pagestore"), QStringLiteral("servers")), QVariant(QVariantList{"a"}));
    QCOMPARE(fileSection(m_profile.storagePath(), QStringLiteral("pagestore")).value(QLatin1String("servers")),
             QJsonValue(QJsonArray{"a"}));

    // Signals connected by earlier tests are recorded too, so the list is emptied to make the last
    // signal the one caused by the new choices.
    m_transport.sent.clear();
    m_settings.replacePossibleValues(QStringLiteral("audio"), QStringLiteral("device"), {});
    QCOMPARE(lastOfType(Signal).value(QLatin1String("signal")).toInt(), group);
  }
};

QTEST_GUILESS_MAIN(TestSettingsWebChannel)
#include "tst_settingswebchannel.moc"
