#pragma once

// Helpers shared by the shell tests: running the real program in a sandboxed environment and reading what
// it leaves on disk.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <unistd.h>

#include "support/Files.h"

namespace ShellTest
{
struct RunResult
{
  QString out;
  QString err;    // without the library-choice lines every start prints
  QString rawErr; // as printed
  int exitCode = -1;
  bool crashed = false;
};

// Keeps every per-user folder of the child inside the test's own temporary folder.
inline QProcessEnvironment sandboxEnvironment(const QString& root)
{
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/xdg-data"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/xdg-cache"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/xdg-config"));
  // Local sockets live in the per-user runtime folder; one of our own keeps other tests' instances away.
  QDir().mkpath(root + QStringLiteral("/tmp"));
  env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
  QDir().mkpath(root + QStringLiteral("/runtime"));
  QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
  env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
  env.remove(QStringLiteral("QT_LOGGING_RULES"));
  return env;
}

// The library choice runs before anything else and reports on standard error at every start.
inline QString withoutLibraryChoice(const QString& text)
{
  static const QRegularExpression lines(
    QStringLiteral("^(AVX2 supported, using primary libmpv|AVX2 not supported, checking for fallback libmpv|"
                   "No fallback libmpv available|Switched to fallback libmpv \\(non-AVX2\\)|"
                   "Failed to switch to fallback libmpv)\\n"),
    QRegularExpression::MultilineOption);
  QString copy = text;
  copy.remove(lines);
  return copy;
}

inline RunResult run(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                     int timeoutMs = 30000)
{
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, args);
  RunResult result;
  if (!process.waitForStarted(10000))
    return result;
  if (!process.waitForFinished(timeoutMs))
  {
    process.kill();
    process.waitForFinished(5000);
  }
  result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  result.rawErr = QString::fromLocal8Bit(process.readAllStandardError());
  result.err = withoutLibraryChoice(result.rawErr);
  result.crashed = process.exitStatus() == QProcess::CrashExit;
  result.exitCode = process.exitCode();
  return result;
}

// The shared whole-file helpers under the names these tests use.
inline constexpr auto& writeFile = TestFiles::writeAll;
inline constexpr auto& readFile = TestFiles::readAll;

// A fixture profile id: one hexadecimal digit repeated, so that the sort order is obvious.
inline QString fixtureId(char digit)
{
  return QString(32, QLatin1Char(digit));
}

// Redirects the process's standard error into a file while alive, to see what the log handler prints.
class StderrCapture
{
public:
  explicit StderrCapture(const QString& path) : m_path(path)
  {
    std::fflush(stderr);
    m_saved = ::dup(2);
    std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "w");
    ::dup2(::fileno(file), 2);
    std::fclose(file);
  }
  ~StderrCapture() { stop(); }

  QString stop()
  {
    if (m_saved >= 0)
    {
      std::fflush(stderr);
      ::dup2(m_saved, 2);
      ::close(m_saved);
      m_saved = -1;
      m_text = QString::fromLocal8Bit(readFile(m_path));
    }
    return m_text;
  }

private:
  QString m_path;
  QString m_text;
  int m_saved = -1;
};

// One sandbox per test process, for tests that do not need a folder of their own per run.
inline QString sandboxHome()
{
  static QTemporaryDir home;
  return home.path();
}

// The program's environment for tests: sandboxed folders, the browser sandbox off (tests run as root), no
// emulation model or journal picked up from the caller by accident.
inline QProcessEnvironment programEnvironment(const QMap<QString, QString>& extra = {})
{
  QProcessEnvironment env = sandboxEnvironment(sandboxHome());
  env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
  env.remove(QStringLiteral("ZEPHYRION_WINEMU_MODEL"));
  env.remove(QStringLiteral("ZEPHYRION_WINEMU_JOURNAL"));
  for (auto it = extra.cbegin(); it != extra.cend(); ++it)
    env.insert(it.key(), it.value());
  return env;
}

// For runs that end before any window exists (answers, profile commands, errors).
inline RunResult runProgram(const QStringList& args, const QMap<QString, QString>& extra = {})
{
  return run(QStringLiteral(ZEPHYRION_BIN), args, programEnvironment(extra));
}

inline quint16 freeTcpPort()
{
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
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
    const QString found = runTool(QStringLiteral("xdotool"),
                                  {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
                                   QString::number(pid), QStringLiteral("--name"), title});
    if (!found.isEmpty())
      return found.section(QLatin1Char('\n'), 0, 0);
    QTest::qWait(100);
  } while (timer.elapsed() < timeoutMs);
  return QString();
}

// Whether a main window may have shown before the failure: the player's set-up, for one, runs after
// the window's first frame.
enum class MainWindow
{
  NeverShown,
  MayHaveBeenShown
};

// Starts the program, waits for its fatal-error dialog and closes it the way a window manager would (a
// key may arrive before the dialog takes input, and be lost). True when the dialog came, no main window
// was shown where none may be, and the program then ended with exit code 1; *err gets what it printed,
// with how it ended when it did not end that way.
inline bool runIntoFatalDialog(const QStringList& args, QString* err, const QMap<QString, QString>& extra = {},
                               MainWindow mainWindow = MainWindow::NeverShown)
{
  QMap<QString, QString> env = extra;
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  QProcess program;
  program.setProcessEnvironment(programEnvironment(env));
  program.start(QStringLiteral(ZEPHYRION_BIN), args);
  if (!program.waitForStarted())
    return false;
  // Other tests may have windows on the same display: look only at this process's windows.
  const qint64 pid = program.processId();
  const QString dialog = waitForWindow(pid, QStringLiteral("^Zephyrion Fatal Error!$"), 30000);
  const bool mainWindowShown = !runTool(QStringLiteral("xdotool"),
                                        {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
                                         QString::number(pid), QStringLiteral("--name"), QStringLiteral("^Zephyrion$")})
                                  .isEmpty();
  QString problem;
  if (dialog.isEmpty())
    problem = QStringLiteral("no fatal-error dialog");
  else if (mainWindowShown && mainWindow == MainWindow::NeverShown)
    problem = QStringLiteral("a main window was shown");
  for (int attempt = 0; problem.isEmpty() && attempt < 20 && program.state() != QProcess::NotRunning; ++attempt)
  {
    QProcess::execute(QStringLiteral(ZEPHYRION_XCLOSE), {dialog});
    program.waitForFinished(1000);
  }
  if (problem.isEmpty() && program.state() != QProcess::NotRunning)
    problem = QStringLiteral("the program did not end when its dialog was closed");
  else if (problem.isEmpty() && (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 1))
    problem = QStringLiteral("the program ended with %1%2")
                .arg(program.exitCode())
                .arg(program.exitStatus() == QProcess::CrashExit ? QStringLiteral(" (crash)") : QString());
  if (program.state() != QProcess::NotRunning)
  {
    program.kill();
    program.waitForFinished();
  }
  *err = QString::fromLocal8Bit(program.readAllStandardError());
  if (!problem.isEmpty())
    *err = problem + QStringLiteral("; the program printed:\n") + *err;
  return problem.isEmpty();
}
}
