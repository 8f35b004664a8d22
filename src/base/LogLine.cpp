#include "base/LogLine.h"

namespace
{
// Characters that reorder or hide the text around them when a log is shown.
bool isFormatControl(char16_t c)
{
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)
         || c == 0xFEFF;
}
}

QString LogLine::oneLine(const QString& text, qsizetype maxLength)
{
  QString line;
  const qsizetype kept = qMin(text.size(), qMax(qsizetype(0), maxLength));
  line.reserve(kept + 32);
  for (qsizetype i = 0; i < kept; ++i)
  {
    const QChar c = text.at(i);
    if (c == QLatin1Char('\n'))
      line += QLatin1String("\\n");
    else if (c == QLatin1Char('\r'))
      line += QLatin1String("\\r");
    else if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F)
      line += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else if ((c.unicode() >= 0x80 && c.unicode() <= 0x9F) || c == QChar::LineSeparator
             || c == QChar::ParagraphSeparator || isFormatControl(c.unicode()))
      line += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    else
      line += c;
  }
  if (kept < text.size())
    line += QStringLiteral(" [cut: %1 more characters]").arg(text.size() - kept);
  return line;
}

bool LogLine::admit(qint64 nowMs, qsizetype length, qint64* dropped)
{
  if (m_windowStart < 0 || nowMs - m_windowStart >= windowMs)
  {
    m_windowStart = nowMs;
    m_lines = 0;
    m_bytes = 0;
  }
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
