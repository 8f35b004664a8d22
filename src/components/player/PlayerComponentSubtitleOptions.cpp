#include "mpv/MpvController.h"
#include "components/player/PlayerComponent.h"
#include "settings/SettingsComponent.h"

namespace
{
QVariant subtitleSetting(const char* key)
{
  return SettingsComponent::instance()->value(QStringLiteral("subtitles"), QString::fromLatin1(key));
}
}

// The "Default" choices (empty texts, -1) leave libmpv's option as it is.
void PlayerComponent::setSubtitleConfiguration()
{
  if (!m_mpv)
    return;

  m_mpv->setProperty(mpvOptionName(QStringLiteral("sub-ass-style-overrides")),
                     subtitleSetting("ass_scale_border_and_shadow").toBool() ? QStringLiteral("ScaledBorderAndShadow=yes")
                                                                             : QStringLiteral("ScaledBorderAndShadow=no"));

  const QString styleOverride = subtitleSetting("ass_style_override").toString();
  if (!styleOverride.isEmpty())
    m_mpv->setProperty(QStringLiteral("sub-ass-override"), styleOverride);

  const int size = subtitleSetting("size").toInt();
  if (size != -1)
    m_mpv->setProperty(QStringLiteral("sub-scale"), size * 0.03125);

  const struct
  {
    const char* key;
    const char* option;
  } texts[] = {{"font", "sub-font"}, {"color", "sub-color"}, {"border_color", "sub-border-color"}};
  for (const auto& text : texts)
  {
    const QString value = subtitleSetting(text.key).toString();
    if (!value.isEmpty())
      m_mpv->setProperty(QString::fromLatin1(text.option), value);
  }

  const int borderSize = subtitleSetting("border_size").toInt();
  if (borderSize != -1)
    m_mpv->setProperty(QStringLiteral("sub-border-size"), borderSize);

  // #RRGGBB and AA make libmpv's #AARRGGBB.
  QString backColor = subtitleSetting("background_color").toString();
  const QString transparency = subtitleSetting("background_transparency").toString();
  if (!backColor.isEmpty() && !transparency.isEmpty())
    m_mpv->setProperty(QStringLiteral("sub-back-color"), backColor.insert(1, transparency));

  const QStringList placement = subtitleSetting("placement").toString().split(QLatin1Char(','));
  if (placement.size() == 2)
  {
    m_mpv->setProperty(QStringLiteral("sub-align-x"), placement.at(0));
    m_mpv->setProperty(QStringLiteral("sub-pos"), placement.at(1) == QLatin1String("bottom") ? 100 : 10);
  }
}
