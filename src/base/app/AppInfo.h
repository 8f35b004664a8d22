#pragma once

#include <QString>

// Identity texts of this build.
namespace AppInfo
{
QString applicationName();
QString fullVersion();
QString shortVersion();
QString buildDate();
QString webClientVersion();
QString qtBuildVersion();
QString dependsVersion();
}
