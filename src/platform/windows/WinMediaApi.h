/*
 * Gives the taskbar back-end one set of names for the media controls, from the SDK on Windows and
 * from plain C++ abstract classes elsewhere. A caller turns a class name into an HSTRING, passes
 * it to RoGetActivationFactory and gets a factory interface; the interop factory then yields the
 * controls of a window. From the controls it reaches the display updater, fills in type, texts and
 * thumbnail, and calls Update to publish them. Button presses travel the other way, through a
 * handler registered with add_ButtonPressed. Interface pointers handed out are counted references
 * that the receiver must release.
 */
#pragma once

// The Windows Runtime surface of the system media transport controls that the taskbar back-end calls:
// the window interop, the controls and their display updater, stream references and URIs. On Windows
// these are the SDK's own; elsewhere the declarations below (reference-counted interfaces answering
// HRESULTs, with Windows' own names and values) are implemented by the emulation in this folder.

#ifdef _WIN32
#include <windows.h>
#include <roapi.h>
#include <winstring.h>
#include <systemmediatransportcontrolsinterop.h>
#include <windows.foundation.h>
#include <windows.media.h>
#include <windows.storage.streams.h>
#else

#include <cstdint>
#include <type_traits>

#include "platform/windows/WinApi.h"

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using UINT32 = std::uint32_t;
using INT32 = std::int32_t;
using INT64 = std::int64_t;
using boolean = unsigned char;
using PCNZWCH = const WCHAR*;
using PCWSTR = const WCHAR*;
using HWND = struct HWND__*;
using HSTRING = struct HSTRING__*;

#define STDMETHODCALLTYPE
#ifndef SUCCEEDED
// HRESULT is signed and failures have the top bit set, so the sign alone decides. The cast keeps
// this true when the argument is an unsigned value, which would otherwise never be below zero.
#define SUCCEEDED(hr) (HRESULT(hr) >= 0)
#endif
#ifndef FAILED
#define FAILED(hr) (HRESULT(hr) < 0)
#endif

constexpr HRESULT S_OK = 0;
// The hexadecimal literals from here on don't fit a signed 32-bit integer, so they start out
// unsigned and need the explicit conversion; 0x80004001 becomes -2147467263, which FAILED
// recognises.
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002);
constexpr HRESULT E_POINTER = HRESULT(0x80004003);
constexpr HRESULT E_FAIL = HRESULT(0x80004005);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000E);
constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154);

// An aggregate of 4 + 2 + 2 + 8 bytes without padding, which lets the interfaces below give their
// identifiers as constexpr brace lists.
struct GUID
{
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using REFIID = const IID&;

// Lets a QueryInterface implementation compare the requested identifier with an interface's iid.
inline bool operator==(const GUID& a, const GUID& b)
{
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
    return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i])
      return false;
  return true;
}

// Stands in for the compiler's __uuidof, which only Windows compilers have: every interface below that
// is asked for by identifier carries it as `iid`.
#define IID_PPV_ARGS(pp) \
  std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>::iid, reinterpret_cast<void**>(pp)

// The root of every interface here. A successful QueryInterface adds a reference for the caller,
// to be given back with Release; an object's life ends through its count and not through delete.
struct IUnknown
{
  static constexpr IID iid = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
  // Protected and not virtual: deleting through an interface pointer doesn't compile, and no
  // destructor entry joins the virtual methods. The derived interfaces repeat this for the same
  // reason, since an implicit destructor would be public again.
  ~IUnknown() = default;
};

inline constexpr IID IID_IUnknown = IUnknown::iid;

enum TrustLevel
{
  BaseTrust = 0,
  PartialTrust = 1,
  FullTrust = 2
};

struct IInspectable : IUnknown
{
  // Hides the iid of IUnknown. An interface derived from this one without an iid of its own
  // inherits this value, so IID_PPV_ARGS would compile for it but ask for IInspectable; give it an
  // iid before requesting it that way.
  static constexpr IID iid = {0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
  virtual HRESULT STDMETHODCALLTYPE GetIids(ULONG* iidCount, IID** iids) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* className) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* trustLevel) = 0;

protected:
  ~IInspectable() = default;
};

// Filled in by add_ButtonPressed and needed again by remove_ButtonPressed, so whoever subscribes
// must keep it for as long as the handler is registered.
struct EventRegistrationToken
{
  INT64 value;
};

// Being arrays and not pointers, these names know their length at compile time, but that length
// includes the terminator: u"Windows.Foundation.Uri" has 23 elements for 22 characters, and
// WindowsCreateString expects 22.
inline constexpr WCHAR RuntimeClass_Windows_Media_SystemMediaTransportControls[] =
  u"Windows.Media.SystemMediaTransportControls";
inline constexpr WCHAR RuntimeClass_Windows_Storage_Streams_RandomAccessStreamReference[] =
  u"Windows.Storage.Streams.RandomAccessStreamReference";
inline constexpr WCHAR RuntimeClass_Windows_Foundation_Uri[] = u"Windows.Foundation.Uri";

extern "C" {
// The identifier selects which interface of the class's factory is returned, and it must match the
// type behind the pointer. IID_PPV_ARGS supplies both arguments from one pointer and so keeps them
// in step.
HRESULT RoGetActivationFactory(HSTRING activatableClassId, REFIID iid, void** factory);
// The length counts WCHAR units, not bytes. Each string created here needs a matching
// WindowsDeleteString.
HRESULT WindowsCreateString(PCNZWCH sourceString, UINT32 length, HSTRING* string);
HRESULT WindowsDeleteString(HSTRING string);
// The buffer belongs to the string and must not be used after the string is deleted.
PCWSTR WindowsGetStringRawBuffer(HSTRING string, UINT32* length);
}

namespace ABI::Windows::Foundation
{
struct IUriRuntimeClass : IInspectable
{
  virtual HRESULT STDMETHODCALLTYPE get_AbsoluteUri(HSTRING* value) = 0;

protected:
  ~IUriRuntimeClass() = default;
};

// The start of the thumbnail's path: CreateUri makes the URI, CreateFromUri turns it into a stream
// reference, and put_Thumbnail hands that to the display updater.
struct IUriRuntimeClassFactory : IInspectable
{
  static constexpr IID iid = {0x44A9796F, 0x723E, 0x4FDF, {0xA2, 0x18, 0x03, 0x3E, 0x75, 0xB0, 0xC0, 0x84}};
  virtual HRESULT STDMETHODCALLTYPE CreateUri(HSTRING uri, IUriRuntimeClass** instance) = 0;

protected:
  ~IUriRuntimeClassFactory() = default;
};

// A runtime class names its default interface; an event handler's Invoke takes those interfaces.
template <class T>
struct RuntimeClassInterface;

// The parameters are pointers to runtime classes, which RuntimeClassInterface translates into the
// interface pointers Invoke receives. The primary template has no definition, so using a class
// without a specialisation fails to compile.
template <class TSender, class TArgs>
struct ITypedEventHandler : IUnknown
{
  virtual HRESULT STDMETHODCALLTYPE Invoke(typename RuntimeClassInterface<TSender>::type sender,
                                           typename RuntimeClassInterface<TArgs>::type args) = 0;

protected:
  ~ITypedEventHandler() = default;
};
}

namespace ABI::Windows::Storage::Streams
{
// Adds no methods of its own: callers only carry it from CreateFromUri to put_Thumbnail.
struct IRandomAccessStreamReference : IInspectable
{
protected:
  ~IRandomAccessStreamReference() = default;
};

struct IRandomAccessStreamReferenceStatics : IInspectable
{
  static constexpr IID iid = {0x857309DC, 0x3FBF, 0x4E7D, {0x98, 0x6F, 0xEF, 0x3B, 0x1A, 0x07, 0xA9, 0x64}};
  virtual HRESULT STDMETHODCALLTYPE CreateFromUri(Foundation::IUriRuntimeClass* uri,
                                                  IRandomAccessStreamReference** streamReference) = 0;

protected:
  ~IRandomAccessStreamReferenceStatics() = default;
};
}

namespace ABI::Windows::Media
{
// The numbers are part of the Windows interface, so entries must not be renumbered or reordered by
// value.
enum MediaPlaybackStatus
{
  MediaPlaybackStatus_Closed = 0,
  MediaPlaybackStatus_Changing = 1,
  MediaPlaybackStatus_Stopped = 2,
  MediaPlaybackStatus_Playing = 3,
  MediaPlaybackStatus_Paused = 4
};

enum MediaPlaybackType
{
  MediaPlaybackType_Unknown = 0,
  MediaPlaybackType_Music = 1,
  MediaPlaybackType_Video = 2,
  MediaPlaybackType_Image = 3
};

// Reported by get_Button when a button is pressed. Each entry has its own enabling property on the
// controls, but those are declared in another order, with Stop before Pause and Previous before
// Next, so the value can't serve as an offset into them.
enum SystemMediaTransportControlsButton
{
  SystemMediaTransportControlsButton_Play = 0,
  SystemMediaTransportControlsButton_Pause = 1,
  SystemMediaTransportControlsButton_Stop = 2,
  SystemMediaTransportControlsButton_Record = 3,
  SystemMediaTransportControlsButton_FastForward = 4,
  SystemMediaTransportControlsButton_Rewind = 5,
  SystemMediaTransportControlsButton_Next = 6,
  SystemMediaTransportControlsButton_Previous = 7,
  SystemMediaTransportControlsButton_ChannelUp = 8,
  SystemMediaTransportControlsButton_ChannelDown = 9
};

struct IMusicDisplayProperties : IInspectable
{
  virtual HRESULT STDMETHODCALLTYPE get_Title(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Title(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AlbumArtist(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AlbumArtist(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Artist(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Artist(HSTRING value) = 0;

protected:
  ~IMusicDisplayProperties() = default;
};

// Has a subtitle where the music properties have artists, so the texts a caller can set depend on
// the kind of media.
struct IVideoDisplayProperties : IInspectable
{
  virtual HRESULT STDMETHODCALLTYPE get_Title(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Title(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Subtitle(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Subtitle(HSTRING value) = 0;

protected:
  ~IVideoDisplayProperties() = default;
};

// Collects the type, texts and thumbnail. Values that are set stay pending until Update is called,
// so a caller can change several and have them appear together.
struct ISystemMediaTransportControlsDisplayUpdater : IInspectable
{
  virtual HRESULT STDMETHODCALLTYPE get_Type(MediaPlaybackType* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Type(MediaPlaybackType value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Thumbnail(Storage::Streams::IRandomAccessStreamReference** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Thumbnail(Storage::Streams::IRandomAccessStreamReference* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MusicProperties(IMusicDisplayProperties** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_VideoProperties(IVideoDisplayProperties** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearAll() = 0;
  virtual HRESULT STDMETHODCALLTYPE Update() = 0;

protected:
  ~ISystemMediaTransportControlsDisplayUpdater() = default;
};

struct ISystemMediaTransportControlsButtonPressedEventArgs : IInspectable
{
  static constexpr IID iid = {0xB7F47116, 0xA56F, 0x4DC8, {0x9E, 0x11, 0x92, 0x03, 0x1F, 0x4A, 0x87, 0xC2}};
  virtual HRESULT STDMETHODCALLTYPE get_Button(SystemMediaTransportControlsButton* value) = 0;

protected:
  ~ISystemMediaTransportControlsButtonPressedEventArgs() = default;
};

// The interface is declared ahead because the specialisation below names a pointer to it. The two
// classes have no definition here: they serve only as tags that pick an event handler's argument
// types.
struct ISystemMediaTransportControls;
class SystemMediaTransportControls;
class SystemMediaTransportControlsButtonPressedEventArgs;
}

// Placed outside the Media namespace because a specialisation must stand in the template's own
// namespace or one that encloses it. It has to come before the first use that instantiates the
// handler for this class.
template <>
struct ABI::Windows::Foundation::RuntimeClassInterface<ABI::Windows::Media::SystemMediaTransportControls*>
{
  using type = ABI::Windows::Media::ISystemMediaTransportControls*;
};

// With this and the one above, the button handler's Invoke takes an ISystemMediaTransportControls
// pointer and an ISystemMediaTransportControlsButtonPressedEventArgs pointer.
template <>
struct ABI::Windows::Foundation::RuntimeClassInterface<
  ABI::Windows::Media::SystemMediaTransportControlsButtonPressedEventArgs*>
{
  using type = ABI::Windows::Media::ISystemMediaTransportControlsButtonPressedEventArgs*;
};

namespace ABI::Windows::Media
{
// The controls of one window. IsEnabled governs the controls as a whole and the other switches
// single buttons; all of them use the one-byte boolean declared above, not BOOL.
struct ISystemMediaTransportControls : IInspectable
{
  static constexpr IID iid = {0x99FA3FF4, 0x1742, 0x42A6, {0x90, 0x2E, 0x08, 0x7D, 0x41, 0xF9, 0x65, 0xEC}};
  virtual HRESULT STDMETHODCALLTYPE get_PlaybackStatus(MediaPlaybackStatus* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_PlaybackStatus(MediaPlaybackStatus value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DisplayUpdater(ISystemMediaTransportControlsDisplayUpdater** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsPlayEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsPlayEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStopEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStopEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsPauseEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsPauseEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRecordEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsRecordEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsFastForwardEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsFastForwardEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRewindEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsRewindEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsPreviousEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsPreviousEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsNextEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsNextEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsChannelUpEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsChannelUpEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsChannelDownEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsChannelDownEnabled(boolean value) = 0;
  // The handler is a counted object supplied by the caller, whose Invoke is called for button
  // presses. The token written here is the only key for removing it again.
  virtual HRESULT STDMETHODCALLTYPE add_ButtonPressed(
    Foundation::ITypedEventHandler<SystemMediaTransportControls*, SystemMediaTransportControlsButtonPressedEventArgs*>*
      handler,
    EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ButtonPressed(EventRegistrationToken token) = 0;

protected:
  ~ISystemMediaTransportControls() = default;
};
}

// Requested as the activation factory of the SystemMediaTransportControls class. GetForWindow ties
// the controls to a native window handle, and its last two parameters fit IID_PPV_ARGS.
struct ISystemMediaTransportControlsInterop : IInspectable
{
  static constexpr IID iid = {0xDDB0472D, 0xC911, 0x4A1F, {0x86, 0xD9, 0xDC, 0x3D, 0x71, 0xA9, 0x5F, 0x5A}};
  virtual HRESULT STDMETHODCALLTYPE GetForWindow(HWND appWindow, REFIID riid, void** mediaTransportControl) = 0;

protected:
  ~ISystemMediaTransportControlsInterop() = default;
};

#endif
