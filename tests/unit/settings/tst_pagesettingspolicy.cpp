// The saved server decides which origins the program trusts, so the page stores one only while the
// program's own server-selection page is shown (the view answers that); any page may clear it, as the
// settings dialog's reset does, and a section map that carries it unchanged still passes.
#include <QtTest>

#include "SettingsFixture.h"
#include "settings/PageSettingsPolicy.h"
#include "support/WebChannelPage.h"

// Calls go through a WebChannelPage, so they reach the settings as the page's own calls do. The
// checks then read the value back natively and, where it matters, from the file.
class TestPageSettingsPolicy : public QObject
{
  Q_OBJECT

  std::unique_ptr<TempProfile> m_profile;
  std::unique_ptr<TestSettings> m_settings;
  std::unique_ptr<WebChannelPage> m_page;
  // The query installed in init() reads this at each call, so a test changes the answer by setting
  // the flag, without installing a new query.
  bool m_selectionShown = false;

  QString saved() { return m_settings->value(QStringLiteral("main"), QStringLiteral("userWebClient")).toString(); }

private Q_SLOTS:
  void init()
  {
    m_profile = std::make_unique<TempProfile>();
    QVERIFY(m_profile->isValid());
    m_settings = startSettings();
    QVERIFY(m_settings);
    // Stored natively, which the page's rule does not stop although no selection page is shown;
    // every test therefore starts with this server saved.
    m_settings->storeValue(QStringLiteral("main"), QStringLiteral("userWebClient"),
                           QStringLiteral("http://media.home:8096"));
    m_page = std::make_unique<WebChannelPage>();
    m_page->publish(QStringLiteral("settings"), m_settings.get());
    m_selectionShown = false;
    PageSettingsPolicy::setServerChoiceQuery([this] { return m_selectionShown; });
  }

  void cleanup()
  {
    // The query is set through a static call and captures this, so it has to go before the test
    // object does. The page goes before the settings it holds by raw pointer, and the profile with
    // the files goes last.
    PageSettingsPolicy::setServerChoiceQuery(nullptr);
    m_page.reset();
    m_settings.reset();
    m_profile.reset();
  }

  void anotherServerIsRefusedOutsideTheSelectionPage_data()
  {
    QTest::addColumn<bool>("withQuery");
    QTest::addColumn<QString>("method");
    QTest::newRow("setValue, a server page shown") << true << "setValue";
    QTest::newRow("setValues, a server page shown") << true << "setValues";
    QTest::newRow("setValue, nobody answers for the view") << false << "setValue";
  }

  void anotherServerIsRefusedOutsideTheSelectionPage()
  {
    QFETCH(bool, withQuery);
    QFETCH(QString, method);
    if (!withQuery)
      PageSettingsPolicy::setServerChoiceQuery(nullptr);
    // Bytes are compared, not the file's presence, because a rewrite with the same content is no
    // failure here.
    const QByteArray before = readAll(m_profile->settingsPath());
    // ignoreMessage() also fails the test when the line does not appear, so this checks that the
    // refusal is reported.
    QTest::ignoreMessage(QtWarningMsg, "Refused a setting from the page: main.userWebClient is chosen only on the "
                                       "program's server-selection page");
    if (method == QLatin1String("setValue"))
    {
      m_page->call(QStringLiteral("settings"), method, {"main", "userWebClient", "http://evil.example:8096"});
    }
    else
    {
      // setValues replaces a whole section, so the map starts from the current values and differs
      // in the server alone. Otherwise other keys would fall back to their defaults and the file
      // would change for another reason.
      QJsonObject main = QJsonObject::fromVariantMap(m_settings->allValues(QStringLiteral("main")).toMap());
      main.insert(QStringLiteral("userWebClient"), QStringLiteral("http://evil.example:8096"));
      m_page->call(QStringLiteral("settings"), method, {QJsonObject{{"key", "main"}, {"value", main}}});
    }
    QCOMPARE(saved(), QStringLiteral("http://media.home:8096"));
    QCOMPARE(readAll(m_profile->settingsPath()), before);
  }

  void selectionPageSavesTheUsersServer()
  {
    m_selectionShown = true;
    m_page->call(QStringLiteral("settings"), QStringLiteral("setValue"),
                 {"main", "userWebClient", "http://other.home:8096"});
    QCOMPARE(saved(), QStringLiteral("http://other.home:8096"));
    QCOMPARE(fileSection(m_profile->settingsPath(), QStringLiteral("main")).value(QLatin1String("userWebClient")),
             QJsonValue("http://other.home:8096"));
  }

  void anyPageMayClearIt_data()
  {
    QTest::addColumn<QString>("method");
    QTest::newRow("the dialog's reset") << "setValue";
    QTest::newRow("a whole-section reset") << "resetToDefault";
  }

  void anyPageMayClearIt()
  {
    QFETCH(QString, method);
    // A refusal is a warning that begins with "Refused", so this turns it into a failure even if
    // the value came out right.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^Refused")));
    if (method == QLatin1String("setValue"))
      m_page->call(QStringLiteral("settings"), method, {"main", "userWebClient", ""});
    else
      m_page->call(QStringLiteral("settings"), method, {"main"});
    QCOMPARE(saved(), QString());
  }

  // The flag is still false here: a value equal to the saved one passes without the selection
  // page.
  void theSavedServerSentBackPasses()
  {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^Refused")));
    m_page->call(QStringLiteral("settings"), QStringLiteral("setValue"),
                 {"main", "userWebClient", "http://media.home:8096"});
    QCOMPARE(saved(), QStringLiteral("http://media.home:8096"));
  }

  void sectionMapCarryingItUnchangedPasses()
  {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^Refused")));
    QJsonObject main = QJsonObject::fromVariantMap(m_settings->allValues(QStringLiteral("main")).toMap());
    // A second key is changed so the test can tell a map that was applied from one that was
    // dropped whole; the server alone would look the same in both cases.
    main.insert(QStringLiteral("alwaysOnTop"), true);
    m_page->call(QStringLiteral("settings"), QStringLiteral("setValues"),
                 {QJsonObject{{"key", "main"}, {"value", main}}});
    QCOMPARE(m_settings->value(QStringLiteral("main"), QStringLiteral("alwaysOnTop")), QVariant(true));
    QCOMPARE(saved(), QStringLiteral("http://media.home:8096"));
  }
};

QTEST_MAIN(TestPageSettingsPolicy)
#include "tst_pagesettingspolicy.moc"
