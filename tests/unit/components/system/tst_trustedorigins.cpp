/*
 * Checks which page addresses TrustedOrigins accepts, using a small folder tree built once in a
 * temporary directory. Web addresses are judged by scheme, host and port, local ones by the folder
 * their resolved file lies in. A TrustedOrigins object also remembers addresses added with
 * addResolved, so the tests make a fresh one wherever that memory could matter. One test runs the
 * script from NativeShellScript in a JavaScript engine and compares its verdict with that of
 * isTrusted.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "components/system/NativeShellScript.h"
#include "components/system/TrustedOrigins.h"

class TestTrustedOrigins : public QObject
{
  Q_OBJECT

  QTemporaryDir m_root;
  // Ends in a slash, so file names can be appended to it directly.
  QString m_extension;

private Q_SLOTS:
  // Runs once before the other tests; if a check in here fails, Qt Test skips them all. Folders
  // are made first because opening a file for writing does not create its parent folder.
  void initTestCase()
  {
    QVERIFY(m_root.isValid());
    m_extension = m_root.filePath(QStringLiteral("web-client/extension/"));
    QVERIFY(QDir().mkpath(m_extension));
    QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("web-client/other"))));
    QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("local-client"))));
    for (const QString& file : {QStringLiteral("web-client/extension/find-webclient.html"),
                                QStringLiteral("web-client/other/page.html"), QStringLiteral("secret.html"),
                                QStringLiteral("local-client/index.html"), QStringLiteral("local-client/more.html")})
    {
      // The files stay empty, since only their place in the tree counts. Each one is closed when f
      // goes out of scope.
      QFile f(m_root.filePath(file));
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // A link inside the extension folder that leads out of it.
    QVERIFY(QFile::link(m_root.filePath(QStringLiteral("secret.html")), m_extension + QStringLiteral("escape.html")));
  }

  void origin_data()
  {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("origin");
    QTest::newRow("http default port") << "http://Media.Example/web/"
                                       << "http://media.example:80";
    QTest::newRow("https default port") << "https://media.example/web/"
                                        << "https://media.example:443";
    QTest::newRow("explicit port") << "http://127.0.0.1:8321/x"
                                   << "http://127.0.0.1:8321";
    // As the browser engine spells a document's origin, which the injected check compares with.
    QTest::newRow("IPv6 in brackets") << "http://[::1]:8321/web/"
                                      << "http://[::1]:8321";
    QTest::newRow("international name as ACE") << "http://b\u00fccher.example/"
                                               << "http://xn--bcher-kva.example:80";
    QTest::newRow("file") << "file:///etc/passwd" << QString();
    QTest::newRow("data") << "data:text/html,x" << QString();
  }

  // originOf is static, so no object is needed. QString compares null and empty as equal, so
  // either satisfies the file and data rows.
  void origin()
  {
    QFETCH(QString, url);
    QFETCH(QString, origin);
    QCOMPARE(TrustedOrigins::originOf(QUrl(url)), origin);
  }

  // Most rows keep the same configured address and change one part of the visited one, so a
  // failing row names the part that was judged wrongly.
  void trust_data()
  {
    QTest::addColumn<QStringList>("configured");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("trusted");

    // A full page address is configured, yet it stands for its whole origin: "/other" on port 8321
    // is trusted, while the very same path on port 8322 is not.
    const QStringList server{QStringLiteral("http://127.0.0.1:8321/web/index.html")};
    QTest::newRow("configured page") << server << "http://127.0.0.1:8321/web/index.html" << true;
    QTest::newRow("other path, same origin") << server << "http://127.0.0.1:8321/other" << true;
    QTest::newRow("other port") << server << "http://127.0.0.1:8322/web/index.html" << false;
    QTest::newRow("other scheme") << server << "https://127.0.0.1:8321/web/index.html" << false;
    QTest::newRow("other host") << server << "http://localhost:8321/web/index.html" << false;
    QTest::newRow("default port spelled out")
      << QStringList{"http://media.example/"} << "http://media.example:80/web" << true;
    // A saved value may lack a scheme; it then has to match the http address of that host and
    // port.
    QTest::newRow("saved bare host and port") << QStringList{"127.0.0.1:8321"} << "http://127.0.0.1:8321/web/" << true;
    // The list holds one empty string rather than nothing, so an unset value must not match any
    // server.
    QTest::newRow("nothing configured") << QStringList{QString()} << "http://127.0.0.1:8321/" << false;
    QTest::newRow("data address") << server << "data:text/html,<p>x</p>" << false;
    QTest::newRow("about:blank") << server << "about:blank" << false;
  }

  // Each row gets its own TrustedOrigins, so the verdict rests on the configured list and the
  // extension folder alone.
  void trust()
  {
    QFETCH(QStringList, configured);
    QFETCH(QString, url);
    QFETCH(bool, trusted);
    TrustedOrigins origins;
    QCOMPARE(origins.isTrusted(QUrl(url), configured, m_extension), trusted);
  }

  // Local pages are trusted by where the file really is. The first checks pass no configured
  // address, which leaves the extension folder as the only source of trust.
  void localPages()
  {
    TrustedOrigins origins;
    const auto local = [this](const QString& path) { return QUrl::fromLocalFile(m_root.filePath(path)); };
    QVERIFY(origins.isTrusted(local("web-client/extension/find-webclient.html"), {}, m_extension));
    // Doubled separators, as the page's own script path produces them.
    QVERIFY(origins.isTrusted(QUrl(QStringLiteral("file://") + m_extension + QStringLiteral("/find-webclient.html")),
                              {}, m_extension));
    // The page shares the parent web-client with the extension folder, which is not enough. The
    // next check reaches the same page through ".." from inside the folder and must get the same
    // answer.
    QVERIFY(!origins.isTrusted(local("web-client/other/page.html"), {}, m_extension));
    QVERIFY(
      !origins.isTrusted(QUrl::fromLocalFile(m_extension + QStringLiteral("../other/page.html")), {}, m_extension));
    // The link itself sits in the extension folder, but its target secret.html lies in the root;
    // the target decides.
    QVERIFY(!origins.isTrusted(local("web-client/extension/escape.html"), {}, m_extension));
    QVERIFY(!origins.isTrusted(local("secret.html"), {}, m_extension));
    // The path is inside the folder, but a file that does not exist has no canonical path and is
    // refused.
    QVERIFY(!origins.isTrusted(local("web-client/extension/missing.html"), {}, m_extension));
    // A web client configured as a local file brings its own folder, nothing beside it.
    const QStringList configured{local("local-client/index.html").toString()};
    QVERIFY(origins.isTrusted(local("local-client/more.html"), configured, m_extension));
    QVERIFY(!origins.isTrusted(local("secret.html"), configured, m_extension));
  }

  // Covers the two lists handed to the injected script: web origins, and folders for local pages.
  void listsForTheInjectedCheck()
  {
    TrustedOrigins origins;
    // addResolved answers whether the origin is new. The second address differs from the first
    // only in its path, so it adds nothing and gives false.
    QVERIFY(origins.addResolved(QStringLiteral("https://media.example:8920/web/index.html")));
    QVERIFY(!origins.addResolved(QStringLiteral("https://media.example:8920/other")));
    const QStringList configured{
      QStringLiteral("http://Media.Example:8096/web/"), QStringLiteral("127.0.0.1:8321"),
      QUrl::fromLocalFile(m_root.filePath(QStringLiteral("local-client/index.html"))).toString(), QString()};
    QCOMPARE(origins.origins(configured),
             (QStringList{"http://127.0.0.1:8321", "http://media.example:8096", "https://media.example:8920"}));
    // The extension folder comes first, then the folder of the configured index.html. Web
    // addresses and the empty entry add no folder. Both expected paths are canonical, so the test
    // also holds when the temporary directory is itself reached through a link.
    QCOMPARE(TrustedOrigins::folders(configured, m_extension),
             (QStringList{QFileInfo(m_extension).canonicalFilePath(),
                          QFileInfo(m_root.filePath(QStringLiteral("local-client"))).canonicalFilePath()}));
    // With the resolved origin forgotten and nothing configured, no origin may be left over.
    origins.forgetResolved();
    QCOMPARE(origins.origins({}), QStringList());
  }

  // The navigation check and the guard injected into each document decide alike on a local page: the guard,
  // run in a JavaScript engine on the address the view shows the page at, lets exactly the pages through
  // that the navigation check trusts, whichever way (link, "..", doubled "/") the address was written.
  void localPagesDecideAlikeInTheGuard_data()
  {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("page") << "web-client/extension/find-webclient.html" << true;
    // "linked" leads to the extension folder and "linked-client" to its parent. These rows only
    // name the paths; the test function creates the links.
    QTest::newRow("page through a linked folder") << "linked/find-webclient.html" << true;
    QTest::newRow("page through a linked parent") << "linked-client/extension/find-webclient.html" << true;
    QTest::newRow("doubled separator") << "linked//find-webclient.html" << true;
    QTest::newRow("dot-dot back in") << "web-client/other/../extension/find-webclient.html" << true;
    QTest::newRow("link inside leading out") << "web-client/extension/escape.html" << false;
    QTest::newRow("through a link, leading out") << "linked/escape.html" << false;
    QTest::newRow("beside the folder") << "web-client/other/page.html" << false;
    QTest::newRow("outside") << "secret.html" << false;
  }

  void localPagesDecideAlikeInTheGuard()
  {
    QFETCH(QString, path);
    QFETCH(bool, trusted);
    // Made once for all rows: the folder and its parent through links.
    const QString linked = m_root.filePath(QStringLiteral("linked"));
    // The function runs once per row, and QFile::link fails when the name is already taken, so
    // only the first row makes the links.
    if (!QFileInfo::exists(linked))
    {
      QVERIFY(QFile::link(m_extension, linked));
      QVERIFY(
        QFile::link(m_root.filePath(QStringLiteral("web-client")), m_root.filePath(QStringLiteral("linked-client"))));
    }
    // The folder as configured through the link, too.
    for (const QString& extension : {m_extension, linked + QLatin1Char('/')})
    {
      // Joined as text so that ".." and "//" from the row reach the check as they were written.
      const QUrl written(QStringLiteral("file://") + m_root.path() + QLatin1Char('/') + path);
      TrustedOrigins origins;
      QCOMPARE(origins.isTrusted(written, {}, extension), trusted);

      // Where the view shows it: at its canonical address when it is trusted and written otherwise.
      const QUrl canonical = TrustedOrigins::canonicalLocalUrl(written);
      const QUrl shown = canonical.isEmpty() ? written : canonical;
      // An address that is already canonical gives an empty URL. Replacing the written address
      // with the canonical one therefore settles after one step instead of repeating.
      QCOMPARE(TrustedOrigins::canonicalLocalUrl(shown), QUrl());
      // Holds for refused rows too: "linked/escape.html" is shown as secret.html in the root, and
      // that is the path the guard then judges.
      QCOMPARE(shown.toLocalFile(), QFileInfo(written.toLocalFile()).canonicalFilePath());
      QCOMPARE(shown.query(), written.query());

      // A new engine for each run, so no global from an earlier script can influence the guard.
      QJSEngine engine;
      // Stands in for the browser's window, with an opaque origin and an encoded path as a file
      // page has them. JSON does the quoting: the path goes into a one-element array, ["/a"], and
      // cutting the first and last character leaves "/a" as a string literal.
      const QString location = QStringLiteral("var window = { origin: 'null', location: { protocol: 'file:', host: '', "
                                              "pathname: %1 } };")
                                 .arg(QString::fromUtf8(QJsonDocument(QJsonArray{shown.path(QUrl::FullyEncoded)})
                                                          .toJson(QJsonDocument::Compact)
                                                          .mid(1)
                                                          .chopped(1)));
      engine.evaluate(location);
      const QJSValue result = engine.evaluate(
        NativeShellScript::documentGuard({}, TrustedOrigins::folders({}, extension)));
      // The guard stops a page by throwing, which evaluate returns as an error value. A trusted
      // page must therefore give no error, and any other page must give one.
      QVERIFY2(result.isError() != trusted, qPrintable(shown.toString() + QStringLiteral(": ") + result.toString()));
    }
  }

  // Uses a link of its own, so it does not depend on whether the test with the other links ran
  // before it.
  void canonicalAddressKeepsQueryAndFragment()
  {
    const QString linked = m_root.filePath(QStringLiteral("linked-too"));
    QVERIFY(QFile::link(m_extension, linked));
    QUrl written = QUrl::fromLocalFile(linked + QStringLiteral("/find-webclient.html"));
    written.setQuery(QStringLiteral("a=1&b=%20"));
    written.setFragment(QStringLiteral("part"));
    // The expected address is the real file behind the link, with the same query and fragment put
    // back on; only the path may change.
    QUrl expected = QUrl::fromLocalFile(
      QFileInfo(m_extension + QStringLiteral("find-webclient.html")).canonicalFilePath());
    expected.setQuery(QStringLiteral("a=1&b=%20"));
    expected.setFragment(QStringLiteral("part"));
    QCOMPARE(TrustedOrigins::canonicalLocalUrl(written), expected);
    // Nothing to show instead: a web address, a missing file.
    QCOMPARE(TrustedOrigins::canonicalLocalUrl(QUrl(QStringLiteral("http://127.0.0.1:8321/web/"))), QUrl());
    QCOMPARE(TrustedOrigins::canonicalLocalUrl(QUrl::fromLocalFile(linked + QStringLiteral("/missing.html"))), QUrl());
  }

  // A server may send the client on to another address. The configured http origin on port 8096
  // does not cover https on port 8920 until that address is added, and adding it does not open the
  // neighbouring port 8921.
  void resolvedAddresses()
  {
    TrustedOrigins origins;
    const QUrl target(QStringLiteral("https://media.example:8920/web/index.html"));
    QVERIFY(!origins.isTrusted(target, {QStringLiteral("http://media.example:8096")}, m_extension));
    origins.addResolved(QStringLiteral("https://media.example:8920/web/index.html"));
    QVERIFY(origins.isTrusted(target, {QStringLiteral("http://media.example:8096")}, m_extension));
    QVERIFY(!origins.isTrusted(QUrl(QStringLiteral("https://media.example:8921/")), {}, m_extension));
    // Only web addresses count.
    origins.addResolved(QStringLiteral("file:///etc/passwd"));
    QVERIFY(!origins.isTrusted(QUrl(QStringLiteral("file:///etc/passwd")), {}, m_extension));
  }
};

// The moc output has to be included below because a class with Q_OBJECT is defined in a source
// file, not in a header.
QTEST_MAIN(TestTrustedOrigins)
#include "tst_trustedorigins.moc"
