#include <QDebug>

#include "mpv/MpvController.h"
#include "components/player/MpvCommandPolicy.h"
#include "components/player/PlayerComponent.h"
#include "settings/SettingsComponent.h"

namespace
{
QVariant audioSetting(const QString& key)
{
  return SettingsComponent::instance()->value(QStringLiteral("audio"), key);
}
}

const QStringList PlayerComponent::audioPassthroughCodecs {QStringLiteral("ac3"), QStringLiteral("dts"),
                                                           QStringLiteral("eac3"), QStringLiteral("dts-hd"),
                                                           QStringLiteral("truehd")};

void PlayerComponent::setAudioConfiguration()
{
  if (!m_mpv)
    return;

  const QString deviceType = audioSetting(QStringLiteral("devicetype")).toString();
  const bool spdif = deviceType == QLatin1String("spdif");

  m_mpv->setProperty(QStringLiteral("audio-exclusive"), audioSetting(QStringLiteral("exclusive")).toBool());
  updateAudioDevice();
  m_mpv->setProperty(QStringLiteral("audio-normalize-downmix"),
                     audioSetting(QStringLiteral("normalize")).toBool() ? QStringLiteral("yes") : QStringLiteral("no"));
  m_mpv->setProperty(QStringLiteral("audio-swresample-o"), QStringLiteral("surround_mix_level=1"));

  m_passthroughCodecs.clear();
  if (deviceType != QLatin1String("basic"))
  {
    QStringList candidates;
    if (spdif)
      candidates = QStringList {QStringLiteral("ac3"), QStringLiteral("dts")};
    else if (deviceType == QLatin1String("hdmi"))
      candidates = audioPassthroughCodecs;
    for (const QString& codec : candidates)
    {
      if (audioSetting(QStringLiteral("passthrough.") + codec).toBool())
        m_passthroughCodecs.append(codec);
    }
    // DTS-HD passthrough carries plain DTS as well.
    if (m_passthroughCodecs.contains(QLatin1String("dts-hd")))
      m_passthroughCodecs.removeAll(QStringLiteral("dts"));
  }
  const QString codecs = m_passthroughCodecs.join(QLatin1Char(','));
  m_mpv->setProperty(QStringLiteral("audio-spdif"), codecs);

  QString channels = audioSetting(QStringLiteral("channels")).toString();
  if (spdif)
    channels = QStringLiteral("2.0");
  m_mpv->setProperty(QStringLiteral("audio-channels"), channels);

  // S/PDIF carries only two plain channels: anything more is encoded to AC3 on the way.
  const bool ac3 = spdif && audioSetting(QStringLiteral("passthrough.ac3")).toBool();
  if (ac3 != m_doAc3Transcoding)
  {
    m_doAc3Transcoding = ac3;
    if (ac3)
      m_mpv->command(QStringList {QStringLiteral("af"), QStringLiteral("add"), QStringLiteral("@ac3:lavcac3enc")});
    else
      m_mpv->command(QStringList {QStringLiteral("af"), QStringLiteral("remove"), QStringLiteral("@ac3")});
  }

  qInfo().noquote() << QStringLiteral("Audio Config - device: %1, ").arg(audioSetting(QStringLiteral("device")).toString())
                         + QStringLiteral("channel layout: %2, ").arg(channels)
                         + QStringLiteral("passthrough codecs: %3, ").arg(codecs.isEmpty() ? QStringLiteral("none") : codecs)
                         + QStringLiteral("ac3 transcoding: %4").arg(ac3 ? QStringLiteral("yes") : QStringLiteral("no"));
}

void PlayerComponent::updateAudioDeviceList()
{
  const QString selected = audioSetting(QStringLiteral("device")).toString();

  QVariantList values;
  QSet<QString> names;
  bool selectedListed = false;
  for (const QVariant& entry : getAudioDeviceList().toList())
  {
    const QVariantMap device = entry.toMap();
    const QString name = device.value(QStringLiteral("name")).toString();
    names.insert(name);
    values.append(QVariantMap {{QStringLiteral("value"), name},
                               {QStringLiteral("title"), device.value(QStringLiteral("description")).toString()}});
    selectedListed |= name == selected;
  }
  // The stored choice stays selectable, and visibly absent.
  if (!selectedListed)
    values.append(QVariantMap {{QStringLiteral("value"), selected},
                               {QStringLiteral("title"), QStringLiteral("[Disconnected device: ") + selected + QStringLiteral("]")}});

  SettingsComponent::instance()->replacePossibleValues(QStringLiteral("audio"), QStringLiteral("device"), values);

  watchSelectedAudioDevice(m_audioDevices, names);
  m_audioDevices = names;
}

void PlayerComponent::watchSelectedAudioDevice(const QSet<QString>& oldDevices, const QSet<QString>& newDevices)
{
  const QSet<QString> removed = QSet<QString>(oldDevices).subtract(newDevices);
  const QSet<QString> added = QSet<QString>(newDevices).subtract(oldDevices);
  const QString selected = audioSetting(QStringLiteral("device")).toString();

  qDebug() << "Audio devices removed:" << removed;
  qDebug() << "Audio devices added:" << added;
  qDebug() << "Audio device selected:" << selected;

  // Chosen again half a second after it came or went.
  if (!selected.isEmpty() && (added.contains(selected) || removed.contains(selected)))
    m_audioDeviceTimer.start(500);
}

void PlayerComponent::updateAudioDevice()
{
  if (!m_mpv)
    return;

  QString device = audioSetting(QStringLiteral("device")).toString();
  if (!m_audioDevices.contains(device))
  {
    qWarning() << "Not using audio device" << device << "because it's not present.";
    device = QStringLiteral("auto");
  }
  m_mpv->setProperty(QStringLiteral("audio-device"), device);
}

QVariant PlayerComponent::getAudioDeviceList()
{
  if (!mpvReady("getAudioDeviceList"))
    return QVariant();
  return m_mpv->getProperty(QStringLiteral("audio-device-list"));
}

void PlayerComponent::setAudioDevice(const QString& name)
{
  if (!mpvReady("setAudioDevice"))
    return;
  // The pcm output writes the sound into a file instead of playing it.
  if (!MpvCommandPolicy::refusedOption(QStringLiteral("audio-device"), name).isEmpty())
  {
    qWarning() << "PlayerComponent::setAudioDevice: refused" << name;
    return;
  }
  m_mpv->setProperty(QStringLiteral("audio-device"), name);
}
