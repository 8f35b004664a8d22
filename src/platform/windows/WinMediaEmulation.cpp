// Emulated system media transport controls. They are observable state: every call is journalled with the
// whole state of the window's controls after it, so a test reads the last line to see the enabled buttons,
// the playback status and the display updater.
#include "platform/windows/WinMediaApi.h"

#ifndef _WIN32

#include <QJsonArray>
#include <QMap>
#include <QRecursiveMutex>
#include <condition_variable>
#include <unistd.h>

#include "platform/windows/WinEmulation.h"
#include "platform/windows/WinMediaEmulation.h"
#include "platform/windows/WinRuntimeObjects.h"

using namespace ABI::Windows;
using namespace WinRuntimeEmulation;
using ButtonHandler = Foundation::ITypedEventHandler<Media::SystemMediaTransportControls*,
                                                     Media::SystemMediaTransportControlsButtonPressedEventArgs*>;

namespace
{
QRecursiveMutex g_mutex;
std::condition_variable_any g_deliveryDone;
int g_deliveriesInProgress = 0;

class ButtonArgs : public RuntimeObject<Media::ISystemMediaTransportControlsButtonPressedEventArgs>
{
public:
  explicit ButtonArgs(int button)
    : RuntimeObject("Windows.Media.SystemMediaTransportControlsButtonPressedEventArgs"), m_button(button)
  {
  }
  HRESULT STDMETHODCALLTYPE get_Button(Media::SystemMediaTransportControlsButton* value) override
  {
    if (!value)
      return E_POINTER;
    if (FAILED(injectedFailure(QStringLiteral("ISystemMediaTransportControlsButtonPressedEventArgs::get_Button"))))
      return E_FAIL;
    *value = Media::SystemMediaTransportControlsButton(m_button);
    return S_OK;
  }

private:
  int m_button;
};

const char* const kStatusNames[] = {"Closed", "Changing", "Stopped", "Playing", "Paused"};
const char* const kTypeNames[] = {"Unknown", "Music", "Video", "Image"};
const char* const kButtonNames[] = {"Play",     "Pause", "Stop",     "Record",    "FastForward",
                                    "Rewind",   "Next",  "Previous", "ChannelUp", "ChannelDown"};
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
            {"music", QJsonObject {{"title", musicTitle}, {"artist", musicArtist}, {"albumArtist", musicAlbumArtist}}},
            {"video", QJsonObject {{"title", videoTitle}, {"subtitle", videoSubtitle}}},
            {"thumbnail", thumbnail ? QJsonValue(thumbnail->address) : QJsonValue(QJsonValue::Null)}};
  }
};

class Controls;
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

class MusicProperties : public DisplayProperties<Media::IMusicDisplayProperties>
{
public:
  explicit MusicProperties(DisplayUpdater* updater) : DisplayProperties("Windows.Media.MusicDisplayProperties", updater) {}
  HRESULT STDMETHODCALLTYPE get_Title(HSTRING* v) override { return m_updater->getText(&DisplayState::musicTitle, v); }
  HRESULT STDMETHODCALLTYPE put_Title(HSTRING v) override
  {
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
  HRESULT STDMETHODCALLTYPE get_Artist(HSTRING* v) override { return m_updater->getText(&DisplayState::musicArtist, v); }
  HRESULT STDMETHODCALLTYPE put_Artist(HSTRING v) override
  {
    return m_updater->putText("IMusicDisplayProperties::put_Artist", &DisplayState::musicArtist, v);
  }
};

class VideoProperties : public DisplayProperties<Media::IVideoDisplayProperties>
{
public:
  explicit VideoProperties(DisplayUpdater* updater) : DisplayProperties("Windows.Media.VideoDisplayProperties", updater) {}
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

class Controls : public RuntimeObject<Media::ISystemMediaTransportControls>
{
public:
  explicit Controls(quintptr window)
    : RuntimeObject("Windows.Media.SystemMediaTransportControls"), window(window), updater(new DisplayUpdater(this))
  {
  }

  QJsonObject toJson() const
  {
    QJsonObject buttons;
    for (int i = 0; i < kButtonCount; ++i)
      buttons.insert(QString::fromLatin1(kButtonNames[i]), enabled[i]);
    return {{"window", QString::number(window)},
            {"isEnabled", isEnabled},
            {"playbackStatus", nameOf(kStatusNames, status)},
            {"buttons", buttons},
            {"handlers", int(handlers.size())},
            {"displayUpdater", updater->state.toJson()},
            {"shown", updater->shown}};
  }

  HRESULT STDMETHODCALLTYPE get_PlaybackStatus(Media::MediaPlaybackStatus* value) override
  {
    QMutexLocker lock(&g_mutex);
    if (!value)
      return E_POINTER;
    *value = Media::MediaPlaybackStatus(status);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_PlaybackStatus(Media::MediaPlaybackStatus value) override
  {
    QMutexLocker lock(&g_mutex);
    const HRESULT result = value >= Media::MediaPlaybackStatus_Closed && value <= Media::MediaPlaybackStatus_Paused
                             ? S_OK
                             : E_INVALIDARG;
    if (SUCCEEDED(result))
      status = value;
    journalControls("ISystemMediaTransportControls::put_PlaybackStatus", this, {{"value", nameOf(kStatusNames, value)}},
                    result);
    return result;
  }
  HRESULT STDMETHODCALLTYPE get_DisplayUpdater(Media::ISystemMediaTransportControlsDisplayUpdater** value) override
  {
    QMutexLocker lock(&g_mutex);
    if (!value)
      return E_POINTER;
    const HRESULT result = injectedFailure(QStringLiteral("ISystemMediaTransportControls::get_DisplayUpdater"));
    if (SUCCEEDED(result))
      updater->AddRef();
    *value = SUCCEEDED(result) ? updater : nullptr;
    journalControls("ISystemMediaTransportControls::get_DisplayUpdater", this, {}, result);
    return result;
  }
  HRESULT STDMETHODCALLTYPE get_IsEnabled(boolean* value) override { return getFlag(isEnabled, value); }
  HRESULT STDMETHODCALLTYPE put_IsEnabled(boolean value) override
  {
    return putFlag("ISystemMediaTransportControls::put_IsEnabled", isEnabled, value);
  }

#define ZEPHYRION_BUTTON_FLAG(Name, index)                                                                          \
  HRESULT STDMETHODCALLTYPE get_Is##Name##Enabled(boolean* value) override { return getFlag(enabled[index], value); } \
  HRESULT STDMETHODCALLTYPE put_Is##Name##Enabled(boolean value) override                                           \
  {                                                                                                                 \
    return putFlag("ISystemMediaTransportControls::put_Is" #Name "Enabled", enabled[index], value);                \
  }
  ZEPHYRION_BUTTON_FLAG(Play, 0)
  ZEPHYRION_BUTTON_FLAG(Pause, 1)
  ZEPHYRION_BUTTON_FLAG(Stop, 2)
  ZEPHYRION_BUTTON_FLAG(Record, 3)
  ZEPHYRION_BUTTON_FLAG(FastForward, 4)
  ZEPHYRION_BUTTON_FLAG(Rewind, 5)
  ZEPHYRION_BUTTON_FLAG(Next, 6)
  ZEPHYRION_BUTTON_FLAG(Previous, 7)
  ZEPHYRION_BUTTON_FLAG(ChannelUp, 8)
  ZEPHYRION_BUTTON_FLAG(ChannelDown, 9)
#undef ZEPHYRION_BUTTON_FLAG

  HRESULT STDMETHODCALLTYPE add_ButtonPressed(ButtonHandler* handler, EventRegistrationToken* token) override
  {
    int count = 0;
    HRESULT result = S_OK;
    {
      QMutexLocker lock(&g_mutex);
      if (!handler || !token)
        result = E_POINTER;
      else if (FAILED(result = injectedFailure(QStringLiteral("ISystemMediaTransportControls::add_ButtonPressed"))))
        token->value = 0;
      else
      {
        handler->AddRef();
        token->value = ++nextToken;
        handlers.insert(token->value, handler);
      }
      journalControls("ISystemMediaTransportControls::add_ButtonPressed", this,
                      {{"token", SUCCEEDED(result) ? QJsonValue(qint64(token->value)) : QJsonValue()}}, result);
      count = totalHandlers();
    }
    WinMediaEmulation::handlerCountChanged(count);
    return result;
  }

  HRESULT STDMETHODCALLTYPE remove_ButtonPressed(EventRegistrationToken token) override
  {
    ButtonHandler* handler = nullptr;
    int count = 0;
    {
      QMutexLocker lock(&g_mutex);
      handler = handlers.take(token.value);
      // Once removal returns, the handler is not running and will not be called again.
      if (!WinMediaEmulation::onChannelThread())
        g_deliveryDone.wait(g_mutex, [] { return g_deliveriesInProgress == 0; });
      journalControls("ISystemMediaTransportControls::remove_ButtonPressed", this,
                      {{"token", qint64(token.value)}, {"known", handler != nullptr}}, S_OK);
      count = totalHandlers();
    }
    if (handler)
      handler->Release();
    WinMediaEmulation::handlerCountChanged(count);
    return S_OK;
  }

  static int totalHandlers();

  const quintptr window;
  DisplayUpdater* const updater; // lives as long as the window's controls, which live as long as the process
  int status = Media::MediaPlaybackStatus_Closed;
  bool isEnabled = false;
  bool enabled[kButtonCount] = {};
  QMap<INT64, ButtonHandler*> handlers;
  INT64 nextToken = 0;

private:
  HRESULT getFlag(const bool& flag, boolean* value) const
  {
    QMutexLocker lock(&g_mutex);
    if (!value)
      return E_POINTER;
    *value = flag;
    return S_OK;
  }
  HRESULT putFlag(const char* call, bool& flag, boolean value)
  {
    QMutexLocker lock(&g_mutex);
    flag = value != 0;
    journalControls(call, this, {{"value", flag}}, S_OK);
    return S_OK;
  }
};

QMap<quintptr, Controls*>& controlsByWindow()
{
  static auto* map = new QMap<quintptr, Controls*>; // the system keeps a window's controls while it runs
  return *map;
}

int Controls::totalHandlers()
{
  int count = 0;
  for (const Controls* controls : std::as_const(controlsByWindow()))
    count += int(controls->handlers.size());
  return count;
}

void journalControls(const char* call, const Controls* controls, QJsonObject details, HRESULT result)
{
  details.insert(QStringLiteral("result"), qint64(result));
  details.insert(QStringLiteral("controls"), controls->toJson());
  WinEmulation::journal(call, details);
}

HRESULT DisplayUpdater::get_Type(Media::MediaPlaybackType* value)
{
  QMutexLocker lock(&g_mutex);
  if (!value)
    return E_POINTER;
  *value = Media::MediaPlaybackType(state.type);
  return S_OK;
}

HRESULT DisplayUpdater::put_Type(Media::MediaPlaybackType value)
{
  QMutexLocker lock(&g_mutex);
  HRESULT result =
    value >= Media::MediaPlaybackType_Unknown && value <= Media::MediaPlaybackType_Image ? S_OK : E_INVALIDARG;
  if (SUCCEEDED(result))
    result = injectedFailure(QStringLiteral("ISystemMediaTransportControlsDisplayUpdater::put_Type"));
  if (SUCCEEDED(result))
    state.type = value;
  journalControls("ISystemMediaTransportControlsDisplayUpdater::put_Type", m_controls,
                  {{"value", nameOf(kTypeNames, value)}}, result);
  return result;
}

HRESULT DisplayUpdater::get_Thumbnail(Storage::Streams::IRandomAccessStreamReference** value)
{
  QMutexLocker lock(&g_mutex);
  if (!value)
    return E_POINTER;
  if (state.thumbnail)
    state.thumbnail->AddRef();
  *value = state.thumbnail;
  return S_OK;
}

HRESULT DisplayUpdater::put_Thumbnail(Storage::Streams::IRandomAccessStreamReference* value)
{
  QMutexLocker lock(&g_mutex);
  // Only references made by this emulation's statics can be shown.
  auto* reference = dynamic_cast<StreamReference*>(value);
  HRESULT result = value && !reference ? E_INVALIDARG : S_OK;
  if (SUCCEEDED(result))
    result = injectedFailure(QStringLiteral("ISystemMediaTransportControlsDisplayUpdater::put_Thumbnail"));
  if (SUCCEEDED(result))
    setThumbnail(reference);
  journalControls("ISystemMediaTransportControlsDisplayUpdater::put_Thumbnail", m_controls,
                  {{"value", reference ? QJsonValue(reference->address) : QJsonValue(QJsonValue::Null)}}, result);
  return result;
}

HRESULT DisplayUpdater::get_MusicProperties(Media::IMusicDisplayProperties** value)
{
  if (!value)
    return E_POINTER;
  const HRESULT result = injectedFailure(QStringLiteral("ISystemMediaTransportControlsDisplayUpdater::get_MusicProperties"));
  *value = SUCCEEDED(result) ? new MusicProperties(this) : nullptr;
  return result;
}

HRESULT DisplayUpdater::get_VideoProperties(Media::IVideoDisplayProperties** value)
{
  if (!value)
    return E_POINTER;
  const HRESULT result = injectedFailure(QStringLiteral("ISystemMediaTransportControlsDisplayUpdater::get_VideoProperties"));
  *value = SUCCEEDED(result) ? new VideoProperties(this) : nullptr;
  return result;
}

HRESULT DisplayUpdater::ClearAll()
{
  QMutexLocker lock(&g_mutex);
  const HRESULT result = injectedFailure(QStringLiteral("ISystemMediaTransportControlsDisplayUpdater::ClearAll"));
  if (SUCCEEDED(result))
  {
    setThumbnail(nullptr);
    state = DisplayState();
  }
  journalControls("ISystemMediaTransportControlsDisplayUpdater::ClearAll", m_controls, {}, result);
  return result;
}

HRESULT DisplayUpdater::Update()
{
  QMutexLocker lock(&g_mutex);
  const HRESULT result = injectedFailure(QStringLiteral("ISystemMediaTransportControlsDisplayUpdater::Update"));
  if (SUCCEEDED(result))
    shown = state.toJson();
  journalControls("ISystemMediaTransportControlsDisplayUpdater::Update", m_controls, {}, result);
  return result;
}

HRESULT DisplayUpdater::putText(const char* call, QString DisplayState::*field, HSTRING value)
{
  QMutexLocker lock(&g_mutex);
  const HRESULT result = injectedFailure(QString::fromLatin1(call));
  if (SUCCEEDED(result))
    state.*field = text(value);
  journalControls(call, m_controls, {{"value", text(value)}}, result);
  return result;
}

HRESULT DisplayUpdater::getText(QString DisplayState::*field, HSTRING* value) const
{
  QMutexLocker lock(&g_mutex);
  if (!value)
    return E_POINTER;
  *value = makeString(state.*field);
  return S_OK;
}

// The activation factories live as long as the process, like the system's.
class Interop : public Factory<ISystemMediaTransportControlsInterop>
{
public:
  Interop() : Factory("Windows.Media.SystemMediaTransportControls") {}
  HRESULT STDMETHODCALLTYPE GetForWindow(HWND appWindow, REFIID riid, void** result) override
  {
    QMutexLocker lock(&g_mutex);
    const quintptr window = reinterpret_cast<quintptr>(appWindow);
    HRESULT hr = S_OK;
    if (!result)
      hr = E_POINTER;
    else if (!window)
      hr = E_INVALIDARG;
    else if (!(riid == Media::ISystemMediaTransportControls::iid))
      hr = E_NOINTERFACE;
    else
      hr = injectedFailure(QStringLiteral("ISystemMediaTransportControlsInterop::GetForWindow"));
    if (result)
      *result = nullptr;
    if (SUCCEEDED(hr))
    {
      Controls*& controls = controlsByWindow()[window];
      if (!controls)
        controls = new Controls(window);
      controls->AddRef();
      *result = static_cast<Media::ISystemMediaTransportControls*>(controls);
    }
    WinEmulation::journal("ISystemMediaTransportControlsInterop::GetForWindow",
                          {{"window", QString::number(window)}, {"result", qint64(hr)}});
    return hr;
  }
};
}

IInspectable* WinRuntimeEmulation::controlsInterop()
{
  static Interop interop;
  return &interop;
}

int WinMediaEmulation::deliverButtonPress(int button, qint32* firstResult)
{
  QList<QPair<Controls*, ButtonHandler*>> targets;
  {
    QMutexLocker lock(&g_mutex);
    for (Controls* controls : std::as_const(controlsByWindow()))
    {
      for (ButtonHandler* handler : std::as_const(controls->handlers))
      {
        handler->AddRef();
        targets.append({controls, handler});
      }
    }
    ++g_deliveriesInProgress;
  }
  *firstResult = S_OK;
  bool first = true;
  for (const auto& [controls, handler] : std::as_const(targets))
  {
    auto* args = new ButtonArgs(button);
    const HRESULT hr = handler->Invoke(controls, args);
    args->Release();
    handler->Release();
    if (first)
      *firstResult = hr;
    first = false;
  }
  {
    QMutexLocker lock(&g_mutex);
    --g_deliveriesInProgress;
  }
  g_deliveryDone.notify_all();
  WinEmulation::journal("ButtonPressed", {{"button", nameOf(kButtonNames, button)},
                                          {"handlersCalled", int(targets.size())},
                                          {"result", qint64(*firstResult)},
                                          {"mainThread", gettid() == getpid()}});
  return int(targets.size());
}

#endif
