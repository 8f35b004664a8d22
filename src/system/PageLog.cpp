/*
 * Turns page text into a single escaped log line and meters such lines through a fixed time window
 * whose counters restart together, while the count of refused lines outlives the window until a
 * line passes.
 */
#include "system/PageLog.h"

QString PageLog::oneLine(const QString& text)
{
  QString line;
  // The cut counts input characters, so escapes can still make the line longer. 5000 plain
  // characters keep 4096 and end with a note of 904.
  const qsizetype kept = qMin(text.size(), qsizetype(maxLineLength));
  line.reserve(kept + 32);
  for (qsizetype i = 0; i < kept; ++i)
  {
    const QChar c = text.at(i);
    if (c == QLatin1Char('\n'))
      line += QLatin1String("\\n");
    else if (c == QLatin1Char('\r'))
      line += QLatin1String("\\r");
    else if (c.unicode() < 0x20 && c != QLatin1Char('\t'))
      line += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == QChar(0x85))
      line += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    else
      line += c;
  }
  if (kept < text.size())
    line += QStringLiteral(" [cut: %1 more characters]").arg(text.size() - kept);
  return line;
}

bool PageLog::admit(qint64 nowMs, qsizetype length, qint64* dropped)
{
  if (m_windowStart < 0 || nowMs - m_windowStart >= windowMs)
  {
    m_windowStart = nowMs;
    m_lines = 0;
    m_bytes = 0;
  }
  // A refused line uses up no budget, so a shorter one may still pass in the same window.
  if (m_lines >= linesPerWindow || m_bytes + length > bytesPerWindow)
  {
    ++m_dropped;
    return false;
  }
  ++m_lines;
  m_bytes += length;
  *dropped = m_dropped;
  m_dropped = 0;
  return true;
}
