#pragma once

#include <QString>
#include <QtGlobal>

// Text as log lines: each call one line (its line breaks and terminal controls escaped, so it cannot pose
// as lines of ours or rewrite a terminal), cut to a bounded length, and at most so many lines and bytes
// per window of time; what is dropped is counted and reported once lines pass again. The message handler
// holds every line to generous limits; text from outside (the page, a socket client, a command word) gets
// the tighter default ones on top.
class LogLine
{
public:
  static const int maxLineLength = 4096;
  static const int linesPerWindow = 100;
  static const int bytesPerWindow = 128 * 1024;
  static const qint64 windowMs = 1000;

  struct Limits
  {
    int lines = linesPerWindow;
    qint64 bytes = bytesPerWindow;
    qint64 windowMs = LogLine::windowMs;
  };

  LogLine() = default;
  explicit LogLine(const Limits& limits) : m_limits(limits) {}

  // The text as one log line of at most maxLength characters before escaping.
  static QString oneLine(const QString& text, qsizetype maxLength = maxLineLength);
  // Outside text named inside a message of ours (a refused value): one line, cut shorter than a whole line.
  static QString excerpt(const QString& text, qsizetype maxLength = 64);

  // Whether a line of that length may be logged at nowMs (a monotonic clock). *dropped gets the number
  // of lines dropped since the last admitted one, to be reported before it.
  bool admit(qint64 nowMs, qsizetype length, qint64* dropped);
  // The lines dropped and not yet reported, for a line that is written whatever the rate.
  qint64 takeDropped();

private:
  Limits m_limits;
  qint64 m_windowStart = -1;
  int m_lines = 0;
  qint64 m_bytes = 0;
  qint64 m_dropped = 0;
};
