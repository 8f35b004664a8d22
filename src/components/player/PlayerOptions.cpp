/*
 * Writes the stored audio, video, subtitle and free-text settings to libmpv. followSettings ties
 * each settings section to its update method; these run the matching set methods and then
 * setOtherConfiguration, so the user's own option lines are written last and win. Values taken
 * over as stored text go through writeSetting, which asks MpvCommandPolicy first. Video settings
 * are written only if changed, which relies on a record of written values that is dropped once
 * other options or commands have run. Audio device changes arrive through updateAudioDeviceList
 * and reach libmpv after a short delay.
 */
#include "components/player/PlayerOptions.h"

#include <QDebug>
#include <QRegularExpression>
#include <QtMath>
#include <cmath>
#include <limits>

#include "mpv/MpvController.h"
#include "base/logging/LogLine.h"
#include "components/player/MpvCommandPolicy.h"
#include "settings/SettingsComponent.h"
#include "settings/SettingsSection.h"

namespace
{
QVariant setting(const char* section, const QString& key)
{
  return SettingsComponent::instance()->value(QString::fromLatin1(section), key);
}

QVariant audioSetting(const QString& key)
{
  return setting("audio", key);
}

QVariant videoSetting(const char* key)
{
  return setting("video", QString::fromLatin1(key));
}

QVariant subtitleSetting(const char* key)
{
  return setting("subtitles", QString::fromLatin1(key));
}

// Strips every quote at both ends and keeps those inside: ""a"b" becomes a"b. A text of quotes
// alone ends with start equal to end and gives an empty string.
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

// refreshRate is called each time a rate is needed, so it must be callable and should give the
// current rate, with 0 for unknown. Until m_mpv is set, the configuration methods return without
// writing.
PlayerOptions::PlayerOptions(std::function<double()> refreshRate, QObject* parent)
  : QObject(parent), m_refreshRate(std::move(refreshRate))
{
  // Single shot, and a start while it is pending begins the wait again, so a burst of device
  // changes ends in one update.
  m_audioDeviceTimer.setSingleShot(true);
  connect(&m_audioDeviceTimer, &QTimer::timeout, this, &PlayerOptions::updateAudioDevice);
}

// Each name serves twice in setAudioConfiguration: as the end of a "passthrough." setting key and
// as an entry of libmpv's audio-spdif list, which keeps this order.
QStringList PlayerOptions::audioPassthroughCodecs()
{
  return {QStringLiteral("ac3"), QStringLiteral("dts"), QStringLiteral("eac3"), QStringLiteral("dts-hd"),
          QStringLiteral("truehd")};
}

// Meant to be called once: a second call would connect the sections again and run each update
// twice per change. A section that cannot be found is passed over.
void PlayerOptions::followSettings()
{
  const struct
  {
    const char* section;
    void (PlayerOptions::*update)();
  } followed[] = {
    {"audio", &PlayerOptions::updateAudioConfiguration},
    {"video", &PlayerOptions::updateVideoConfiguration},
    {"subtitles", &PlayerOptions::updateSubtitleConfiguration},
    {"other", &PlayerOptions::updateConfiguration},
  };
  for (const auto& entry : followed)
  {
    if (SettingsSection* section = SettingsComponent::instance()->findSection(QString::fromLatin1(entry.section)))
      connect(section, &SettingsSection::valuesUpdated, this, entry.update);
  }
}

// Uses setProperty throughout, so each call writes the values again even when they are the same.
// The device type decides which codecs pass through, whether the channels are forced to stereo and
// whether the AC3 encoder is in the filter chain.
void PlayerOptions::setAudioConfiguration()
{
  if (!m_mpv)
    return;

  const QString deviceType = audioSetting(QStringLiteral("devicetype")).toString();
  const bool spdif = deviceType == QLatin1String("spdif");

  m_mpv->setProperty(QStringLiteral("audio-exclusive"), audioSetting(QStringLiteral("exclusive")).toBool());
  // Goes through the presence check instead of writing the stored name directly, as the chosen
  // device may be unplugged.
  updateAudioDevice();
  m_mpv->setProperty(QStringLiteral("audio-normalize-downmix"),
                     audioSetting(QStringLiteral("normalize")).toBool() ? QStringLiteral("yes") : QStringLiteral("no"));
  m_mpv->setProperty(QStringLiteral("audio-swresample-o"), QStringLiteral("surround_mix_level=1"));

  // Stays empty for basic or an unknown device type, and the empty list is still written below,
  // which clears an earlier passthrough. With hdmi and ac3, dts and dts-hd switched on, the result
  // is "ac3,dts-hd".
  QStringList passthrough;
  if (deviceType != QLatin1String("basic"))
  {
    QStringList candidates;
    if (spdif)
      candidates = QStringList{QStringLiteral("ac3"), QStringLiteral("dts")};
    else if (deviceType == QLatin1String("hdmi"))
      candidates = audioPassthroughCodecs();
    for (const QString& codec : candidates)
    {
      if (audioSetting(QStringLiteral("passthrough.") + codec).toBool())
        passthrough.append(codec);
    }
    // DTS-HD passthrough carries plain DTS as well.
    if (passthrough.contains(QLatin1String("dts-hd")))
      passthrough.removeAll(QStringLiteral("dts"));
  }
  const QString codecs = passthrough.join(QLatin1Char(','));
  m_mpv->setProperty(QStringLiteral("audio-spdif"), codecs);

  // The stored layout is free text and so goes through writeSetting; for spdif it is replaced by
  // 2.0 whatever was chosen.
  QString channels = audioSetting(QStringLiteral("channels")).toString();
  if (spdif)
    channels = QStringLiteral("2.0");
  writeSetting(QStringLiteral("audio-channels"), channels);

  // S/PDIF carries only two plain channels: anything more is encoded to AC3 on the way.
  const bool ac3 = spdif && audioSetting(QStringLiteral("passthrough.ac3")).toBool();
  // m_doAc3Transcoding mirrors whether the filter is in libmpv's chain. The commands are sent only
  // when that changes, so the filter is not removed when it was never added. The @ac3 label is
  // what lets the removal find this filter among others.
  if (ac3 != m_doAc3Transcoding)
  {
    m_doAc3Transcoding = ac3;
    if (ac3)
      m_mpv->command(QStringList{QStringLiteral("af"), QStringLiteral("add"), QStringLiteral("@ac3:lavcac3enc")});
    else
      m_mpv->command(QStringList{QStringLiteral("af"), QStringLiteral("remove"), QStringLiteral("@ac3")});
  }

  // Each piece fills its own marker before the pieces are joined. arg replaces the lowest number
  // present, so %2 to %4 work alone, and a device name that contains a percent marker is not
  // filled in by a later value.
  qInfo().noquote()
    << QStringLiteral("Audio Config - device: %1, ").arg(audioSetting(QStringLiteral("device")).toString()) +
         QStringLiteral("channel layout: %2, ").arg(channels) +
         QStringLiteral("passthrough codecs: %3, ").arg(codecs.isEmpty() ? QStringLiteral("none") : codecs) +
         QStringLiteral("ac3 transcoding: %4").arg(ac3 ? QStringLiteral("yes") : QStringLiteral("no"));
}

// Offers the devices libmpv reports as the choices of the device setting, then compares them with
// the previous list to see whether the selected one came or went. The names are kept for
// updateAudioDevice and for the option table.
void PlayerOptions::updateAudioDeviceList(const QVariantList& devices)
{
  const QString selected = audioSetting(QStringLiteral("device")).toString();

  QVariantList values;
  QSet<QString> names;
  bool selectedListed = false;
  for (const QVariant& entry : devices)
  {
    const QVariantMap device = entry.toMap();
    const QString name = device.value(QStringLiteral("name")).toString();
    names.insert(name);
    values.append(QVariantMap{{QStringLiteral("value"), name},
                              {QStringLiteral("title"), device.value(QStringLiteral("description")).toString()}});
    selectedListed |= name == selected;
  }
  // The stored choice stays selectable, and visibly absent.
  if (!selectedListed)
    values.append(QVariantMap{
      {QStringLiteral("value"), selected},
      {QStringLiteral("title"), QStringLiteral("[Disconnected device: ") + selected + QStringLiteral("]")}});

  SettingsComponent::instance()->replacePossibleValues(QStringLiteral("audio"), QStringLiteral("device"), values);

  // Compared before m_audioDevices is replaced, or old and new would be equal. The update it may
  // start runs later from the timer, and by then the new set is in place.
  watchSelectedAudioDevice(m_audioDevices, names);
  m_audioDevices = names;
}

// Looks only at the selected device; others may come and go without touching the output. On the
// first list the old set is empty, so each name counts as added, and a selected device that is
// present gets applied then.
void PlayerOptions::watchSelectedAudioDevice(const QSet<QString>& oldDevices, const QSet<QString>& newDevices)
{
  // subtract changes the set it is called on, so both differences work on copies.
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

// Falls back to auto while the stored device is missing, which includes the time before the first
// device list. The setting itself is not changed, so the device is used again once it is back in
// m_audioDevices.
void PlayerOptions::updateAudioDevice()
{
  if (!m_mpv)
    return;

  QString device = audioSetting(QStringLiteral("device")).toString();
  if (!m_audioDevices.contains(device))
  {
    qWarning().noquote()
      << QStringLiteral("Not using audio device \"%1\" because it's not present.").arg(LogLine::excerpt(device));
    device = QStringLiteral("auto");
  }
  m_mpv->setProperty(QStringLiteral("audio-device"), device);
}

// An empty text or a -1 means no choice was made: that option is not written and keeps the value
// it has. Texts go through writeSetting and its table, while the two fixed choices, border scaling
// and vertical position, are set directly.
void PlayerOptions::setSubtitleConfiguration()
{
  if (!m_mpv)
    return;

  m_mpv->setProperty(mpvOptionName(QStringLiteral("sub-ass-style-overrides")),
                     subtitleSetting("ass_scale_border_and_shadow").toBool()
                       ? QStringLiteral("ScaledBorderAndShadow=yes")
                       : QStringLiteral("ScaledBorderAndShadow=no"));

  const QString styleOverride = subtitleSetting("ass_style_override").toString();
  if (!styleOverride.isEmpty())
    writeSetting(QStringLiteral("sub-ass-override"), styleOverride);

  // The factor is 1/32, so size 32 is libmpv's normal scale of 1.0 and 48 gives 1.5.
  const int size = subtitleSetting("size").toInt();
  if (size != -1)
    writeSetting(QStringLiteral("sub-scale"), size * 0.03125);

  const struct
  {
    const char* key;
    const char* option;
  } texts[] = {{"font", "sub-font"}, {"color", "sub-color"}, {"border_color", "sub-border-color"}};
  for (const auto& text : texts)
  {
    const QString value = subtitleSetting(text.key).toString();
    if (!value.isEmpty())
      writeSetting(QString::fromLatin1(text.option), value);
  }

  const int borderSize = subtitleSetting("border_size").toInt();
  if (borderSize != -1)
    writeSetting(QStringLiteral("sub-border-size"), borderSize);

  // #RRGGBB and AA make libmpv's #AARRGGBB.
  QString backColor = subtitleSetting("background_color").toString();
  const QString transparency = subtitleSetting("background_transparency").toString();
  // insert(1, ...) puts the transparency right after the #: #102030 with 80 becomes #80102030.
  // Both parts are needed, so if either is empty the colour is not written.
  if (!backColor.isEmpty() && !transparency.isEmpty())
    writeSetting(QStringLiteral("sub-back-color"), backColor.insert(1, transparency));

  // "center,bottom" sets sub-align-x to center and sub-pos to 100, the bottom edge. A second part
  // other than bottom gives 10, near the top, and a text without exactly two parts changes
  // neither.
  const QStringList placement = subtitleSetting("placement").toString().split(QLatin1Char(','));
  if (placement.size() == 2)
  {
    writeSetting(QStringLiteral("sub-align-x"), placement.at(0));
    m_mpv->setProperty(QStringLiteral("sub-pos"), placement.at(1) == QLatin1String("bottom") ? 100 : 10);
  }
}

// The full video pass. It writes only values that differ from the last written ones, so running it
// again costs little and does not disturb running playback with unchanged options.
void PlayerOptions::setVideoConfiguration()
{
  if (!m_mpv)
    return;

  writeSetting(QStringLiteral("video-sync"), videoSetting("sync_mode").toString(), true);

  const QString decoding = videoSetting("hardwareDecoding").toString();
  // osx_compat is auto with a forced image format, copy asks for decoders that copy frames back to
  // memory, and a value not listed here turns hardware decoding off.
  QString hwdec = QStringLiteral("no");
  if (decoding == QLatin1String("enabled") || decoding == QLatin1String("osx_compat"))
    hwdec = QStringLiteral("auto");
  else if (decoding == QLatin1String("copy"))
    hwdec = QStringLiteral("auto-copy");
  m_mpv->setPropertyIfChanged(QStringLiteral("hwdec"), hwdec);
  m_mpv->setPropertyIfChanged(QStringLiteral("hwdec-image-format"), decoding == QLatin1String("osx_compat")
                                                                      ? QStringLiteral("uyvy422")
                                                                      : QStringLiteral("no"));

  m_mpv->setPropertyIfChanged(QStringLiteral("deinterlace"),
                              videoSetting("deinterlace").toBool() ? QStringLiteral("yes") : QStringLiteral("no"));
  // 0, no rate known, is also libmpv's "no override".
  m_mpv->setPropertyIfChanged(mpvOptionName(QStringLiteral("display-fps-override")), m_refreshRate());
  // The offset depends on the display rate, so the page's kept delay is applied again in case the
  // rate has changed.
  setAudioDelay(m_playbackAudioDelay);
  // In 64 bits, and a stored size too large to multiply is not multiplied: the table refuses it.
  const qint64 cacheMiB = videoSetting("cache").toLongLong();
  // Shifting by 20 divides the largest 64-bit value by 1024 * 1024, so the product cannot
  // overflow: 75 gives 78643200, while a negative size or one above 8796093022207 becomes -1.
  // After a refusal the option keeps its present value.
  const qint64 cacheBytes = cacheMiB >= 0 && cacheMiB <= (std::numeric_limits<qint64>::max() >> 20)
                              ? cacheMiB * 1024 * 1024
                              : -1;
  writeSetting(QStringLiteral("demuxer-max-bytes"), cacheBytes, true);

  updateVideoAspectSettings();
  // Last, so that an option line from the user can override what was written above.
  setOtherConfiguration();
}

// Maps one mode to four libmpv properties that work together. An unknown mode behaves like the
// normal one: scaled to fit, with the file's own aspect.
void PlayerOptions::updateVideoAspectSettings()
{
  if (!m_mpv)
    return;

  const QString mode = videoSetting("aspect").toString();
  // Whatever was set by hand (say through other options) stays.
  if (mode == QLatin1String("custom"))
    return;

  // Each mode changes one of these and the rest are written with their defaults, which undoes the
  // mode before: leaving zoom for stretch puts panscan back to 0.
  bool keepAspect = true;
  bool unscaled = false;
  // The file's own aspect: libmpv's "no" would mean square pixels and squash anamorphic pictures.
  QString aspectOverride = QStringLiteral("-1");
  double panScan = 0.0;

  if (mode == QLatin1String("zoom"))
  {
    panScan = 1.0;
  }
  else if (mode == QLatin1String("force_4_3"))
  {
    aspectOverride = QStringLiteral("4:3");
  }
  else if (mode == QLatin1String("force_16_9"))
  {
    aspectOverride = QStringLiteral("16:9");
  }
  else if (mode == QLatin1String("force_16_9_if_4_3"))
  {
    const float aspect =
      m_mpv->getProperty(QStringLiteral("video-dec-params")).toMap().value(QStringLiteral("aspect")).toFloat();
    // The tolerance takes in near 4:3 pictures: 1.37 becomes 16:9, 1.78 does not. Before a video
    // is decoded the map is empty and the aspect is 0, so no override is made; the result
    // therefore depends on when this runs.
    if (qAbs(aspect - 4.0 / 3.0) < 0.1)
      aspectOverride = QStringLiteral("16:9");
  }
  else if (mode == QLatin1String("stretch"))
  {
    keepAspect = false;
  }
  else if (mode == QLatin1String("noscaling"))
  {
    unscaled = true;
  }

  m_mpv->setPropertyIfChanged(QStringLiteral("video-unscaled"), unscaled);
  m_mpv->setPropertyIfChanged(QStringLiteral("video-aspect-override"), aspectOverride);
  m_mpv->setPropertyIfChanged(QStringLiteral("keepaspect"), keepAspect);
  m_mpv->setPropertyIfChanged(QStringLiteral("panscan"), panScan);
}

// The delay has two parts: the page's, kept here without the offset so it can be applied again,
// and a stored offset for the display rate. Keeping the sum instead would add the offset once more
// on each video configuration.
void PlayerOptions::setAudioDelay(qlonglong milliseconds)
{
  m_playbackAudioDelay = milliseconds;
  // Without libmpv only the page's part is kept; the next video configuration applies it.
  if (!m_mpv)
    return;

  // A rate less than half a hertz away counts as the named one: 23.976 uses the 24hz offset.
  // 59.94, and 0 for an unknown rate, use the normal one.
  const double rate = m_refreshRate();
  const char* key = "audio_delay.normal";
  if (std::fabs(rate - 24) < 0.5)
    key = "audio_delay.24hz";
  else if (std::fabs(rate - 25) < 0.5)
    key = "audio_delay.25hz";
  else if (std::fabs(rate - 50) < 0.5)
    key = "audio_delay.50hz";

  const double offset = videoSetting(key).toDouble();
  // Milliseconds to seconds: 100 from the page and an offset of -20 give 0.08.
  writeSetting(QStringLiteral("audio-delay"), (double(milliseconds) + offset) / 1000.0, true);
}

// The set has no fixed order, so neither has the list; it serves to tell the option table which
// device names exist.
QStringList PlayerOptions::audioDeviceNames() const
{
  return QStringList(m_audioDevices.cbegin(), m_audioDevices.cend());
}

// Writes one setting if the option table accepts it; a refused one is logged, leaves libmpv's
// value alone and returns false. m_mpv is not tested here, so callers must have done so. ifChanged
// leaves out the write when the value equals the last written one.
bool PlayerOptions::writeSetting(const QString& name, const QVariant& value, bool ifChanged)
{
  // The settings file and the page write these values: they pass the same table as other options.
  const MpvCommandPolicy::Option option = MpvCommandPolicy::allowedOption(name, value.toString(), audioDeviceNames());
  if (!option.allowed())
  {
    qWarning().noquote() << QStringLiteral("PlayerComponent: option \"%1\" not set to \"%2\": %3")
                              .arg(name, LogLine::excerpt(value.toString()), option.refusal);
    return false;
  }
  // The typed value where there is one, so the written-value record compares like with like.
  const QVariant written = value.typeId() == QMetaType::QString ? QVariant(option.value) : value;
  if (ifChanged)
    m_mpv->setPropertyIfChanged(name, written);
  else
    m_mpv->setProperty(name, written);
  return true;
}

// Gives the name the loaded libmpv understands, by asking once for the option's info and keeping
// the answer. A name that is neither present nor in the table of older names comes back unchanged.
QString PlayerOptions::mpvOptionName(const QString& name)
{
  // libmpv 0.35 knows these options under their older names.
  static const QHash<QString, QString> olderNames{
    {QStringLiteral("display-fps-override"), QStringLiteral("override-display-fps")},
    {QStringLiteral("sub-ass-style-overrides"), QStringLiteral("sub-ass-force-style")},
  };
  auto known = m_optionNames.constFind(name);
  if (known != m_optionNames.constEnd())
    return known.value();
  const bool present = m_mpv && m_mpv->getProperty(QStringLiteral("option-info/") + name).isValid();
  const QString used = present ? name : olderNames.value(name, name);
  // Without libmpv nothing could be asked, so the answer is not kept: it would stick after libmpv
  // is there.
  if (m_mpv)
    m_optionNames.insert(name, used);
  return used;
}

// Reads the user's text as one name=value per line and sets each option the table accepts. A
// malformed or refused line is skipped and the rest still apply.
void PlayerOptions::setOtherConfiguration()
{
  if (!m_mpv)
    return;

  const QString text = setting("other", QStringLiteral("other_conf")).toString();
  qDebug() << "Parsing other configuration: " << text;

  // Splitting at either character makes an empty part between \r and \n, which SkipEmptyParts
  // drops.
  static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n]"));
  bool written = false;
  for (const QString& line : text.split(lineEnds, Qt::SkipEmptyParts))
  {
    const int equals = line.indexOf(QLatin1Char('='));
    // Skips lines without an equals sign, with no name before it or with nothing after it. Only
    // the first one splits, so a=b=c gives the name a and the value b=c.
    if (equals <= 0 || equals == line.size() - 1)
      continue;
    // Quotes are removed from name and value separately, so "a"="b" works like a=b. Spaces are not
    // trimmed.
    const QString key = withoutQuoteRuns(line.left(equals));
    const QString value = withoutQuoteRuns(line.mid(equals + 1));
    // The text is a setting the page can write: only the options the table allows are set.
    const MpvCommandPolicy::Option option = MpvCommandPolicy::allowedOption(key, value, audioDeviceNames());
    if (!option.allowed())
    {
      qWarning().noquote() << QStringLiteral("PlayerComponent::setOtherConfiguration: refused option \"%1\": %2")
                                .arg(LogLine::excerpt(key), option.refusal);
      continue;
    }
    // Takes the name and value as the table returned them, not as they were typed.
    m_mpv->setProperty(option.name, option.value);
    written = true;
  }
  // An option may change others behind its name (aliases, choices that imply others), so the next
  // load writes every setting again instead of trusting what was last written.
  if (written)
    m_mpv->forgetWrittenValues();
}

// Commands can change properties without passing through the written-value record, so it is
// dropped; otherwise setPropertyIfChanged could skip a write that is needed.
void PlayerOptions::commandTextRan()
{
  if (m_mpv)
    m_mpv->forgetWrittenValues();
}

// The audio settings may just have overwritten an option the user also sets by hand, so the other
// options are written again after them. The subtitle and video updates keep the same order.
void PlayerOptions::updateAudioConfiguration()
{
  setAudioConfiguration();
  setOtherConfiguration();
}

void PlayerOptions::updateSubtitleConfiguration()
{
  setSubtitleConfiguration();
  setOtherConfiguration();
}

void PlayerOptions::updateVideoConfiguration()
{
  setVideoConfiguration();
  setOtherConfiguration();
}

// Runs for a change in the "other" section. A line removed from the text leaves its value in
// libmpv, so the regular settings are written first to put theirs back, and the remaining lines
// follow.
void PlayerOptions::updateConfiguration()
{
  setAudioConfiguration();
  setVideoConfiguration();
  setSubtitleConfiguration();
  setOtherConfiguration();
}
