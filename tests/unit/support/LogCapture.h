#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects every message logged while it exists (from any thread) and passes them on to the handler
// that was installed before (Qt Test's, so a failing test still shows its warnings and
// QTest::ignoreMessage still sees them). Debug messages are passed on only when asked: libmpv and the
// browser engine log a lot of them.
class LogCapture
{
public:
  enum class PassOn
  {
    AllButDebug,
    All
  };

  explicit LogCapture(PassOn passOn = PassOn::AllButDebug) : m_passOn(passOn)
  {
    QMutexLocker locker(&s_mutex);
    m_outer = s_current;
    s_current = this;
    m_previous = qInstallMessageHandler(handler);
  }
  ~LogCapture()
  {
    qInstallMessageHandler(m_previous);
    QMutexLocker locker(&s_mutex);
    s_current = m_outer;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  QStringList lines() const
  {
    QMutexLocker locker(&s_mutex);
    return m_lines;
  }
  // Only the messages of one type (QtWarningMsg, QtCriticalMsg, ...).
  QStringList lines(QtMsgType type) const
  {
    QMutexLocker locker(&s_mutex);
    QStringList out;
    for (int i = 0; i < m_lines.size(); ++i)
      if (m_types.at(i) == type)
        out << m_lines.at(i);
    return out;
  }
  int count(const QString& text) const
  {
    int n = 0;
    for (const QString& line : lines())
      n += line.contains(text) ? 1 : 0;
    return n;
  }
  void clear()
  {
    QMutexLocker locker(&s_mutex);
    m_lines.clear();
    m_types.clear();
  }

private:
  static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
  {
    QtMessageHandler previous = nullptr;
    bool passDebug = false;
    {
      QMutexLocker locker(&s_mutex);
      if (s_current)
      {
        s_current->m_lines.append(message);
        s_current->m_types.append(type);
        previous = s_current->m_previous;
        passDebug = s_current->m_passOn == PassOn::All;
      }
    }
    if (previous && (type != QtDebugMsg || passDebug))
      previous(type, context, message);
  }

  inline static QMutex s_mutex;
  inline static LogCapture* s_current = nullptr;
  PassOn m_passOn;
  LogCapture* m_outer = nullptr;
  QStringList m_lines;
  QList<QtMsgType> m_types;
  QtMessageHandler m_previous = nullptr;
};
