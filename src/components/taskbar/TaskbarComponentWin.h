#pragma once

#include <QUrl>
#include <QVariantMap>

#include "platform/windows/WinMediaApi.h"
#include "components/taskbar/TaskbarComponent.h"

class QWinTaskbarButton;
class QWinTaskbarProgress;
class QWinThumbnailToolBar;
class QWinThumbnailToolButton;

// The Windows back-end: the window's system media transport controls, their buttons, playback status
// and display updater, set up once when the window arrives and torn down with the component.
class TaskbarComponentWin : public TaskbarComponent
{
public:
  TaskbarComponentWin() = default;
  ~TaskbarComponentWin() override;

  void attachMainWindow(QQuickWindow* window) override;

  // The thumbnail's address: the media address's scheme, host and port, the item's primary image path
  // and its tag. Empty when the metadata names no primary image.
  static QString thumbnailAddress(const QVariantMap& meta, const QUrl& baseUrl);

  // Called by the system on a thread of its own.
  static HRESULT onButtonPressed(ABI::Windows::Media::ISystemMediaTransportControlsButtonPressedEventArgs* args);

private:
  void setupMediaTransportControls();
  void onPlaying();
  void onPaused();
  void onStopped();
  void onMetaData(const QVariantMap& meta, const QUrl& baseUrl);
  void setControlsEnabled(bool enabled);
  void setPaused(bool paused);
  void setMusicProperties(const QVariantMap& meta);
  void setVideoProperties(const QVariantMap& meta);
  void setThumbnail(const QVariantMap& meta, const QUrl& baseUrl);

  QWinTaskbarButton* taskbarButton = nullptr;
  QWinTaskbarProgress* taskbarProgress = nullptr;
  QWinThumbnailToolBar* toolbar = nullptr;
  QWinThumbnailToolButton* prevButton = nullptr;
  QWinThumbnailToolButton* playButton = nullptr;
  QWinThumbnailToolButton* nextButton = nullptr;

  bool initialized = false;
  EventRegistrationToken buttonPressedToken{};
  IUnknown* buttonHandler = nullptr;
  ABI::Windows::Media::ISystemMediaTransportControls* systemControls = nullptr;
  ABI::Windows::Media::ISystemMediaTransportControlsDisplayUpdater* displayUpdater = nullptr;
  ABI::Windows::Storage::Streams::IRandomAccessStreamReference* thumbnailStream = nullptr;
};
