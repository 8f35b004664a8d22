// The emulated display updater of the media transport controls, with its music and video properties.
#include "platform/windows/WinMediaApi.h"

#ifndef _WIN32

#include "platform/windows/WinMediaDisplayState.h"

namespace WinMediaEmulation
{
namespace
{
// A property object shares the updater's state and keeps the updater alive.
template <class Interface>
class DisplayProperties : public RuntimeObject<Interface>
{
public:
  DisplayProperties(const char* className, DisplayUpdater* updater)
    : RuntimeObject<Interface>(className), m_updater(updater)
  {
    m_updater->AddRef();
  }
  ~DisplayProperties() override { m_updater->Release(); }

protected:
  DisplayUpdater* m_updater;
};

// Holds no text of its own: each accessor names a field of the updater's DisplayState. Two objects
// from the same updater therefore read and change the same values, even after one of them is
// released.
class MusicProperties : public DisplayProperties<Media::IMusicDisplayProperties>
{
public:
  explicit MusicProperties(DisplayUpdater* updater) : DisplayProperties("Windows.Media.MusicDisplayProperties", updater)
  {
  }
  HRESULT STDMETHODCALLTYPE get_Title(HSTRING* v) override { return m_updater->getText(&DisplayState::musicTitle, v); }
  HRESULT STDMETHODCALLTYPE put_Title(HSTRING v) override
  {
    // The name passed here is both the key that injectedFailure() is asked about and the name of
    // the journal entry, so a test depends on its exact spelling.
    return m_updater->putText("IMusicDisplayProperties::put_Title", &DisplayState::musicTitle, v);
  }
  HRESULT STDMETHODCALLTYPE get_AlbumArtist(HSTRING* v) override
  {
    return m_updater->getText(&DisplayState::musicAlbumArtist, v);
  }
  HRESULT STDMETHODCALLTYPE put_AlbumArtist(HSTRING v) override
  {
    return m_updater->putText("IMusicDisplayProperties::put_AlbumArtist", &DisplayState::musicAlbumArtist, v);
  }
  HRESULT STDMETHODCALLTYPE get_Artist(HSTRING* v) override
  {
    return m_updater->getText(&DisplayState::musicArtist, v);
  }
  HRESULT STDMETHODCALLTYPE put_Artist(HSTRING v) override
  {
    return m_updater->putText("IMusicDisplayProperties::put_Artist", &DisplayState::musicArtist, v);
  }
};

// Works like MusicProperties but on separate fields, so setting the video title leaves the music
// title alone, whatever the current type is.
class VideoProperties : public DisplayProperties<Media::IVideoDisplayProperties>
{
public:
  explicit VideoProperties(DisplayUpdater* updater) : DisplayProperties("Windows.Media.VideoDisplayProperties", updater)
  {
  }
  HRESULT STDMETHODCALLTYPE get_Title(HSTRING* v) override { return m_updater->getText(&DisplayState::videoTitle, v); }
  HRESULT STDMETHODCALLTYPE put_Title(HSTRING v) override
  {
    return m_updater->putText("IVideoDisplayProperties::put_Title", &DisplayState::videoTitle, v);
  }
  HRESULT STDMETHODCALLTYPE get_Subtitle(HSTRING* v) override
  {
    return m_updater->getText(&DisplayState::videoSubtitle, v);
  }
  HRESULT STDMETHODCALLTYPE put_Subtitle(HSTRING v) override
  {
    return m_updater->putText("IVideoDisplayProperties::put_Subtitle", &DisplayState::videoSubtitle, v);
  }
};
}

HRESULT DisplayUpdater::get_Type(Media::MediaPlaybackType* value)
{
  QMutexLocker lock(&mutex());
  if (!value)
    return E_POINTER;
  *value = Media::MediaPlaybackType(state.type);
  return S_OK;
}

HRESULT DisplayUpdater::put_Type(Media::MediaPlaybackType value)
{
  QMutexLocker lock(&mutex());
  // The range check relies on the enum running without gaps from Unknown to Image, the same order
  // as kTypeNames.
  HRESULT result = value >= Media::MediaPlaybackType_Unknown && value <= Media::MediaPlaybackType_Image ? S_OK
                                                                                                        : E_INVALIDARG;
  // Asked only once the argument has passed, so a bad value keeps E_INVALIDARG even when a failure
  // is set up for this call.
  if (SUCCEEDED(result))
    result = injectedFailure(QStringLiteral("ISystemMediaTransportControlsDisplayUpdater::put_Type"));
  if (SUCCEEDED(result))
    state.type = value;
  // Written after the change and still under the lock, so the entry shows the state this call
  // left. A refused value without a name appears as its number.
  journalControls("ISystemMediaTransportControlsDisplayUpdater::put_Type", m_controls,
                  {{"value", nameOf(kTypeNames, value)}}, result);
  return result;
}

HRESULT DisplayUpdater::get_Thumbnail(Storage::Streams::IRandomAccessStreamReference** value)
{
  QMutexLocker lock(&mutex());
  if (!value)
    return E_POINTER;
  // The caller gets a reference of its own to release. With no thumbnail set, the answer is S_OK
  // and a null pointer.
  if (state.thumbnail)
    state.thumbnail->AddRef();
  *value = state.thumbnail;
  return S_OK;
}

HRESULT DisplayUpdater::put_Thumbnail(Storage::Streams::IRandomAccessStreamReference* value)
{
  QMutexLocker lock(&mutex());
  // Only references made by this emulation's statics can be shown.
  auto* reference = dynamic_cast<StreamReference*>(value);
  // A null value is allowed and clears the thumbnail. A non-null value that fails the cast is a
  // foreign object and is refused.
  HRESULT result = value && !reference ? E_INVALIDARG : S_OK;
  if (SUCCEEDED(result))
    result = injectedFailure(QStringLiteral("ISystemMediaTransportControlsDisplayUpdater::put_Thumbnail"));
  if (SUCCEEDED(result))
    setThumbnail(reference);
  // A refused foreign object is journalled as null, just like a clearing call; the result tells
  // the two apart.
  journalControls("ISystemMediaTransportControlsDisplayUpdater::put_Thumbnail", m_controls,
                  {{"value", reference ? QJsonValue(reference->address) : QJsonValue(QJsonValue::Null)}}, result);
  return result;
}

HRESULT DisplayUpdater::get_MusicProperties(Media::IMusicDisplayProperties** value)
{
  if (!value)
    return E_POINTER;
  // No lock is taken and nothing is journalled, as the display state is not touched. Each success
  // makes a new object over the same state, and a failure hands back null.
  const HRESULT result = injectedFailure(
    QStringLiteral("ISystemMediaTransportControlsDisplayUpdater::get_MusicProperties"));
  *value = SUCCEEDED(result) ? new MusicProperties(this) : nullptr;
  return result;
}

HRESULT DisplayUpdater::get_VideoProperties(Media::IVideoDisplayProperties** value)
{
  if (!value)
    return E_POINTER;
  const HRESULT result = injectedFailure(
    QStringLiteral("ISystemMediaTransportControlsDisplayUpdater::get_VideoProperties"));
  *value = SUCCEEDED(result) ? new VideoProperties(this) : nullptr;
  return result;
}

HRESULT DisplayUpdater::ClearAll()
{
  QMutexLocker lock(&mutex());
  const HRESULT result = injectedFailure(QStringLiteral("ISystemMediaTransportControlsDisplayUpdater::ClearAll"));
  if (SUCCEEDED(result))
  {
    // Must come before the reset: assigning a fresh DisplayState only overwrites the pointer, and
    // the reference held on the thumbnail would never be released.
    setThumbnail(nullptr);
    // `shown` is left as it was, so the cleared display appears there only after the next
    // Update().
    state = DisplayState();
  }
  journalControls("ISystemMediaTransportControlsDisplayUpdater::ClearAll", m_controls, {}, result);
  return result;
}

HRESULT DisplayUpdater::Update()
{
  QMutexLocker lock(&mutex());
  const HRESULT result = injectedFailure(QStringLiteral("ISystemMediaTransportControlsDisplayUpdater::Update"));
  // Takes a copy as JSON, so later changes stay out of `shown`. After title "A", Update() and
  // title "B", the state says "B" and `shown` still says "A".
  if (SUCCEEDED(result))
    shown = state.toJson();
  journalControls("ISystemMediaTransportControlsDisplayUpdater::Update", m_controls, {}, result);
  return result;
}

// Behind all the text setters; the member pointer picks the field. On an injected failure the old
// text stays, while the journal still records the text that was asked for.
HRESULT DisplayUpdater::putText(const char* call, QString DisplayState::*field, HSTRING value)
{
  QMutexLocker lock(&mutex());
  const HRESULT result = injectedFailure(QString::fromLatin1(call));
  if (SUCCEEDED(result))
    state.*field = text(value);
  journalControls(call, m_controls, {{"value", text(value)}}, result);
  return result;
}

// Reads the pending state, not `shown`, so a caller sees its own text before any Update(). Reads
// are not journalled.
HRESULT DisplayUpdater::getText(QString DisplayState::*field, HSTRING* value) const
{
  QMutexLocker lock(&mutex());
  if (!value)
    return E_POINTER;
  *value = makeString(state.*field);
  return S_OK;
}
}

#endif
