#pragma once

#include <QString>
#include <QtGlobal>

// Lines the page writes into our log: each call one line (its line breaks escaped, so it cannot pose as
// lines of ours), cut to a few kilobytes, and at most so many lines and bytes per second; what is
// dropped is counted and reported once lines pass again.
class PageLog
{
public:
  static const int maxLineLength = 4096;
  static const int linesPerWindow = 100;
  static const int bytesPerWindow = 128 * 1024;
  static const qint64 windowMs = 1000;

  // The text as one log line of bounded length.
  static QString oneLine(const QString& text);

  // Whether a line of that length may be logged at nowMs (a monotonic clock). *dropped gets the number
  // of lines dropped since the last admitted one, to be reported before it.
  bool admit(qint64 nowMs, qsizetype length, qint64* dropped);

private:
  qint64 m_windowStart = -1;
  int m_lines = 0;
  qint64 m_bytes = 0;
  qint64 m_dropped = 0;
};
