#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

// A private per-user runtime folder of the test's own (Qt's runtime location follows XDG_RUNTIME_DIR), so that
// the test's local sockets never meet a running program's.
class RuntimeFolder
{
public:
  RuntimeFolder()
  {
    m_valid = m_dir.isValid() &&
              QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
  }

  bool isValid() const { return m_valid; }
  QString path() const { return m_dir.path(); }

  // A channel name of this test process's own; short, because the whole socket path has to fit a socket
  // address.
  static QString channel(const QString& name)
  {
    return QStringLiteral("t%1-%2").arg(QCoreApplication::applicationPid()).arg(name.left(16));
  }

private:
  QTemporaryDir m_dir;
  bool m_valid = false;
};
