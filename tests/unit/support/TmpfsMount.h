#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <unistd.h>

// A small tmpfs mounted over a folder for the life of the object: a file system the test can fill or
// make read-only. Mounting needs root; otherwise reason() says why there is none and the test skips.
class TmpfsMount
{
public:
  TmpfsMount(const QString& path, int sizeKiB, bool readOnly = false) : m_path(path)
  {
    if (::geteuid() != 0)
    {
      m_reason = QStringLiteral("mounting a tmpfs needs root");
      return;
    }
    QDir().mkpath(path);
    QString options = QStringLiteral("size=%1k,mode=0755").arg(sizeKiB);
    if (readOnly)
      options += QStringLiteral(",ro");
    QProcess mount;
    mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                                          QStringLiteral("tmpfs"), path});
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
    {
      m_reason = QStringLiteral("mount failed: ") + QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
      return;
    }
    m_mounted = true;
  }

  ~TmpfsMount()
  {
    if (m_mounted)
      QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_path});
  }

  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool isMounted() const { return m_mounted; }
  QString reason() const { return m_reason; }

  // Fills the file system with one file until a write fails; answers the file's path.
  QString fill() const
  {
    const QString filler = m_path + QStringLiteral("/filler");
    QFile file(filler);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
      return QString();
    const QByteArray chunk(1024, 'f');
    while (file.write(chunk) == chunk.size())
    {
    }
    // Whatever is left is smaller than a chunk: take it byte by byte.
    while (file.write("f", 1) == 1)
    {
    }
    return filler;
  }

private:
  QString m_path;
  QString m_reason;
  bool m_mounted = false;
};
