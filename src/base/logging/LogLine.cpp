#include "base/logging/LogLine.h"

namespace
{
// Characters that reorder or hide the text around them when a log is shown.
bool isFormatControl(char16_t c)
{
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0xFEFF;
}

bool isControl(QChar c)
{
  const char16_t u = c.unicode();
  return (u < 0x20 && u != u'\t') || u == 0x7F || (u >= 0x80 && u <= 0x9F) || c == QChar::LineSeparator ||
         c == QChar::ParagraphSeparator || isFormatControl(u);
}
}

QString LogLine::excerpt(const QString& text, qsizetype maxLength)
{
  return oneLine(text, maxLength);
}

QString LogLine::oneLine(const QString& text, qsizetype maxLength)
{
  qsizetype kept = qMin(text.size(), qMax(qsizetype(0), maxLength));
  // A cut between the halves of a surrogate pair would leave a character that no encoding can write.
  if (kept > 0 && kept < text.size() && text.at(kept - 1).isHighSurrogate())
    --kept;

  qsizetype first = 0;
  while (first < kept && !isControl(text.at(first)))
    ++first;
  // Most lines need nothing: they are answered as they are, without a copy.
  if (first == kept && kept == text.size())
    return text;

  QString line;
  line.reserve(kept + 32);
  line += QStringView(text).left(first);
  for (qsizetype i = first; i < kept; ++i)
  {
    const QChar c = text.at(i);
    if (!isControl(c))
      line += c;
    else if (c == QLatin1Char('\n'))
      line += QLatin1String("\\n");
    else if (c == QLatin1Char('\r'))
      line += QLatin1String("\\r");
    else if (c.unicode() < 0x80)
      line += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      line += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
  }
  if (kept < text.size())
    line += QStringLiteral(" [cut: %1 more characters]").arg(text.size() - kept);
  return line;
}

bool LogLine::admit(qint64 nowMs, qsizetype length, qint64* dropped)
{
  if (m_windowStart < 0 || nowMs - m_windowStart >= m_limits.windowMs)
  {
    m_windowStart = nowMs;
    m_lines = 0;
    m_bytes = 0;
  }
  if (m_lines >= m_limits.lines || m_bytes + length > m_limits.bytes)
  {
    ++m_dropped;
    return false;
  }
  ++m_lines;
  m_bytes += length;
  *dropped = takeDropped();
  return true;
}

qint64 LogLine::takeDropped()
{
  const qint64 dropped = m_dropped;
  m_dropped = 0;
  return dropped;
}
