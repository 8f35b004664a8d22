#pragma once

#include <QRegularExpression>
#include <QString>

#include "support/LogCapture.h"

// What a flood of a local socket server's warnings about its clients amounts to: the lines logged that hold
// text, plus those the server counted as dropped.
inline int clientWarningsIncludingDropped(const LogCapture& log, const QString& text)
{
  static const QRegularExpression dropped(QStringLiteral("^(\\d+) warnings about clients dropped \\(too many\\)"));
  int total = log.count(text);
  for (const QString& line : log.lines())
  {
    const QRegularExpressionMatch match = dropped.match(line);
    if (match.hasMatch())
      total += match.captured(1).toInt();
  }
  return total;
}
