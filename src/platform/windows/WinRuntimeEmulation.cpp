// Emulated Windows Runtime strings and activation factories, with the URI and stream-reference factories
// the media thumbnail needs.
#include "platform/windows/WinMediaApi.h"

#ifndef _WIN32

#include <QUrl>

#include "platform/windows/WinEmulation.h"
#include "platform/windows/WinRuntimeObjects.h"

using namespace ABI::Windows;
using namespace WinRuntimeEmulation;

namespace
{
// Turns a URI object into a stream reference that carries the same address. Nothing is opened or
// fetched, so a reference to a file that does not exist is still created.
class StreamStatics : public Factory<Storage::Streams::IRandomAccessStreamReferenceStatics>
{
public:
  StreamStatics() : Factory("Windows.Storage.Streams.RandomAccessStreamReference") {}
  HRESULT STDMETHODCALLTYPE CreateFromUri(Foundation::IUriRuntimeClass* uri,
                                          Storage::Streams::IRandomAccessStreamReference** reference) override
  {
    // The cast finds the address only in this emulation's own Uri. A null pointer or another
    // implementation of the interface gives null here and E_INVALIDARG below.
    auto* ours = dynamic_cast<Uri*>(uri);
    HRESULT hr = !reference ? E_POINTER : !ours ? E_INVALIDARG : S_OK;
    if (SUCCEEDED(hr))
      hr = injectedFailure(QStringLiteral("IRandomAccessStreamReferenceStatics::CreateFromUri"));
    // The out pointer is written on failure too, as null. A new object starts with one reference,
    // which belongs to the caller.
    if (reference)
      *reference = SUCCEEDED(hr) ? new StreamReference(ours->address) : nullptr;
    WinEmulation::journal("IRandomAccessStreamReferenceStatics::CreateFromUri",
                          {{"uri", ours ? QJsonValue(ours->address) : QJsonValue()}, {"result", qint64(hr)}});
    return hr;
  }
};

class UriFactory : public Factory<Foundation::IUriRuntimeClassFactory>
{
public:
  UriFactory() : Factory("Windows.Foundation.Uri") {}
  HRESULT STDMETHODCALLTYPE CreateUri(HSTRING uri, Foundation::IUriRuntimeClass** instance) override
  {
    const QString address = text(uri);
    // Windows takes absolute addresses only.
    const QUrl parsed(address, QUrl::StrictMode);
    // A text such as "cover.jpg" parses but is relative, so it is refused with E_INVALIDARG.
    HRESULT hr = !instance ? E_POINTER : parsed.isValid() && !parsed.isRelative() ? S_OK : E_INVALIDARG;
    if (SUCCEEDED(hr))
      hr = injectedFailure(QStringLiteral("IUriRuntimeClassFactory::CreateUri"));
    if (instance)
      *instance = SUCCEEDED(hr) ? new Uri(address) : nullptr;
    WinEmulation::journal("IUriRuntimeClassFactory::CreateUri", {{"uri", address}, {"result", qint64(hr)}});
    return hr;
  }
};
}

extern "C" HRESULT WindowsCreateString(PCNZWCH sourceString, UINT32 length, HSTRING* string)
{
  // A null source is accepted when the length is 0, which makes the empty string.
  if (!string || (!sourceString && length))
    return E_POINTER;
  // The empty string is the null handle, as on Windows.
  *string = length ? new HSTRING__{std::u16string(sourceString, length)} : nullptr;
  return S_OK;
}

extern "C" HRESULT WindowsDeleteString(HSTRING string)
{
  // Deleting the null handle does nothing, so empty strings need no check.
  delete string;
  return S_OK;
}

extern "C" PCWSTR WindowsGetStringRawBuffer(HSTRING string, UINT32* length)
{
  if (length)
    *length = string ? UINT32(string->text.size()) : 0;
  // The buffer belongs to the string and ends with WindowsDeleteString. The null handle answers an
  // empty text, not a null pointer.
  return string ? string->text.c_str() : u"";
}

extern "C" HRESULT RoGetActivationFactory(HSTRING activatableClassId, REFIID iid, void** factory)
{
  // Built once and never deleted, because Factory::Release does not count down.
  static StreamStatics streams;
  static UriFactory uris;
  const QString name = text(activatableClassId);
  IInspectable* object = nullptr;
  if (name == QString::fromUtf16(RuntimeClass_Windows_Media_SystemMediaTransportControls))
    object = controlsInterop();
  else if (name == QString::fromUtf16(RuntimeClass_Windows_Storage_Streams_RandomAccessStreamReference))
    object = &streams;
  else if (name == QString::fromUtf16(RuntimeClass_Windows_Foundation_Uri))
    object = &uris;
  // The class name is part of the call name, so the model can make one class fail while the others
  // work.
  HRESULT hr = object ? injectedFailure(QStringLiteral("RoGetActivationFactory:") + name) : REGDB_E_CLASSNOTREG;
  // A null out pointer overrides whatever result was found before.
  if (!factory)
    hr = E_POINTER;
  else if (SUCCEEDED(hr))
    hr = object->QueryInterface(iid, factory);
  else
    *factory = nullptr;
  WinEmulation::journal("RoGetActivationFactory", {{"class", name}, {"result", qint64(hr)}});
  return hr;
}

#endif
