/*
 * Mirrors the player's state and metadata into the Windows media transport controls and turns
 * their button presses into input actions. attachMainWindow connects the player's signals and sets
 * up the controls; the playback and metadata slots change nothing until that setup has run to its
 * end and set initialized. Playing, paused and stopped change the playback status, while new
 * metadata clears, refills and then publishes the display updater. Presses return through
 * ButtonHandler to the static onButtonPressed, which finds the action in a table.
 */
#include "components/taskbar/TaskbarComponentWin.h"

#include <QDebug>
#include <QUrlQuery>
#include <atomic>
#include <string>
#include <utility>

#include "input/InputComponent.h"
#include "components/player/AlbumArtProvider.h"
#include "components/player/PlayerComponent.h"
#include "settings/SettingsComponent.h"
#include "components/taskbar/QWinTaskbarButton.h"
#include "components/taskbar/QWinTaskbarProgress.h"
#include "components/taskbar/QWinThumbnailToolBar.h"
#include "components/taskbar/QWinThumbnailToolButton.h"

using namespace ABI::Windows;
using ButtonHandlerInterface = Foundation::ITypedEventHandler<
  Media::SystemMediaTransportControls*, Media::SystemMediaTransportControlsButtonPressedEventArgs*>;

namespace
{
// Holds one reference to a Windows Runtime object and releases it when it goes.
template <class T>
class Ref
{
public:
  Ref() = default;
  ~Ref() { reset(); }
  // A copy would release the same reference a second time.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  // Gives the address for a COM out parameter. What is held is released first, because the callee
  // overwrites the pointer without releasing it.
  T** put()
  {
    reset();
    return &m_object;
  }
  T* get() const { return m_object; }
  T* operator->() const { return m_object; }
  // Passes the reference on to the caller, who must release it; the destructor then finds null and
  // does nothing.
  T* detach() { return std::exchange(m_object, nullptr); }
  void reset()
  {
    if (m_object)
      m_object->Release();
    m_object = nullptr;
  }

private:
  T* m_object = nullptr;
};

// Owns an HSTRING made from the text and deletes it at the end of the scope, so a handle from
// get() must not be used after that. Windows represents the empty string as a null handle, so
// empty text needs no special case.
class WinString
{
public:
  explicit WinString(const QString& text)
  {
    // Both the QString and the HSTRING hold UTF-16, and size() counts its 16-bit units, so no
    // conversion is needed.
    WindowsCreateString(reinterpret_cast<PCNZWCH>(text.utf16()), UINT32(text.size()), &m_string);
  }
  explicit WinString(const WCHAR* text)
  {
    WindowsCreateString(text, UINT32(std::char_traits<WCHAR>::length(text)), &m_string);
  }
  ~WinString() { WindowsDeleteString(m_string); }
  WinString(const WinString&) = delete;
  WinString& operator=(const WinString&) = delete;
  HSTRING get() const { return m_string; }

private:
  HSTRING m_string = nullptr;
};

// The button handler the controls call; it holds no state, so it outlives nothing it needs.
class ButtonHandler : public ButtonHandlerInterface
{
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
  {
    if (!object)
      return E_POINTER;
    if (!(riid == IID_IUnknown))
    {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IUnknown*>(this);
    // The pointer handed out counts as a reference of its own, which the caller releases.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override
  {
    // The count is kept in a local because the object may be gone by the time it is returned.
    const ULONG left = --m_references;
    if (left == 0)
      delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Media::ISystemMediaTransportControls*,
                                   Media::ISystemMediaTransportControlsButtonPressedEventArgs* args) override
  {
    return TaskbarComponentWin::onButtonPressed(args);
  }

private:
  // Private, so the object can end only through Release and has to be created with new.
  virtual ~ButtonHandler() = default;
  // Starts at one for the creator; TaskbarComponentWin gives that reference back in its
  // destructor. Atomic because the system may add and release references on other threads.
  std::atomic<ULONG> m_references{1};
};

struct ButtonAction
{
  // Null for a button that is logged but sends nothing.
  const char* action;
  const char* log;
};

// By the Windows button value.
const ButtonAction kButtonActions[] = {
  {"play_pause", "Received play button press"},
  {"play_pause", "Received pause button press"},
  {"stop", "Received stop button press"},
  {nullptr, "Received unsupported button press"},
  {"seek_forward", "Received seek_forward button press"},
  {"seek_backward", "Received seek_backward button press"},
  {"next", "Received next button press"},
  {"previous", "Received previous button press"},
  {"channelup", "Received channelup button press"},
  {"channeldown", "Received channeldown button press"},
};

bool mainSetting(const char* key)
{
  return SettingsComponent::instance()->value(QStringLiteral("main"), QString::fromLatin1(key)).toBool();
}
}

TaskbarComponentWin::~TaskbarComponentWin()
{
  // initialized implies that both the controls and the display updater were obtained, so neither
  // needs a null test here. The handler is unregistered while the controls are still held.
  if (initialized)
  {
    systemControls->remove_ButtonPressed(buttonPressedToken);
    displayUpdater->ClearAll();
  }
  // These pointers are tested one by one, since setup can stop after obtaining only some of them.
  if (buttonHandler)
    buttonHandler->Release();
  if (thumbnailStream)
    thumbnailStream->Release();
  if (displayUpdater)
    displayUpdater->Release();
  if (systemControls)
    systemControls->Release();
}

void TaskbarComponentWin::attachMainWindow(QQuickWindow* window)
{
  qDebug() << "Taskbar initialization started";
  // Stores mainWindow, which setupMediaTransportControls reads, so it has to come first.
  TaskbarComponent::attachMainWindow(window);

  const bool taskbarIntegration = mainSetting("enableWindowsTaskbarIntegration");
  const bool mediaIntegration = mainSetting("enableWindowsMediaIntegration");

  if (taskbarIntegration && window)
  {
    // The objects hang below the window in Qt's parent tree and are deleted with it; the
    // destructor leaves them alone.
    taskbarButton = new QWinTaskbarButton(window);
    taskbarProgress = new QWinTaskbarProgress(taskbarButton);
    toolbar = new QWinThumbnailToolBar(window);
    prevButton = new QWinThumbnailToolButton(toolbar);
    playButton = new QWinThumbnailToolButton(toolbar);
    nextButton = new QWinThumbnailToolButton(toolbar);
    toolbar->addButton(prevButton);
    toolbar->addButton(playButton);
    toolbar->addButton(nextButton);
    const auto sendOnClick = [this](QWinThumbnailToolButton* button, const QString& action) {
      // The action is captured by value because the lambda outlives this call. With this as the
      // context object, the connection ends when the component does.
      connect(button, &QWinThumbnailToolButton::clicked, this,
              [action] { InputComponent::instance()->sendAction(action); });
    };
    sendOnClick(prevButton, QStringLiteral("previous"));
    sendOnClick(playButton, QStringLiteral("play_pause"));
    sendOnClick(nextButton, QStringLiteral("next"));
  }

  PlayerComponent* player = PlayerComponent::instance();
  // Connected whatever the two settings say: without media integration initialized stays false and
  // the slots have no effect.
  connect(player, &PlayerComponent::playing, this, &TaskbarComponentWin::onPlaying);
  connect(player, &PlayerComponent::paused, this, &TaskbarComponentWin::onPaused);
  connect(player, &PlayerComponent::stopped, this, &TaskbarComponentWin::onStopped);
  connect(player, &PlayerComponent::onMetaData, this, &TaskbarComponentWin::onMetaData);

  if (mediaIntegration && window)
    setupMediaTransportControls();
}

void TaskbarComponentWin::setupMediaTransportControls()
{
  Ref<ISystemMediaTransportControlsInterop> interop;
  const WinString className(RuntimeClass_Windows_Media_SystemMediaTransportControls);
  if (FAILED(RoGetActivationFactory(className.get(), IID_PPV_ARGS(interop.put()))))
  {
    qWarning() << "Failed instantiating interop object";
    return;
  }

  // The controls belong to a native window handle; winId creates the native window if there is
  // none yet.
  const HWND handle = reinterpret_cast<HWND>(mainWindow->winId());
  Ref<Media::ISystemMediaTransportControls> controls;
  if (FAILED(interop->GetForWindow(handle, IID_PPV_ARGS(controls.put()))))
  {
    qWarning() << "Failed to GetForWindow";
    return;
  }
  // The member owns the reference from here on, so the destructor releases it even when a later
  // step fails.
  systemControls = controls.detach();

  auto* handler = new ButtonHandler;
  // Keeps the creator's reference for the destructor; the registration below holds its own.
  buttonHandler = handler;
  if (FAILED(systemControls->add_ButtonPressed(handler, &buttonPressedToken)))
  {
    qWarning() << "Failed to add callback handler";
    return;
  }

  // The controls as a whole stay off until onPlaying enables them, while the single buttons are
  // prepared now.
  systemControls->put_IsEnabled(false);
  systemControls->put_IsPlayEnabled(true);
  systemControls->put_IsPauseEnabled(true);
  systemControls->put_IsPreviousEnabled(true);
  systemControls->put_IsNextEnabled(true);
  systemControls->put_IsStopEnabled(true);
  systemControls->put_IsRewindEnabled(true);
  systemControls->put_IsFastForwardEnabled(true);
  systemControls->put_IsChannelDownEnabled(true);
  systemControls->put_IsChannelUpEnabled(true);

  if (FAILED(systemControls->get_DisplayUpdater(&displayUpdater)))
  {
    displayUpdater = nullptr;
    qWarning() << "Failed to get Display updater";
    return;
  }

  // Set last, because the other methods take it as proof that systemControls and displayUpdater
  // can be used.
  initialized = true;
  qInfo() << "SystemMediaTransportControls successfully initialized";
}

HRESULT TaskbarComponentWin::onButtonPressed(Media::ISystemMediaTransportControlsButtonPressedEventArgs* args)
{
  Media::SystemMediaTransportControlsButton button{};
  const HRESULT result = args ? args->get_Button(&button) : E_POINTER;
  if (FAILED(result))
  {
    qWarning() << "Failed to get the pressed button";
    return result;
  }

  const int index = int(button);
  // The button value is the table index: 6 sends "next", 3 has a null action and is only logged,
  // and 10 lies past the end and is accepted without any effect.
  if (index < 0 || index >= int(std::size(kButtonActions)))
    return S_OK;
  if (kButtonActions[index].action)
    InputComponent::instance()->sendAction(QString::fromLatin1(kButtonActions[index].action));
  qDebug() << kButtonActions[index].log;
  return S_OK;
}

// Resets the status to Stopped whichever way the switch goes, so a caller that enables the
// controls must set the real status afterwards.
void TaskbarComponentWin::setControlsEnabled(bool enabled)
{
  if (!initialized)
    return;
  systemControls->put_PlaybackStatus(Media::MediaPlaybackStatus_Stopped);
  systemControls->put_IsEnabled(enabled);
}

void TaskbarComponentWin::setPaused(bool paused)
{
  if (!initialized)
    return;
  systemControls->put_PlaybackStatus(paused ? Media::MediaPlaybackStatus_Paused : Media::MediaPlaybackStatus_Playing);
}

void TaskbarComponentWin::onPlaying()
{
  // The order matters: setControlsEnabled leaves the status at Stopped, and setPaused(false) then
  // moves it to Playing. Swapped, the controls would show a stopped player.
  setControlsEnabled(true);
  setPaused(false);
}

void TaskbarComponentWin::onPaused()
{
  // Changes the status alone; the controls stay enabled, so playback can be resumed from them.
  setPaused(true);
}

void TaskbarComponentWin::onStopped()
{
  setControlsEnabled(false);
}

void TaskbarComponentWin::onMetaData(const QVariantMap& meta, const QUrl& baseUrl)
{
  if (!initialized)
    return;

  const QString type = meta.value(QStringLiteral("MediaType")).toString();
  // Removes the previous item's texts and picture, so a field the new item lacks does not keep its
  // old value.
  if (FAILED(displayUpdater->ClearAll()))
  {
    qWarning() << "Failed to clear display metadata";
    return;
  }

  // Any other type, a missing one included, is shown as music.
  if (type == QLatin1String("Video"))
    setVideoProperties(meta);
  else
    setMusicProperties(meta);

  setThumbnail(meta, baseUrl);

  // The changes become visible with this call. It also runs when a property or the thumbnail
  // failed, so whatever was set is still shown.
  if (FAILED(displayUpdater->Update()))
    qWarning() << "Failed to update the display";
}

void TaskbarComponentWin::setMusicProperties(const QVariantMap& meta)
{
  // The type goes first because the updater offers the music properties for that type.
  if (FAILED(displayUpdater->put_Type(Media::MediaPlaybackType_Music)))
  {
    qWarning() << "Failed to set the media type to music";
    return;
  }
  Ref<Media::IMusicDisplayProperties> music;
  if (FAILED(displayUpdater->get_MusicProperties(music.put())))
  {
    qWarning() << "Failed to get music properties";
    return;
  }
  // Artists "A" and "B" become "A, B"; a missing list gives an empty text.
  const WinString artist(meta.value(QStringLiteral("Artists")).toStringList().join(QStringLiteral(", ")));
  // A failure here or at the title skips the fields after it, but those already set remain.
  if (FAILED(music->put_Artist(artist.get())))
  {
    qWarning() << "Failed to set the music's artist";
    return;
  }
  const WinString title(meta.value(QStringLiteral("Name")).toString());
  if (FAILED(music->put_Title(title.get())))
  {
    qWarning() << "Failed to set the music's title";
    return;
  }
  const WinString albumArtist(meta.value(QStringLiteral("AlbumArtist")).toString());
  if (FAILED(music->put_AlbumArtist(albumArtist.get())))
    qWarning() << "Failed to set the music's album artist";
}

void TaskbarComponentWin::setVideoProperties(const QVariantMap& meta)
{
  if (FAILED(displayUpdater->put_Type(Media::MediaPlaybackType_Video)))
  {
    qWarning() << "Failed to set the media type to video";
    return;
  }
  Ref<Media::IVideoDisplayProperties> video;
  if (FAILED(displayUpdater->get_VideoProperties(video.put())))
  {
    qWarning() << "Failed to get video properties";
    return;
  }
  const WinString title(meta.value(QStringLiteral("Name")).toString());
  if (FAILED(video->put_Title(title.get())))
  {
    qWarning() << "Failed to set the video title";
    return;
  }
  // For an episode the title is the episode's own name and the subtitle names the series; other
  // videos get no subtitle.
  if (meta.value(QStringLiteral("Type")).toString() == QLatin1String("Episode"))
  {
    const WinString subtitle(meta.value(QStringLiteral("SeriesName")).toString());
    if (FAILED(video->put_Subtitle(subtitle.get())))
      qWarning() << "Failed to set the video subtitle";
  }
}

QString TaskbarComponentWin::thumbnailAddress(const QVariantMap& meta, const QUrl& baseUrl)
{
  const QVariantMap tags = meta.value(QStringLiteral("ImageTags")).toMap();
  QString imageId;
  QString tag;
  const QString albumIdKey = QStringLiteral("AlbumId");
  const QString albumTagKey = QStringLiteral("AlbumPrimaryImageTag");
  const QVariant albumId = meta.value(albumIdKey);
  const QVariant albumTag = meta.value(albumTagKey);
  // The item's own primary image wins; the album's is used only when the item has none and both
  // the album id and its tag are present. The id and tag are taken from the same source, so they
  // belong together.
  if (tags.contains(QStringLiteral("Primary")))
  {
    imageId = meta.value(QStringLiteral("Id")).toString();
    tag = tags.value(QStringLiteral("Primary")).toString();
  }
  else if (meta.contains(albumIdKey) && meta.contains(albumTagKey) && albumId.canConvert<QString>() &&
           albumTag.canConvert<QString>())
  {
    imageId = albumId.toString();
    tag = albumTag.toString();
  }
  else
  {
    return QString();
  }

  // The page's id stays one path segment, as album art's does: "../.." must not reach another path.
  const QString segment = AlbumArtProvider::pathSegment(imageId);
  if (segment.isEmpty())
    return QString();

  // Only the scheme, host and port of the media address stay: a server under a path prefix loses it.
  QUrl address = baseUrl.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
  address.setPath(QStringLiteral("/Items/") + segment + QStringLiteral("/Images/Primary"), QUrl::TolerantMode);
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("tag"), tag);
  address.setQuery(query);
  return address.toString();
}

void TaskbarComponentWin::setThumbnail(const QVariantMap& meta, const QUrl& baseUrl)
{
  const QString address = thumbnailAddress(meta, baseUrl);
  // onMetaData has already cleared the display, so the previous item's picture does not linger.
  if (address.isEmpty())
  {
    qDebug() << "No Primary image found. Do nothing";
    return;
  }

  Ref<Storage::Streams::IRandomAccessStreamReferenceStatics> streams;
  // Windows Runtime factories are looked up by class name: one makes the stream reference, the
  // other the Uri object it is built from.
  const WinString streamClass(RuntimeClass_Windows_Storage_Streams_RandomAccessStreamReference);
  if (FAILED(RoGetActivationFactory(streamClass.get(), IID_PPV_ARGS(streams.put()))))
  {
    qWarning() << "Failed instantiating stream factory";
    return;
  }
  Ref<Foundation::IUriRuntimeClassFactory> uris;
  const WinString uriClass(RuntimeClass_Windows_Foundation_Uri);
  if (FAILED(RoGetActivationFactory(uriClass.get(), IID_PPV_ARGS(uris.put()))))
  {
    qWarning() << "Failed instantiating uri factory";
    return;
  }
  Ref<Foundation::IUriRuntimeClass> uri;
  const WinString addressText(address);
  if (FAILED(uris->CreateUri(addressText.get(), uri.put())))
  {
    qWarning() << "Failed to create uri";
    return;
  }
  // The previous item's reference is given up before its pointer is overwritten. The new one is
  // held until the next thumbnail or the destructor.
  if (thumbnailStream)
    thumbnailStream->Release();
  thumbnailStream = nullptr;
  if (FAILED(streams->CreateFromUri(uri.get(), &thumbnailStream)))
  {
    // Back to null, so that neither the next call nor the destructor releases a reference that was
    // not obtained.
    thumbnailStream = nullptr;
    qWarning() << "Failed to create stream from uri";
    return;
  }
  if (FAILED(displayUpdater->put_Thumbnail(thumbnailStream)))
    qWarning() << "Failed to set thumbnail";
}
