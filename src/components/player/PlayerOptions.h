#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <functional>

class MpvController;

// The audio, video and subtitle settings and the other options ("other_conf") as libmpv options:
// written when libmpv is set up, when a section changes and, the video configuration, before every
// load. The video configuration goes through the controller's record of written values, so a load
// writes only what may differ; whatever can change options behind that record (the other options, a
// command text run on the handle) makes the record forgotten.
class PlayerOptions : public QObject
{
  Q_OBJECT

public:
  // refreshRate gives the display's current refresh rate, 0 when none is known.
  explicit PlayerOptions(std::function<double()> refreshRate, QObject* parent = nullptr);

  // The passthrough codecs in the order the audio settings list them.
  static QStringList audioPassthroughCodecs();

  // Without a controller every write is skipped; the page's audio delay is kept for the next one.
  void setController(MpvController* controller) { m_mpv = controller; }
  // Every later change of the audio, video, subtitle and other sections is written as it comes.
  void followSettings();

  void setAudioConfiguration();
  // The "Default" choices (empty texts, -1) leave libmpv's option as it is.
  void setSubtitleConfiguration();
  // Put back before every load: written only where libmpv may hold another value.
  void setVideoConfiguration();
  // Only what MpvCommandPolicy allows is written, as it allows it; anything written forgets the record.
  void setOtherConfiguration();

  // A section's own options, then the other options, which win over them.
  void updateAudioConfiguration();
  void updateSubtitleConfiguration();
  void updateVideoConfiguration();
  // Every section, as at set-up.
  void updateConfiguration();

  // The aspect options for the decoder's picture now; the "custom" choice leaves them alone.
  void updateVideoAspectSettings();

  // The page's audio delay, on top of the offset the video settings give for the display's rate.
  void setAudioDelay(qlonglong milliseconds);

  // libmpv's audio device list becomes the device setting's choices; the selected device is chosen
  // again shortly after it comes or goes.
  void updateAudioDeviceList(const QVariantList& devices);
  // The selected device, or "auto" while it is not there.
  void updateAudioDevice();

  // A command text ran on libmpv's handle, past the controller: it may have changed any option.
  void commandTextRan();

private:
  void watchSelectedAudioDevice(const QSet<QString>& oldDevices, const QSet<QString>& newDevices);
  // A value read from the settings, written when the option table allows it (one warning when not).
  bool writeSetting(const QString& name, const QVariant& value, bool ifChanged = false);
  QStringList audioDeviceNames() const;
  // The name this libmpv knows an option by.
  QString mpvOptionName(const QString& name);

  std::function<double()> m_refreshRate;
  QPointer<MpvController> m_mpv;
  qint64 m_playbackAudioDelay = 0;
  QTimer m_audioDeviceTimer;
  QSet<QString> m_audioDevices;
  bool m_doAc3Transcoding = false;
  QHash<QString, QString> m_optionNames;
};
