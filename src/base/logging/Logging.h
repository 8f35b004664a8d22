#pragma once

#include <QString>
#include <QtGlobal>

// The one message handler: console and per-profile log file, thresholds, rotation, credential masking.
namespace Logging
{
// The size one log file may reach. The current log then moves down the generations (".1" newest,
// ".10" oldest) and a new one starts, so the logs folder holds at most (generations + 1) files this big.
constexpr qint64 maxFileBytes = 10 * 1024 * 1024;
constexpr int generations = 10;

void initialize();
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
int parseLevel(const QString& name);
int setLevel(const QString& name);
// The stored level (main.logLevel) as start-up read it; base code does not read settings itself.
void applySettingsLevel(const QString& name);
void rotate();
// Moves the rate limit's clock on (it stays monotonic), so that a test need not wait out its window.
void advanceClock(qint64 milliseconds);
void discard();
// A start that ends before rotation (the fatal-error path): its lines so far join the current log, and so
// do the lines after, so that the log the user looks at shows why the program did not start.
void keepFailedStart();
QString logsDir();
void scrubCredentials(QString& text);
}
