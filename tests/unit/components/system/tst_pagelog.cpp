// Log lines from the page: one line per call whatever it holds, cut to a few kilobytes, and a bounded
// rate with a count of what was dropped; checked on the rules and on the real log file.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "base/paths/AppPaths.h"
#include "base/logging/Logging.h"
#include "base/profiles/ProfileManager.h"
#include "base/logging/LogLine.h"
#include "components/system/SystemComponent.h"

class TestPageLog : public QObject
{
  Q_OBJECT

private:
  QTemporaryDir m_dir;

  static QStringList logLines()
  {
    QFile file(Logging::logsDir() + QStringLiteral("/Zephyrion.log"));
    if (!file.open(QIODevice::ReadOnly))
      return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

private Q_SLOTS:
  void initTestCase()
  {
    AppPaths::setDataDirOverride(m_dir.filePath(QStringLiteral("data")));
    AppPaths::setCacheDirOverride(m_dir.filePath(QStringLiteral("cache")));
    ProfileManager::instance()->setActiveProfile(ProfileManager::createProfile(QStringLiteral("log")));
    Logging::initialize();
    Logging::rotate();
  }

  void oneLine_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << "hello\tthere"
                           << "hello\tthere";
    QTest::newRow("forged line") << "ok\n2026-12-26 09:00:00.000 [critical]  @ 0 - forged"
                                 << "ok\\n2026-12-26 09:00:00.000 [critical]  @ 0 - forged";
    QTest::newRow("carriage return") << "a\r\nb"
                                     << "a\\r\\nb";
    QTest::newRow("other control characters") << QString::fromUtf8("a\x1b[2Jb\x0b") << "a\\x1b[2Jb\\x0b";
    QTest::newRow("unicode line breaks") << QString::fromUtf8("a\u2028b\u2029c\u0085") << "a\\u2028b\\u2029c\\u0085";
    QTest::newRow("C1 controls and DEL") << QString::fromUtf8("a\u009b2Jb\u0080c\x7f") << "a\\u009b2Jb\\u0080c\\x7f";
    QTest::newRow("bidi and invisible format controls")
      << QString::fromUtf8("txt.\u202Eexe\u2066x\u2069\u200Fy\u061Cz\uFEFF")
      << "txt.\\u202eexe\\u2066x\\u2069\\u200fy\\u061cz\\ufeff";
    QTest::newRow("other text is kept") << QString::fromUtf8("caf\u00e9 \u65e5\u672c \U0001F600")
                                        << QString::fromUtf8("caf\u00e9 \u65e5\u672c \U0001F600");
    QTest::newRow("cut") << QString(5000, QLatin1Char('y'))
                         << QString(4096, QLatin1Char('y')) + " [cut: 904 more characters]";
    // A line break at the cut is still escaped, never cut in half.
    QTest::newRow("cut after escapes") << QString(4095, QLatin1Char('z')) + "\n\n"
                                       << QString(4095, QLatin1Char('z')) + "\\n [cut: 1 more characters]";
  }

  void oneLine()
  {
    QFETCH(QString, text);
    QFETCH(QString, line);
    QCOMPARE(LogLine::oneLine(text), line);
  }

  void rateWithDroppedCount()
  {
    LogLine log;
    qint64 dropped = -1;
    for (int i = 0; i < LogLine::linesPerWindow; ++i)
    {
      QVERIFY(log.admit(5000 + i, 10, &dropped));
      QCOMPARE(dropped, 0);
    }
    QVERIFY(!log.admit(5500, 10, &dropped));
    QVERIFY(!log.admit(5999, 10, &dropped));
    // The next window lets lines through again and reports the two dropped ones with the first.
    QVERIFY(log.admit(6000, 10, &dropped));
    QCOMPARE(dropped, 2);
    QVERIFY(log.admit(6001, 10, &dropped));
    QCOMPARE(dropped, 0);

    // Bytes count as well as lines.
    LogLine bytes;
    QVERIFY(bytes.admit(0, LogLine::bytesPerWindow - 10, &dropped));
    QVERIFY(!bytes.admit(1, 11, &dropped));
    QVERIFY(bytes.admit(2, 10, &dropped));
    QCOMPARE(dropped, 1);
  }

  void forgedLineStaysInsideOneLine()
  {
    const int before = logLines().size();
    SystemComponent::instance()->jsLog(2,
                                       QStringLiteral("ok\n2026-12-26 09:00:00.000 [critical]  @ 0 - forged\nthird"));
    const QStringList lines = logLines().mid(before);
    QCOMPARE(lines.size(), 1);
    static const QRegularExpression form(
      QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[critical\\] .* - JS: "));
    QVERIFY2(form.match(lines.first()).hasMatch(), qPrintable(lines.first()));
    QVERIFY2(
      lines.first().endsWith(QStringLiteral(" - JS: ok\\n2026-12-26 09:00:00.000 [critical]  @ 0 - forged\\nthird")),
      qPrintable(lines.first()));
  }

  // Page text reaches the log by other roads than the console as well; the handler holds each to one
  // bounded line.
  void otherPageRoadsAreBounded()
  {
    Logging::applySettingsLevel(QStringLiteral("debug"));
    const QString path = Logging::logsDir() + QStringLiteral("/Zephyrion.log");
    const qint64 sizeBefore = QFileInfo(path).size();
    const int linesBefore = logLines().size();
    SystemComponent::instance()->hello(QString(16 * 1024 * 1024, QLatin1Char('h')) + QStringLiteral("\nforged"));
    SystemComponent::instance()->runUserScript(QString(1024 * 1024, QLatin1Char('s')));
    SystemComponent::instance()->hello(QString());

    const QStringList lines = logLines().mid(linesBefore);
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join(QLatin1Char('\n')).left(500)));
    for (const QString& line : lines)
      QVERIFY2(line.size() < 16 * 1024 + 200, qPrintable(QString::number(line.size())));
    QVERIFY(lines.first().contains(QStringLiteral("Web-client (hhhh")));
    QVERIFY(lines.first().endsWith(QStringLiteral(" more characters]")));
    QVERIFY(QFileInfo(path).size() - sizeBefore < 64 * 1024);
  }

  void floodLeavesABoundedLog()
  {
    QTest::qWait(int(LogLine::windowMs)); // a window of its own, whatever ran before
    const QFileInfo logFile(Logging::logsDir() + QStringLiteral("/Zephyrion.log"));
    const qint64 sizeBefore = QFileInfo(logFile.filePath()).size();
    const QString chunk(4096, QLatin1Char('p'));
    QElapsedTimer elapsed;
    elapsed.start();
    // 100 MB of page console output.
    for (int i = 0; i < 25600; ++i)
      SystemComponent::instance()->jsLog(0, chunk);
    const qint64 windows = elapsed.elapsed() / LogLine::windowMs + 2;

    // A line carries its own prefix on top of what the page sent.
    const qint64 perWindow = LogLine::bytesPerWindow + LogLine::linesPerWindow * 128;
    const qint64 grown = QFileInfo(logFile.filePath()).size() - sizeBefore;
    QVERIFY2(grown <= windows * perWindow,
             qPrintable(QStringLiteral("%1 bytes in %2 windows").arg(grown).arg(windows)));
    QVERIFY(grown > 0);

    // Once lines pass again, the dropped ones are counted in one line.
    QTest::qWait(int(LogLine::windowMs));
    SystemComponent::instance()->jsLog(0, QStringLiteral("after the flood"));
    const QStringList lines = logLines();
    QVERIFY(lines.last().endsWith(QStringLiteral("- JS: after the flood")));
    static const QRegularExpression count(QStringLiteral("- JS: (\\d+) page log lines dropped \\(too many\\)$"));
    const QRegularExpressionMatch match = count.match(lines.at(lines.size() - 2));
    QVERIFY2(match.hasMatch(), qPrintable(lines.at(lines.size() - 2)));
    QVERIFY(match.captured(1).toLongLong() > 0);
  }
};

QTEST_GUILESS_MAIN(TestPageLog)
#include "tst_pagelog.moc"
