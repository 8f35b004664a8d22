#include "system/SystemComponent.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>

SystemComponent* SystemComponent::instance()
{
  // Made on the first call, which also runs the constructor's look-up of the audio section. That
  // section must exist by then for its signal to be wired.
  static SystemComponent component;
  return &component;
}

void SystemComponent::restart()
{
  QCoreApplication::quit();
  const QStringList arguments = QCoreApplication::arguments();
  if (!arguments.isEmpty())
    QProcess::startDetached(arguments.first(), arguments, QString());
}

void SystemComponent::hello(const QString& version)
{
  qDebug() << qPrintable(QStringLiteral("Web-client (%1) fully inited.").arg(version));
  m_webClientVersion = version;
}
