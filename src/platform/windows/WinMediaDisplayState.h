#pragma once

// Within the emulation: the state of the media transport controls' display updater, shared by the
// controls and the updater.

#include "platform/windows/WinMediaApi.h"

#ifndef _WIN32

#include <QJsonObject>
#include <QRecursiveMutex>

#include "platform/windows/WinRuntimeObjects.h"

namespace WinMediaEmulation
{
using namespace ABI::Windows;
using namespace WinRuntimeEmulation;

// One lock for all the emulated controls: the channel's thread reads the handlers the GUI thread changes.
QRecursiveMutex& mutex();

inline constexpr const char* kStatusNames[] = {"Closed", "Changing", "Stopped", "Playing", "Paused"};
inline constexpr const char* kTypeNames[] = {"Unknown", "Music", "Video", "Image"};
inline constexpr const char* kButtonNames[] = {"Play",   "Pause", "Stop",     "Record",    "FastForward",
                                               "Rewind", "Next",  "Previous", "ChannelUp", "ChannelDown"};
constexpr int kButtonCount = 10;

template <size_t N>
QJsonValue nameOf(const char* const (&names)[N], int value)
{
  return value >= 0 && size_t(value) < N ? QJsonValue(QString::fromLatin1(names[value])) : QJsonValue(value);
}

// What the display updater holds; `shown` is what it held at its last Update, which is what Windows shows.
struct DisplayState
{
  int type = Media::MediaPlaybackType_Unknown;
  QString musicTitle, musicArtist, musicAlbumArtist, videoTitle, videoSubtitle;
  StreamReference* thumbnail = nullptr;

  QJsonObject toJson() const
  {
    return {{"type", nameOf(kTypeNames, type)},
            {"music", QJsonObject{{"title", musicTitle}, {"artist", musicArtist}, {"albumArtist", musicAlbumArtist}}},
            {"video", QJsonObject{{"title", videoTitle}, {"subtitle", videoSubtitle}}},
            {"thumbnail", thumbnail ? QJsonValue(thumbnail->address) : QJsonValue(QJsonValue::Null)}};
  }
};

class Controls;
// Journals a call with the whole state of the window's controls after it.
void journalControls(const char* call, const Controls* controls, QJsonObject details, HRESULT result);

class DisplayUpdater : public RuntimeObject<Media::ISystemMediaTransportControlsDisplayUpdater>
{
public:
  explicit DisplayUpdater(Controls* controls)
    : RuntimeObject("Windows.Media.SystemMediaTransportControlsDisplayUpdater"), m_controls(controls)
  {
  }
  ~DisplayUpdater() override { setThumbnail(nullptr); }

  HRESULT STDMETHODCALLTYPE get_Type(Media::MediaPlaybackType* value) override;
  HRESULT STDMETHODCALLTYPE put_Type(Media::MediaPlaybackType value) override;
  HRESULT STDMETHODCALLTYPE get_Thumbnail(Storage::Streams::IRandomAccessStreamReference** value) override;
  HRESULT STDMETHODCALLTYPE put_Thumbnail(Storage::Streams::IRandomAccessStreamReference* value) override;
  HRESULT STDMETHODCALLTYPE get_MusicProperties(Media::IMusicDisplayProperties** value) override;
  HRESULT STDMETHODCALLTYPE get_VideoProperties(Media::IVideoDisplayProperties** value) override;
  HRESULT STDMETHODCALLTYPE ClearAll() override;
  HRESULT STDMETHODCALLTYPE Update() override;

  void setThumbnail(StreamReference* reference)
  {
    if (reference)
      reference->AddRef();
    if (state.thumbnail)
      state.thumbnail->Release();
    state.thumbnail = reference;
  }
  HRESULT putText(const char* call, QString DisplayState::*field, HSTRING value);
  HRESULT getText(QString DisplayState::*field, HSTRING* value) const;

  DisplayState state;
  QJsonObject shown = DisplayState().toJson();
  Controls* m_controls;
};
}

#endif
