#pragma once

// Within the emulation: Windows Runtime strings, reference-counted objects, URIs and stream references,
// shared by the activation factories and the media transport controls.

#include "platform/windows/WinMediaApi.h"

#ifndef _WIN32

#include <QJsonArray>
#include <QString>
#include <atomic>
#include <string>

#include "platform/windows/WinEmulation.h"

struct HSTRING__
{
  std::u16string text;
};

namespace WinRuntimeEmulation
{
inline QString text(HSTRING string)
{
  return string ? QString::fromStdU16String(string->text) : QString();
}

inline HSTRING makeString(const QString& value)
{
  HSTRING result = nullptr;
  WindowsCreateString(reinterpret_cast<const WCHAR*>(value.utf16()), UINT32(value.size()), &result);
  return result;
}

// The model's "media" section may list calls that fail, {"fail": ["IUriRuntimeClassFactory::CreateUri",
// "RoGetActivationFactory:Windows.Foundation.Uri", ...]}, so a test can see every failure the program handles.
inline HRESULT injectedFailure(const QString& call)
{
  const QJsonArray failing = WinEmulation::model(QStringLiteral("media")).value(QStringLiteral("fail")).toArray();
  return failing.contains(call) ? E_FAIL : S_OK;
}

// Reference counting and QueryInterface for one interface (and IUnknown, IInspectable).
template <class Interface>
class RuntimeObject : public Interface
{
public:
  explicit RuntimeObject(const char* className) : m_className(className) {}
  virtual ~RuntimeObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
  {
    if (!object)
      return E_POINTER;
    bool known = riid == IUnknown::iid || riid == IInspectable::iid;
    if constexpr (requires { Interface::iid; })
      known = known || riid == Interface::iid;
    *object = known ? static_cast<Interface*>(this) : nullptr;
    if (!known)
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override
  {
    const ULONG left = --m_references;
    if (left == 0)
      delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override
  {
    if (!count || !iids)
      return E_POINTER;
    *count = 0;
    *iids = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* className) override
  {
    if (!className)
      return E_POINTER;
    *className = makeString(QString::fromLatin1(m_className));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override
  {
    if (!level)
      return E_POINTER;
    *level = BaseTrust;
    return S_OK;
  }

private:
  std::atomic<ULONG> m_references{1};
  const char* m_className;
};

class Uri : public RuntimeObject<ABI::Windows::Foundation::IUriRuntimeClass>
{
public:
  explicit Uri(const QString& address) : RuntimeObject("Windows.Foundation.Uri"), address(address) {}
  HRESULT STDMETHODCALLTYPE get_AbsoluteUri(HSTRING* value) override
  {
    if (!value)
      return E_POINTER;
    *value = makeString(address);
    return S_OK;
  }
  const QString address;
};

class StreamReference : public RuntimeObject<ABI::Windows::Storage::Streams::IRandomAccessStreamReference>
{
public:
  explicit StreamReference(const QString& address)
    : RuntimeObject("Windows.Storage.Streams.RandomAccessStreamReference"), address(address)
  {
  }
  const QString address;
};

// The activation factories live as long as the process, like the system's.
template <class Interface>
class Factory : public RuntimeObject<Interface>
{
public:
  using RuntimeObject<Interface>::RuntimeObject;
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// The factory of the window's media transport controls.
IInspectable* controlsInterop();
}

#endif
