#include "base/app/AppInfo.h"

namespace AppInfo
{
QString applicationName()
{
  return QStringLiteral("Zephyrion");
}
QString shortVersion()
{
  return QStringLiteral("2.0.0");
}
QString fullVersion()
{
  return shortVersion() + QStringLiteral("-dev");
}
QString buildDate()
{
  return QStringLiteral("2026-11-03");
}
QString webClientVersion()
{
  return QString();
}
QString qtBuildVersion()
{
  return QString();
}
QString dependsVersion()
{
  return QString();
}
}
