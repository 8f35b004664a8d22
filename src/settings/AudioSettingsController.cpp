/*
 * Shows or hides the audio section's channel and passthrough entries to suit the chosen device
 * type. The section's valuesUpdated signal drives it: the slot reads the device type, sets the
 * hidden flags and compares the section's descriptions before and after. Listeners hear of it
 * through settingsUpdated.
 */
#include "settings/AudioSettingsController.h"

#include "settings/SettingsComponent.h"
#include "settings/SettingsSection.h"

namespace
{
const QString audioSection = QStringLiteral("audio");
const QString channelsKey = QStringLiteral("channels");

QString passthroughKey(const QString& codec)
{
  return QStringLiteral("passthrough.") + codec;
}
}

AudioSettingsController::AudioSettingsController(QObject* parent) : QObject(parent)
{
  // Without an audio section at this moment no connection is made, and none is tried later.
  if (SettingsSection* audio = settings()->findSection(audioSection))
    connect(audio, &SettingsSection::valuesUpdated, this, &AudioSettingsController::valuesUpdated);
}

QStringList AudioSettingsController::passthroughCodecs()
{
  return {QStringLiteral("ac3"), QStringLiteral("dts"), QStringLiteral("eac3"), QStringLiteral("dts-hd"),
          QStringLiteral("truehd")};
}

SettingsComponent* AudioSettingsController::settings() const
{
  if (auto* owner = qobject_cast<SettingsComponent*>(parent()))
    return owner;
  return SettingsComponent::instance();
}

void AudioSettingsController::valuesUpdated(const QVariantMap& values)
{
  // The type is read from the settings instead, so it does not matter which values the signal
  // carried.
  Q_UNUSED(values);
  SettingsSection* section = settings()->findSection(audioSection);
  if (!section)
    return;

  const QVariantMap before = section->descriptions();
  const QString type = settings()->value(audioSection, QStringLiteral("devicetype")).toString();

  const auto offerCodecs = [&](bool offered) {
    for (const QString& codec : passthroughCodecs())
      section->setEntryHidden(passthroughKey(codec), !offered);
  };

  // Shown again first, so that leaving "spdif" brings the channel setting back. A type not named
  // below leaves the codecs as they were.
  section->setEntryHidden(channelsKey, false);
  if (type == QLatin1String("basic"))
  {
    offerCodecs(false);
  }
  else if (type == QLatin1String("hdmi"))
  {
    offerCodecs(true);
  }
  else if (type == QLatin1String("spdif"))
  {
    // Hides all five, then shows ac3 and dts again; eac3, dts-hd and truehd stay hidden.
    offerCodecs(false);
    section->setEntryHidden(passthroughKey(QStringLiteral("ac3")), false);
    section->setEntryHidden(passthroughKey(QStringLiteral("dts")), false);
    section->setEntryHidden(channelsKey, true);
  }

  const QVariantMap after = section->descriptions();
  // An update that leaves the flags alone sends no signal.
  if (after != before)
    emit settingsUpdated(audioSection, QVariant(after));
}
