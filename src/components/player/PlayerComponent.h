#pragma once

#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <functional>

#include <mpv/client.h>

#include "base/components/ComponentBase.h"
#include "mpv/MpvController.h"
#include "components/player/PlayerOpenBound.h"
#include "components/player/PlayerStreamSelection.h"

class AlbumArtProvider;
class PlayerLoadHolds;
class PlayerOptions;
class PlayerState;
class QQuickWindow;

// The native media player ("player" on the web channel), driving libmpv through the video item's
// controller. libmpv is set up only once the video item has rendered and handed its controller over.
class PlayerComponent : public ComponentBase
{
  Q_OBJECT

public:
  static PlayerComponent* instance();

  enum class State
  {
    finished,
    canceled,
    error,
    paused,
    playing,
    buffering
  };
  Q_ENUM(State)

  bool initialize() override { return true; }
  const char* name() override { return "player"; }
  bool exportToWebChannel() override { return true; }
  void postInitialize() override;

  void setQtQuickWindow(QQuickWindow* window);

  MpvController* mpvController() const { return m_mpv; }
  // Takes the controller only while none is held; the first one stays.
  void setMpvController(MpvController* controller);
  void setUpMpv();

  State state() const;

  // The passthrough codecs in the order the audio settings list them.
  static const QStringList audioPassthroughCodecs;

  // The per-file option text given to libmpv's loadfile for these load options and metadata.
  static QString fileOptionText(const QVariantMap& options, const QVariantMap& metadata);

  Q_INVOKABLE bool load(const QString& url, const QVariantMap& options, const QVariantMap& metadata,
                        const QVariant& audioStream, const QVariant& subtitleStream);
  Q_INVOKABLE bool load(const QString& url, const QVariantMap& options, const QVariantMap& metadata,
                        const QVariant& audioStream);
  Q_INVOKABLE bool load(const QString& url, const QVariantMap& options, const QVariantMap& metadata);
  Q_INVOKABLE void queueMedia(const QString& url, const QVariantMap& options, const QVariantMap& metadata,
                              const QVariant& audioStream, const QVariant& subtitleStream);
  Q_INVOKABLE void clearQueue();

  Q_INVOKABLE void notifyShuffleChange(bool enabled);
  Q_INVOKABLE void notifyRepeatChange(const QString& mode);
  Q_INVOKABLE void notifyFullscreenChange(bool isFullscreen);
  Q_INVOKABLE void notifyRateChange(double rate);
  Q_INVOKABLE void notifyQueueChange(bool canNext, bool canPrevious);
  Q_INVOKABLE void notifyPlaybackStop(bool isNavigating);
  Q_INVOKABLE void notifyDurationChange(qlonglong durationMs);
  Q_INVOKABLE void notifyPlaybackState(const QString& state);
  Q_INVOKABLE void notifyPosition(qlonglong positionMs);
  Q_INVOKABLE void notifySeek(qlonglong positionMs);
  Q_INVOKABLE void notifyMetadata(const QVariantMap& metadata);
  Q_INVOKABLE void notifyVolumeChange(double volume);

  Q_INVOKABLE void setVideoRectangle(int x, int y, int w, int h);
  Q_INVOKABLE void setPlaybackRate(int rate);
  Q_INVOKABLE qlonglong getPosition();
  Q_INVOKABLE qlonglong getDuration();
  Q_INVOKABLE QVariantList getWebPlaylist() const { return m_webPlaylist; }
  Q_INVOKABLE QString getCurrentWebPlaylistItemId() const { return m_currentWebPlaylistItemId; }
  Q_INVOKABLE void setWebPlaylist(const QVariantList& playlist, const QString& currentItemId);

  QRect videoRectangle() const { return m_videoRectangle; }

  // The playback statistics of the debug overlay; empty while nothing plays.
  QString videoInformation();

public Q_SLOTS:
  virtual void seekTo(qint64 ms);
  virtual void stop();
  virtual void streamSwitch();
  virtual void pause();
  virtual void play();
  virtual void setVolume(int volume);
  virtual int volume();
  virtual void setMuted(bool muted);
  virtual bool muted();
  virtual QVariant getAudioDeviceList();
  virtual void setAudioDevice(const QString& name);
  virtual void setAudioStream(const QVariant& audioStream);
  virtual void setSubtitleStream(const QVariant& subtitleStream);
  virtual void setAudioDelay(qlonglong milliseconds);
  virtual void setSubtitleDelay(qlonglong milliseconds);
  virtual void setVideoOnlyMode(bool enable);
  virtual void attachMainWindow(QQuickWindow* window);

  // A libmpv command text, from the page or the host command "player".
  void userCommand(const QString& command);

  void updateAudioDeviceList();
  void setAudioConfiguration();
  void setSubtitleConfiguration();
  void setVideoConfiguration();
  void setOtherConfiguration();
  void updateAudioConfiguration();
  void updateSubtitleConfiguration();
  void updateVideoConfiguration();
  void updateConfiguration();

Q_SIGNALS:
  void playing();
  void buffering(float percent);
  void paused();
  void finished();
  void canceled();
  void error(const QString& msg);
  void stopped();
  void stateChanged(PlayerComponent::State newState, PlayerComponent::State oldState);
  void videoPlaybackActive(bool active);
  void windowVisible(bool visible);
  void updateDuration(qlonglong milliseconds);
  void positionUpdate(qulonglong milliseconds);
  void bufferedRangesUpdated(const QVariantList& ranges);

  void onMetaData(const QVariantMap& meta, const QUrl& baseUrl);

  void playbackRateChanged(double rate);
  // The page connects to it under this name.
  void onVideoRecangleChanged();
  void webPlaylistChanged(const QVariantList& playlist, const QString& currentItemId);

  void shuffleChanged(bool enabled);
  void repeatChanged(const QString& mode);
  void fullscreenChanged(bool isFullscreen);
  void rateChanged(double rate);
  void queueChanged(bool canNext, bool canPrevious);
  void playbackStopped(bool isNavigating);
  void durationChanged(qlonglong durationMs);
  void playbackStateChanged(const QString& state);
  void positionChanged(qlonglong positionMs);
  void seekPerformed(qlonglong positionMs);
  void metadataChanged(const QVariantMap& metadata);
  void volumeChanged(double volume);

  void onMpvEvents();

protected:
  explicit PlayerComponent(QObject* parent = nullptr);

  // The display's current refresh rate, 0 when none is known; tests stand in their own.
  virtual double refreshRateNow() const;

  // Whether libmpv's "loadfile" takes an index before its options (libmpv 0.38 added it), read from
  // libmpv's "command-list".
  static bool loadfileTakesIndex(const QVariantList& commandList);

private Q_SLOTS:
  void handleMpvEvents();
  void onRestoreDisplay();
  void onRefreshRateChange();
  // Hands over to PlayerOptions, whose own timer chooses the device again; the slot stays, since
  // the page's method indexes count it.
  void updateAudioDevice();

private:
  static void mpvWakeup(void* context);
  static QVariant nodeToVariant(const mpv_node* node);

  void processMpvEvent(mpv_event* event);
  void handlePropertyChange(mpv_event_property* property);
  void handleHook(mpv_event_hook* hook);
  void handleClientMessage(mpv_event_client_message* message);

  bool matchDisplayToVideo();
  void holdForDisplaySwitch(const std::function<void()>& resume);
  static bool isNetworkReadError(const QString& prefix, const QString& text);
  static bool isOptionalHardwareProbe(const QString& prefix, const QString& text);
  void selectStreams();
  // The bound was passed: the file being opened is stopped, an external track being added is given up.
  void stopOpens(const QList<quint64>& opens, qint64 growth);
  // Queues the file and answers libmpv's playlist entry id for it (0 when nothing was queued).
  qint64 queueFile(const QString& url, const QVariantMap& options, const QVariantMap& metadata,
                   const QVariant& audioStream, const QVariant& subtitleStream);
  void setPaused(bool paused);
  // Sets the page's pause or play given while the current file loaded again, over the file's own option.
  void keepPauseRequest();

  // True once libmpv is set up; before that it logs the page-facing warning for the operation.
  bool mpvReady(const char* operation) const;

  // The display component's side of a switch; tests without a display stand in their own.
  virtual bool switchDisplayForFrameRate(float frameRate);
  void restorePreviousDisplayMode();

  QPointer<MpvController> m_mpv;
  // Its signals are this component's own, forwarded unchanged.
  PlayerState* m_playback = nullptr;
  double m_lastPositionUpdate = 0.0;
  QQuickWindow* m_window = nullptr;
  float m_mediaFrameRate = 0.0f;
  PlayerLoadHolds* m_loadHolds = nullptr;
  // libmpv's playlist entry id of the file between its start and end events; its hooks come in between.
  qint64 m_currentEntry = 0;
  // Settings to libmpv options, and the controller's record of what they wrote.
  PlayerOptions* m_options = nullptr;
  PlayerStreamSelection m_streams;
  QRect m_videoRectangle = QRect(-1, 0, 0, 0);
  QVariantList m_webPlaylist;
  QString m_currentWebPlaylistItemId;
  // libmpv before 0.38 has no playlist index argument to loadfile.
  bool m_loadfileTakesIndex = false;
  AlbumArtProvider* m_albumArtProvider = nullptr;
  // What an open of a page-given address may grow the program by; the file itself is open 0, external
  // tracks go by the reply ids of their adds.
  PlayerOpenBound* m_openBound = nullptr;
  // The file the bound stopped, told to the page as an error when it ends.
  QString m_openStoppedError;
};

Q_DECLARE_METATYPE(PlayerComponent::State)
