#pragma once

// Runs the real zephyrion binary for tests: arguments in, standard output, standard error and exit code out.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

struct ProgramResult
{
  int exitCode = -1;
  QProcess::ExitStatus exitStatus = QProcess::CrashExit;
  QString out;
  QString err;
};

// Per-user folders of every child live here, so that no run touches the real home (--config-dir moves the
// data folder only; the cache folder stays under the user's cache location).
inline QString sandboxHome()
{
  static QTemporaryDir home;
  return home.path();
}

inline QProcessEnvironment programEnvironment(const QMap<QString, QString>& extra = {})
{
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_DATA_HOME"), sandboxHome() + QStringLiteral("/xdg-data"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), sandboxHome() + QStringLiteral("/xdg-cache"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), sandboxHome() + QStringLiteral("/xdg-config"));
  // Local sockets live in the temporary folder: a folder of our own keeps other tests' instances of the
  // same profile name from answering as "already running".
  QDir().mkpath(sandboxHome() + QStringLiteral("/tmp"));
  env.insert(QStringLiteral("TMPDIR"), sandboxHome() + QStringLiteral("/tmp"));
  env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
  // The emulation must not pick up a model or journal from the caller's environment by accident.
  env.remove(QStringLiteral("ZEPHYRION_WINEMU_MODEL"));
  env.remove(QStringLiteral("ZEPHYRION_WINEMU_JOURNAL"));
  for (auto it = extra.cbegin(); it != extra.cend(); ++it)
    env.insert(it.key(), it.value());
  return env;
}

// For runs that end before any window exists (answers, profile commands, errors).
inline ProgramResult runProgram(const QStringList& arguments, const QMap<QString, QString>& env = {},
                                int timeoutMs = 30000)
{
  QProcess process;
  process.setProcessEnvironment(programEnvironment(env));
  process.start(QStringLiteral(ZEPHYRION_BIN), arguments);
  ProgramResult result;
  if (!process.waitForFinished(timeoutMs))
  {
    process.kill();
    process.waitForFinished();
    return result;
  }
  result.exitCode = process.exitCode();
  result.exitStatus = process.exitStatus();
  result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  result.err = QString::fromLocal8Bit(process.readAllStandardError());
  return result;
}

inline quint16 freeTcpPort()
{
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
}

inline QString readTextFile(const QString& path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromUtf8(file.readAll());
}

inline bool writeTextFile(const QString& path, const QByteArray& content)
{
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  return file.write(content) == content.size();
}

// Runs a command to completion and answers its standard output (empty on failure).
inline QString runTool(const QString& program, const QStringList& arguments, int timeoutMs = 10000)
{
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(timeoutMs) || process.exitCode() != 0)
  {
    process.kill();
    process.waitForFinished();
    return QString();
  }
  return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

inline bool hasDisplay()
{
  return !qEnvironmentVariableIsEmpty("DISPLAY");
}

// Waits for a window of the given process whose title matches (a regular expression), and answers its id.
// Polls: a search can fail while other tests' windows come and go on the same display.
inline QString waitForWindow(qint64 pid, const QString& title, int timeoutMs)
{
  QElapsedTimer timer;
  timer.start();
  do
  {
    const QString found = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--all"),
                                                              QStringLiteral("--pid"), QString::number(pid),
                                                              QStringLiteral("--name"), title});
    if (!found.isEmpty())
      return found.section(QLatin1Char('\n'), 0, 0);
    QTest::qWait(100);
  } while (timer.elapsed() < timeoutMs);
  return QString();
}
