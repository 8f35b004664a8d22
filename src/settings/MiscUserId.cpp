#include "base/common/Misc.h"

#include <QVariantList>
#include <QVariantMap>

#include "settings/SettingsComponent.h"
#include "settings/SettingsSection.h"

// Declared with the other utilities but defined beside the settings it reads, so that the
// utilities themselves stay below the settings layer.
QString Misc::currentUserId()
{
  SettingsComponent* settings = SettingsComponent::instance();
  // The page creates this section and key when it first connects; until then their absence is normal
  // and not worth the lookups' messages.
  SettingsSection* section = settings->findSection(QStringLiteral("connections"));
  if (!section || !section->contains(QStringLiteral("users")))
    return QString();

  const QVariantList users = settings->value(QStringLiteral("connections"), QStringLiteral("users")).toList();
  if (users.isEmpty())
    return QString();
  return users.first().toMap().value(QStringLiteral("id")).toString();
}
