#include "system/SystemComponent.h"

#include <QCoreApplication>
#include <QProcess>

SystemComponent* SystemComponent::instance()
{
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
