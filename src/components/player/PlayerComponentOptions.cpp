#include <QDebug>
#include <QHash>
#include <QRegularExpression>

#include "mpv/MpvController.h"
#include "components/player/MpvCommandPolicy.h"
#include "components/player/PlayerComponent.h"
#include "settings/SettingsComponent.h"


namespace
{
QString withoutQuoteRuns(QString text)
{
  int start = 0;
  while (start < text.size() && text.at(start) == QLatin1Char('"'))
    ++start;
  int end = text.size();
  while (end > start && text.at(end - 1) == QLatin1Char('"'))
    --end;
  return text.mid(start, end - start);
}
}

QString PlayerComponent::mpvOptionName(const QString& name)
{
  // libmpv 0.35 knows these options under their older names.
  static const QHash<QString, QString> olderNames {
    {QStringLiteral("display-fps-override"), QStringLiteral("override-display-fps")},
    {QStringLiteral("sub-ass-style-overrides"), QStringLiteral("sub-ass-force-style")},
  };
  auto known = m_optionNames.constFind(name);
  if (known != m_optionNames.constEnd())
    return known.value();
  const bool present = m_mpv && m_mpv->getProperty(QStringLiteral("option-info/") + name).isValid();
  const QString used = present ? name : olderNames.value(name, name);
  if (m_mpv)
    m_optionNames.insert(name, used);
  return used;
}

void PlayerComponent::setOtherConfiguration()
{
  if (!m_mpv)
    return;

  const QString text = SettingsComponent::instance()->value(QStringLiteral("other"), QStringLiteral("other_conf")).toString();
  qDebug() << "Parsing other configuration: " << text;

  static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n]"));
  bool written = false;
  for (const QString& line : text.split(lineEnds, Qt::SkipEmptyParts))
  {
    const int equals = line.indexOf(QLatin1Char('='));
    if (equals <= 0 || equals == line.size() - 1)
      continue;
    const QString key = withoutQuoteRuns(line.left(equals));
    const QString value = withoutQuoteRuns(line.mid(equals + 1));
    // The text is a setting the page can write: what would reach beyond playback is left out.
    if (!MpvCommandPolicy::refusedOption(key, value).isEmpty())
    {
      qWarning() << "PlayerComponent::setOtherConfiguration: refused option" << key;
      continue;
    }
    m_mpv->setProperty(key, value);
    written = true;
  }
  // An option may change others behind its name (aliases, choices that imply others), so the next
  // load writes every setting again instead of trusting what was last written.
  if (written)
    m_mpv->forgetWrittenValues();
}

void PlayerComponent::updateAudioConfiguration()
{
  setAudioConfiguration();
  setOtherConfiguration();
}

void PlayerComponent::updateSubtitleConfiguration()
{
  setSubtitleConfiguration();
  setOtherConfiguration();
}

void PlayerComponent::updateVideoConfiguration()
{
  setVideoConfiguration();
  setOtherConfiguration();
}

void PlayerComponent::updateConfiguration()
{
  setAudioConfiguration();
  setVideoConfiguration();
  setSubtitleConfiguration();
  setOtherConfiguration();
}

