#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>
#include <vector>

#include "base/common/Misc.h"
#include "settings/SettingsComponent.h"
#include "base/paths/AppPaths.h"
#include "base/profiles/ProfileManager.h"

class TestMisc : public QObject
{
  Q_OBJECT

private:
  QString writeFile(const QByteArray& bytes)
  {
    const QString path = m_dir.filePath(QStringLiteral("file%1.json").arg(m_counter++));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
      qFatal("cannot write test file");
    file.write(bytes);
    return path;
  }

  QTemporaryDir m_dir;
  int m_counter = 0;

private Q_SLOTS:
  void readJsonFile_data()
  {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("comment lines dropped, object over several lines")
      << QByteArray("// heading\n{\n  \"a\": 1,\n    // indented note\n  \"b\": \"two\"\n}\n") << true
      << QStringLiteral("b") << QVariant(QStringLiteral("two"));
    QTest::newRow("tab-indented comment")
      << QByteArray("{\n\t// note\n\"a\": true}") << true << QStringLiteral("a") << QVariant(true);
    QTest::newRow("slashes inside a string stay")
      << QByteArray("{\n  \"url\":\n  \"http://host//path\"\n}") << true << QStringLiteral("url")
      << QVariant(QStringLiteral("http://host//path"));
    QTest::newRow("line starting with a quote keeps a later //")
      << QByteArray("{\n\"note\": \"see // here\"\n}") << true << QStringLiteral("note")
      << QVariant(QStringLiteral("see // here"));
    QTest::newRow("CR LF line ends") << QByteArray("// c\r\n{\"a\": 2}\r\n") << true << QStringLiteral("a")
                                     << QVariant(2);
    QTest::newRow("comment after a member is not removed")
      << QByteArray("{\n  \"a\": 1 // trailing note\n}") << false << QString() << QVariant();
    QTest::newRow("block comments are not supported")
      << QByteArray("/* c */ {\"a\": 1}") << false << QString() << QVariant();
    QTest::newRow("empty file") << QByteArray() << false << QString() << QVariant();
    QTest::newRow("only comments") << QByteArray("// one\n  // two\n") << false << QString() << QVariant();
    QTest::newRow("last line without line end")
      << QByteArray("{\"a\":\n3}") << true << QStringLiteral("a") << QVariant(3);
  }

  void readJsonFile()
  {
    QFETCH(QByteArray, text);
    QFETCH(bool, parses);
    QFETCH(QString, key);
    QFETCH(QVariant, expected);

    QJsonParseError error;
    error.error = QJsonParseError::NoError;
    const QJsonDocument doc = Misc::readJsonFile(writeFile(text), &error);
    QCOMPARE(doc.isNull(), !parses);
    if (parses)
    {
      QCOMPARE(error.error, QJsonParseError::NoError);
      QCOMPARE(doc.object().value(key).toVariant(), expected);
    }
    else
    {
      QVERIFY(error.error != QJsonParseError::NoError);
    }
  }

  void readJsonFileMissing()
  {
    QJsonParseError error;
    error.error = QJsonParseError::NoError;
    // No message is expected: callers report a missing file themselves.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    const QJsonDocument doc = Misc::readJsonFile(m_dir.filePath(QStringLiteral("nope.json")), &error);
    QVERIFY(doc.isNull());
    QVERIFY(error.error != QJsonParseError::NoError);
  }

  void computerNameFromManyThreads()
  {
    // First use of the name in this process: the threads race for the one-time lookup.
    std::vector<QString> names(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < names.size(); ++i)
      threads.emplace_back([&names, i] { names[i] = Misc::computerName(); });
    for (std::thread& t : threads)
      t.join();
    for (const QString& name : names)
      QCOMPARE(name, QHostInfo::localHostName());
  }

  void computerNameStaysTheSame()
  {
    const QString first = Misc::computerName();
    QCOMPARE(first, QHostInfo::localHostName());
    QCOMPARE(Misc::computerName(), first);
  }

  void currentPlatformIsWindows() { QCOMPARE(Misc::currentPlatform(), 16); }

  void stripSpecialCharacters_data()
  {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QStringLiteral("Living Room PC-2") << QStringLiteral("Living Room PC-2");
    QTest::newRow("all eighteen") << QStringLiteral("a()<>@,;:\\\"/[]?={}'b") << QStringLiteral("ab");
    QTest::newRow("non-ASCII becomes underscore")
      << QStringLiteral("K\u00fcche \u00e9t\u00e9") << QStringLiteral("K_che _t_");
    QTest::newRow("removed before replaced") << QStringLiteral("(\u00e9)") << QStringLiteral("_");
    QTest::newRow("empty") << QString() << QString();
  }

  void stripSpecialCharacters()
  {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(Misc::stripSpecialCharacters(input), expected);
  }

  void saveFileAtomically()
  {
    const QString path = m_dir.filePath(QStringLiteral("atomic.txt"));
    QVERIFY(Misc::saveFileAtomically(path, "first version, rather long\n"));
    QVERIFY(Misc::saveFileAtomically(path, "second"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("second"));
    // No temporary file is left next to the target.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("atomic.txt*")}, QDir::Files).size(), 1);
  }

  void saveFileAtomicallyFailsWithoutFolder()
  {
    const QString path = m_dir.filePath(QStringLiteral("missing/folder/file.txt"));
    QVERIFY(!Misc::saveFileAtomically(path, "x"));
    QVERIFY(!QFile::exists(path));
  }

  void firstIPv4Address()
  {
    const QString text = Misc::firstIPv4Address();
    if (text.isEmpty())
      return;
    const QHostAddress address(text);
    QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
    QVERIFY(!address.isLoopback());
    QVERIFY(!address.isMulticast());
  }

  void currentUserId()
  {
    QTemporaryDir root;
    AppPaths::setDataDirOverride(root.filePath(QStringLiteral("data")));
    AppPaths::setCacheDirOverride(root.filePath(QStringLiteral("cache")));
    ProfileManager::instance()->setActiveProfile(ProfileManager::createProfile(QStringLiteral("misc")));

    // The page keeps its server connections in a section it creates itself.
    QCOMPARE(Misc::currentUserId(), QString());
    SettingsComponent* settings = SettingsComponent::instance();
    settings->setValues({{QStringLiteral("key"), QStringLiteral("connections")},
                         {QStringLiteral("value"), QVariantMap{{QStringLiteral("servers"), QVariantList()}}}});
    QCOMPARE(Misc::currentUserId(), QString());
    settings->setValues({{QStringLiteral("key"), QStringLiteral("connections")},
                         {QStringLiteral("value"),
                          QVariantMap{{QStringLiteral("users"),
                                       QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("u-1")}},
                                                    QVariantMap{{QStringLiteral("id"), QStringLiteral("u-2")}}}}}}});
    QCOMPARE(Misc::currentUserId(), QStringLiteral("u-1"));
    settings->setValues({{QStringLiteral("key"), QStringLiteral("connections")},
                         {QStringLiteral("value"), QVariantMap{{QStringLiteral("users"), QVariantList()}}}});
    QCOMPARE(Misc::currentUserId(), QString());
  }
};

QTEST_GUILESS_MAIN(TestMisc)
#include "tst_misc.moc"
