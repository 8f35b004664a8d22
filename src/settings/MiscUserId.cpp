#include "common/Misc.h"

#include <QVariantList>
#include <QVariantMap>

#include "settings/SettingsComponent.h"
#include "settings/SettingsSection.h"

// Declared with the other utilities but defined beside the settings it reads, so that the
// utilities themselves stay below the settings layer.
QString Misc::currentUserId()
{
  SettingsSection* section = SettingsComponent::instance()->findSection(QStringLiteral("connections"));
  if (!section)
    return QString();

  // Read through allValues: a missing key here is normal and not worth the section's warning.
  const QVariantList users = section->allValues().value(QStringLiteral("users")).toList();
  if (users.isEmpty())
    return QString();
  return users.first().toMap().value(QStringLiteral("id")).toString();
}
