#include "base/logging/Logging.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/app/AppInfo.h"
#include "base/app/FatalException.h"
#include "base/logging/LogLine.h"
#include "base/paths/LegacyNames.h"
#include "base/profiles/ProfileManager.h"

namespace
{
const char* const kMessagePattern = "%{time yyyy-MM-dd hh:mm:ss.zzz} [%{type}] %{function} @ %{line} - %{message}";
const int kDefaultConsoleLevel = 3;
const int kDefaultFileLevel = 1;
// What the file holds of a line beyond its text: the line end, two bytes in the platform's text mode.
#ifdef Q_OS_WIN
const qint64 kLineEndExtra = 1;
#else
const qint64 kLineEndExtra = 0;
#endif

// Every message is one line of at most this many characters (before escaping): far above any line of
// ours, far below what a page or a socket client can hand to a component that logs it.
const qsizetype kMaxMessageLength = 16 * 1024;
// Lines per ten seconds, whatever logs them: a start at the debug level, with its page and first
// playback, stays well inside; a flood writes at most 200 KiB a second. Errors have a budget of
// their own, so that a flood of other lines never hides them.
const LogLine::Limits kLineLimits{5000, 2 * 1024 * 1024, 10000};
const LogLine::Limits kErrorLimits{1000, 1024 * 1024, 10000};

// Qt numbers its message types differently from our levels.
const QHash<QtMsgType, int> kLevelTable = {
  {QtDebugMsg, 0}, {QtInfoMsg, 1}, {QtWarningMsg, 2}, {QtCriticalMsg, 3}, {QtFatalMsg, 4},
};

struct LogState
{
  QMutex mutex;
  std::unique_ptr<QFile> device;
  // What the open file holds, so that its size is known without asking the file system at every line.
  qint64 deviceBytes = 0;
  // Lines the temporary log had no room for; told in the current log once rotation opened it.
  qint64 droppedForSize = 0;
  QString temporaryPath;
  int consoleLevel = kDefaultConsoleLevel;
  int fileLevel = kDefaultFileLevel;
  LogLine lines{kLineLimits};
  LogLine errors{kErrorLimits};
  QElapsedTimer clock;
  qint64 clockAdvanceMs = 0;
};

// Never destroyed: messages may still arrive while static objects are torn down at exit.
LogState& state()
{
  static LogState* s = new LogState;
  return *s;
}

// Set while this thread holds the log mutex: a message Qt logs from inside the handler, the rotation or
// the discard would otherwise wait on a lock its own thread holds.
thread_local bool t_insideLog = false;

class LogLock
{
public:
  explicit LogLock(LogState& s) : m_mutex(s.mutex)
  {
    m_mutex.lock();
    t_insideLog = true;
  }
  ~LogLock()
  {
    t_insideLog = false;
    m_mutex.unlock();
  }
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;

private:
  QMutex& m_mutex;
};

QString currentLogPath()
{
  return Logging::logsDir() + QLatin1Char('/') + AppInfo::applicationName() + QStringLiteral(".log");
}

QString formatLine(QtMsgType type, const QString& message)
{
  // Lines carry no source context, whatever the build put into the message's own context.
  static const QMessageLogContext noContext;
  return qFormatLogMessage(type, noContext, message);
}

// The caller holds the log mutex.
void openDevice(LogState& s, const QString& path, QIODevice::OpenMode mode)
{
  s.device = std::make_unique<QFile>(path);
  s.device->open(mode | QIODevice::WriteOnly | QIODevice::Text);
  s.deviceBytes = s.device->isOpen() ? s.device->size() : 0;
}

// The current log becomes ".1" and each older generation moves one down; the oldest is dropped.
void shiftGenerations(const QString& current)
{
  for (int n = Logging::generations - 1; n >= 1; --n)
  {
    const QString older = current + QLatin1Char('.') + QString::number(n);
    if (QFile::exists(older))
    {
      const QString next = current + QLatin1Char('.') + QString::number(n + 1);
      QFile::remove(next);
      QFile::rename(older, next);
    }
  }
  if (QFile::exists(current))
  {
    QFile::remove(current + QStringLiteral(".1"));
    QFile::rename(current, current + QStringLiteral(".1"));
  }
}

// Whether a line of that many bytes may be written to the file now. A full current log moves down the
// generations and a new one starts; the temporary log cannot (this run may not be the only one), so it
// takes no more lines.
bool makeRoom(LogState& s, qint64 bytes)
{
  if (s.deviceBytes + bytes <= Logging::maxFileBytes)
    return true;
  const QString current = currentLogPath();
  if (s.device->fileName() != current)
    return false;
  s.device->close();
  shiftGenerations(current);
  // Truncating: should a rename have failed, the bound holds all the same.
  openDevice(s, current, QIODevice::Truncate);
  return s.device->isOpen();
}

// Writes one bounded message where its level reaches; the caller holds the log mutex.
void writeLine(LogState& s, QtMsgType type, const QString& message)
{
  const int level = kLevelTable.value(type, 0);
  if (level >= s.consoleLevel || type == QtFatalMsg)
  {
    QString text = s.consoleLevel > 0 ? message : formatLine(type, message);
    Logging::scrubCredentials(text);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
  }

  if (level >= s.fileLevel && s.device && s.device->isOpen())
  {
    QString line = formatLine(type, message);
    Logging::scrubCredentials(line);
    const QByteArray bytes = line.toUtf8() + '\n';
    const qint64 size = bytes.size() + kLineEndExtra;
    const bool room = makeRoom(s, size);
    if (!s.device->isOpen())
      return;
    // The last line of the process is written whatever the size.
    if (!room && type != QtFatalMsg)
    {
      ++s.droppedForSize;
      return;
    }
    s.device->write(bytes);
    s.device->flush();
    s.deviceBytes += size;
  }
}

void reportDropped(LogState& s, qint64 dropped, bool errors)
{
  if (dropped <= 0)
    return;
  if (errors)
    writeLine(s, QtCriticalMsg, QStringLiteral("%1 error log lines dropped (too many)").arg(dropped));
  else
    writeLine(s, QtWarningMsg, QStringLiteral("%1 log lines dropped (too many)").arg(dropped));
}

// A message from inside logging itself: the console only, bounded, without the lock.
void writeInsideLog(QtMsgType type, const QString& message)
{
  if (type != QtDebugMsg)
  {
    std::fprintf(stderr, "%s\n", LogLine::oneLine(message, kMaxMessageLength).toLocal8Bit().constData());
    std::fflush(stderr);
  }
  if (type == QtFatalMsg)
    std::abort();
}
}

namespace Logging
{
void initialize()
{
  qSetMessagePattern(QString::fromLatin1(kMessagePattern));
  qInstallMessageHandler(messageHandler);

  QString path;
  {
    QTemporaryFile temporary(logsDir() + QLatin1Char('/') + LegacyNames::fileStem() + QStringLiteral("-XXXXXX.log"));
    temporary.setAutoRemove(false);
    if (!temporary.open())
    {
      // Start-up cannot go on, but the user must see why: main's fatal-error dialog shows this message.
      const QString message = QStringLiteral("Failed to create temporary log file in %1: %2")
                                .arg(QDir::toNativeSeparators(logsDir()), temporary.errorString());
      qCritical().noquote() << message;
      throw FatalException(message);
    }
    path = temporary.fileName();
    temporary.close();
  }

  {
    LogState& s = state();
    LogLock lock(s);
    s.temporaryPath = path;
    s.droppedForSize = 0;
    openDevice(s, path, QIODevice::Truncate);
  }

  qInfo().noquote() << "Zephyrion starting ver:" << AppInfo::fullVersion() << "build date:" << AppInfo::buildDate();
  qInfo().noquote() << QStringLiteral("  Running on: %1 [%2] arch %3")
                         .arg(QSysInfo::prettyProductName())
                         .arg(QSysInfo::kernelVersion())
                         .arg(QSysInfo::currentCpuArchitecture());
  qInfo().noquote() << "  Qt Version:" << QT_VERSION_STR << QStringLiteral("[%1]").arg(QSysInfo::buildAbi());
  qDebug().noquote() << "Logging to " << currentLogPath();
}

void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
  if (t_insideLog)
  {
    writeInsideLog(type, message);
    return;
  }

  LogState& s = state();
  LogLock lock(s);

  const int level = kLevelTable.value(type, 0);
  const bool fatal = type == QtFatalMsg;
  if (level < s.consoleLevel && level < s.fileLevel && !fatal)
    return;

  // One bound for every line, whoever logs it: one line, a bounded length, a bounded rate.
  const QString text = LogLine::oneLine(message, kMaxMessageLength);
  const bool error = level >= kLevelTable.value(QtCriticalMsg);
  if (fatal)
  {
    // The last line of the process is never dropped, and what was dropped before it is told.
    reportDropped(s, s.lines.takeDropped(), false);
    reportDropped(s, s.errors.takeDropped(), true);
  }
  else
  {
    if (!s.clock.isValid())
      s.clock.start();
    qint64 dropped = 0;
    if (!(error ? s.errors : s.lines).admit(s.clock.elapsed() + s.clockAdvanceMs, text.size(), &dropped))
      return;
    reportDropped(s, dropped, error);
  }

  writeLine(s, type, text);

  if (fatal)
    std::abort(); // The mutex stays locked: nothing may be logged after a fatal message.
}

int parseLevel(const QString& name)
{
  static const QStringList names = {QStringLiteral("debug"), QStringLiteral("info"), QStringLiteral("warn"),
                                    QStringLiteral("error"), QStringLiteral("fatal")};
  return int(names.indexOf(name));
}

void advanceClock(qint64 milliseconds)
{
  LogState& s = state();
  LogLock lock(s);
  s.clockAdvanceMs += qMax(qint64(0), milliseconds);
}

int setLevel(const QString& name)
{
  const int level = parseLevel(name);
  LogState& s = state();
  LogLock lock(s);
  s.consoleLevel = level;
  s.fileLevel = level;
  return level;
}

void applySettingsLevel(const QString& name)
{
  LogState& s = state();
  {
    LogLock lock(s);
    // A level from the command line always wins over the stored one.
    if (s.consoleLevel != kDefaultConsoleLevel || s.fileLevel != kDefaultFileLevel)
      return;
  }

  const int level = parseLevel(name);
  if (name.isEmpty() || level < 0)
    return;

  LogLock lock(s);
  s.fileLevel = level;
}

void rotate()
{
  const QString current = currentLogPath();

  LogState& s = state();
  LogLock lock(s);

  if (s.device && s.device->isOpen())
  {
    s.device->flush();
    s.device->close();
  }

  shiftGenerations(current);
  // Qt warns about an empty file name, and a warning here would wait on the lock we hold.
  if (!s.temporaryPath.isEmpty())
    QFile::rename(s.temporaryPath, current);

  openDevice(s, current, QIODevice::Append);
  if (s.droppedForSize > 0)
  {
    const qint64 dropped = s.droppedForSize;
    s.droppedForSize = 0;
    writeLine(s, QtWarningMsg, QStringLiteral("%1 log lines dropped (the log reached its size limit)").arg(dropped));
  }
}

void discard()
{
  LogState& s = state();
  LogLock lock(s);
  if (s.device && s.device->isOpen())
    s.device->close();
  s.device.reset();
  s.deviceBytes = 0;
  if (!s.temporaryPath.isEmpty())
  {
    QFile::remove(s.temporaryPath);
    s.temporaryPath.clear();
  }
}

void keepFailedStart()
{
  const QString current = currentLogPath();

  LogState& s = state();
  LogLock lock(s);
  // Only while the run still writes to its temporary log: a second instance has given it up, a run past
  // rotation writes to the current log already.
  if (!s.device || !s.device->isOpen() || s.temporaryPath.isEmpty() || s.device->fileName() != s.temporaryPath)
    return;
  s.device->flush();

  QFile temporary(s.temporaryPath);
  if (!temporary.open(QIODevice::ReadOnly))
    return;
  const QByteArray lines = temporary.readAll();
  // Together they would pass the size limit: the current log moves down the generations first.
  if (QFileInfo(current).size() + lines.size() > Logging::maxFileBytes)
    shiftGenerations(current);
  QFile log(current);
  // Both in binary: the lines already carry the platform's line ends.
  if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
    return;
  if (log.write(lines) != lines.size() || !log.flush())
    return;
  log.close();

  auto device = std::make_unique<QFile>(current);
  if (!device->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
    return;
  s.device->close();
  s.device = std::move(device);
  s.deviceBytes = s.device->size();
  temporary.close();
  QFile::remove(s.temporaryPath);
  s.temporaryPath.clear();
}

QString logsDir()
{
  return ProfileManager::instance()->activeProfile().logsPath();
}

void scrubCredentials(QString& text)
{
  // The credential names in any letter case, followed by "=", its percent-encoded form or the opening
  // of a JSON text value.
  static const QRegularExpression keys(
    QStringLiteral("(?:api_key|apikey|x-halcyonframe-token|accesstoken)(?:=|%3d|\"\\s*:\\s*\")"),
    QRegularExpression::CaseInsensitiveOption);
  const qsizetype maskedLength = 32;

  qsizetype from = 0;
  QRegularExpressionMatch match;
  while ((match = keys.match(text, from)).hasMatch())
  {
    const qsizetype start = match.capturedEnd();
    const qsizetype end = qMin(start + maskedLength, text.size());
    for (qsizetype i = start; i < end; ++i)
      text[i] = QLatin1Char('x');
    from = start;
  }

  // The header forms a page can log with a request of its own: "X-Halcyonframe-Token: value" and the
  // Token="value" parameter of an Authorization header, its quotes escaped when the header went through
  // JSON or the debug stream. The whole value is masked, whatever its length.
  static const QRegularExpression headerValues(
    QStringLiteral("(?:x-halcyonframe-token\\s*:\\s*|\\btoken\\s*=\\s*\\\\?\")([^\\s\"',;\\\\]+)"),
    QRegularExpression::CaseInsensitiveOption);
  QRegularExpressionMatchIterator values = headerValues.globalMatch(text);
  while (values.hasNext())
  {
    const QRegularExpressionMatch value = values.next();
    for (qsizetype i = value.capturedStart(1); i < value.capturedEnd(1); ++i)
      text[i] = QLatin1Char('x');
  }
}
}
