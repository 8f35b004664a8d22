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
#include "platform/windows/WinMediaDisplayState.h"
#include "platform/windows/WinRuntimeObjects.h"

using namespace ABI::Windows;
using namespace WinRuntimeEmulation;
using ButtonHandler = Foundation::ITypedEventHandler<Media::SystemMediaTransportControls*,
                                                     Media::SystemMediaTransportControlsButtonPressedEventArgs*>;

namespace WinMediaEmulation
{
QRecursiveMutex& mutex()
{
  static auto* lock = new QRecursiveMutex; // still there when the last component releases its controls at exit
  return *lock;
}
}

using namespace WinMediaEmulation;

namespace
{
// The _any kind is needed because the lock is a QRecursiveMutex. Waiting unlocks it by one level
// only, so the waiting thread must hold it just once; otherwise the delivery could not take it to
// finish.
std::condition_variable_any g_deliveryDone;
// Guarded by mutex(). Counts whole deliveries, not handlers: one press to three handlers adds one,
// until the last of them has returned.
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
    // Whatever code the injected failure carries, the handler sees E_FAIL, and *value is not
    // written.
    if (FAILED(injectedFailure(QStringLiteral("ISystemMediaTransportControlsButtonPressedEventArgs::get_Button"))))
      return E_FAIL;
    *value = Media::SystemMediaTransportControlsButton(m_button);
    return S_OK;
  }

private:
  int m_button;
};
}

namespace WinMediaEmulation
{
class Controls : public RuntimeObject<Media::ISystemMediaTransportControls>
{
public:
  // The updater gets a pointer to controls whose later members are not yet set up. That works
  // because its constructor only stores the pointer.
  explicit Controls(quintptr window)
    : RuntimeObject("Windows.Media.SystemMediaTransportControls"), window(window), updater(new DisplayUpdater(this))
  {
  }

  // Takes no lock, so callers must hold mutex(). "displayUpdater" is the pending state and "shown"
  // is the one from the last Update().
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
    QMutexLocker lock(&mutex());
    if (!value)
      return E_POINTER;
    *value = Media::MediaPlaybackStatus(status);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_PlaybackStatus(Media::MediaPlaybackStatus value) override
  {
    QMutexLocker lock(&mutex());
    // A value outside Closed to Paused leaves the old status in place, but the call is still
    // journalled with its error.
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
    QMutexLocker lock(&mutex());
    if (!value)
      return E_POINTER;
    const HRESULT result = injectedFailure(QStringLiteral("ISystemMediaTransportControls::get_DisplayUpdater"));
    // This reference is the caller's to release; the controls keep their own hold on the updater.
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

// Makes the getter and setter for one button. The index must be the button's place in
// kButtonNames, since toJson() names enabled[i] by that table; a wrong index would report another
// button as enabled.
#define ZEPHYRION_BUTTON_FLAG(Name, index)                                                          \
  HRESULT STDMETHODCALLTYPE get_Is##Name##Enabled(boolean* value) override                          \
  {                                                                                                 \
    return getFlag(enabled[index], value);                                                          \
  }                                                                                                 \
  HRESULT STDMETHODCALLTYPE put_Is##Name##Enabled(boolean value) override                           \
  {                                                                                                 \
    return putFlag("ISystemMediaTransportControls::put_Is" #Name "Enabled", enabled[index], value); \
  }
  // For example, (Next, 6) makes get_IsNextEnabled and put_IsNextEnabled, both working on
  // enabled[6], and the setter is journalled as
  // "ISystemMediaTransportControls::put_IsNextEnabled".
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
      QMutexLocker lock(&mutex());
      if (!handler || !token)
        result = E_POINTER;
      else if (FAILED(result = injectedFailure(QStringLiteral("ISystemMediaTransportControls::add_ButtonPressed"))))
        token->value = 0;
      else
      {
        // The map holds this reference until remove_ButtonPressed() takes the entry out.
        handler->AddRef();
        // Tokens start at 1, so the 0 given on an injected failure never names a handler. They
        // grow and are not reused within a window, and as the map sorts by token, handlers are
        // called in the order they were added.
        token->value = ++nextToken;
        handlers.insert(token->value, handler);
      }
      // The check on the result also protects the read of the token, which may be null when the
      // result is E_POINTER.
      journalControls("ISystemMediaTransportControls::add_ButtonPressed", this,
                      {{"token", SUCCEEDED(result) ? QJsonValue(qint64(token->value)) : QJsonValue()}}, result);
      count = totalHandlers();
    }
    // Called after mutex() is released, because this may stop the channel and wait for its thread,
    // which may itself need mutex() to finish a delivery.
    WinMediaEmulation::handlerCountChanged(count);
    return result;
  }

  HRESULT STDMETHODCALLTYPE remove_ButtonPressed(EventRegistrationToken token) override
  {
    ButtonHandler* handler = nullptr;
    int count = 0;
    {
      QMutexLocker lock(&mutex());
      // Taken out before the wait below, so a press arriving meanwhile cannot pick the handler up.
      // An unknown token gives null; the call still succeeds and is journalled with "known" false.
      handler = handlers.take(token.value);
      // Once removal returns, the handler is not running and will not be called again.
      if (!WinMediaEmulation::onChannelThread())
        g_deliveryDone.wait(mutex(), [] { return g_deliveriesInProgress == 0; });
      journalControls("ISystemMediaTransportControls::remove_ButtonPressed", this,
                      {{"token", qint64(token.value)}, {"known", handler != nullptr}}, S_OK);
      count = totalHandlers();
    }
    // Released outside the lock, since the last release can destroy the handler and run code that
    // belongs to the program.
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
  // Each entry owns one reference to its handler.
  QMap<INT64, ButtonHandler*> handlers;
  INT64 nextToken = 0;

private:
  HRESULT getFlag(const bool& flag, boolean* value) const
  {
    QMutexLocker lock(&mutex());
    if (!value)
      return E_POINTER;
    *value = flag;
    return S_OK;
  }
  // `flag` refers to the member itself, so the journal entry already shows the new value. Any
  // non-zero value counts as true.
  HRESULT putFlag(const char* call, bool& flag, boolean value)
  {
    QMutexLocker lock(&mutex());
    flag = value != 0;
    journalControls(call, this, {{"value", flag}}, S_OK);
    return S_OK;
  }
};

// Entries are added but never removed, so deliverButtonPress() can go on using a Controls pointer
// after it has let go of the lock.
QMap<quintptr, Controls*>& controlsByWindow()
{
  static auto* map = new QMap<quintptr, Controls*>; // the system keeps a window's controls while it runs
  return *map;
}

// Sums over all windows because they share one channel. Callers hold mutex(), which guards both
// the map and the handler lists.
int Controls::totalHandlers()
{
  int count = 0;
  for (const Controls* controls : std::as_const(controlsByWindow()))
    count += int(controls->handlers.size());
  return count;
}

// Call this with mutex() held and after the change has been made, or the entry will not match the
// call. `details` is a copy, so the caller's object stays as it was.
void journalControls(const char* call, const Controls* controls, QJsonObject details, HRESULT result)
{
  details.insert(QStringLiteral("result"), qint64(result));
  details.insert(QStringLiteral("controls"), controls->toJson());
  WinEmulation::journal(call, details);
}
}

namespace
{
// The controls' activation factory lives as long as the process, like the system's.
class Interop : public Factory<ISystemMediaTransportControlsInterop>
{
public:
  Interop() : Factory("Windows.Media.SystemMediaTransportControls") {}
  HRESULT STDMETHODCALLTYPE GetForWindow(HWND appWindow, REFIID riid, void** result) override
  {
    QMutexLocker lock(&mutex());
    const quintptr window = reinterpret_cast<quintptr>(appWindow);
    // The checks run in order and the first to fail decides the result; an injected failure is
    // asked for only when the call is otherwise valid.
    HRESULT hr = S_OK;
    if (!result)
      hr = E_POINTER;
    else if (!window)
      hr = E_INVALIDARG;
    else if (!(riid == Media::ISystemMediaTransportControls::iid))
      hr = E_NOINTERFACE;
    else
      hr = injectedFailure(QStringLiteral("ISystemMediaTransportControlsInterop::GetForWindow"));
    // The caller's pointer is null after every failure, unless it gave none.
    if (result)
      *result = nullptr;
    if (SUCCEEDED(hr))
    {
      // operator[] adds a null entry for a new window, and the reference lets the new object go
      // straight into it. A second call for the same window returns the same controls, with their
      // state and handlers.
      Controls*& controls = controlsByWindow()[window];
      if (!controls)
        controls = new Controls(window);
      controls->AddRef();
      *result = static_cast<Media::ISystemMediaTransportControls*>(controls);
    }
    // Journalled without the controls' state, because a failed call may have no controls to
    // describe.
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
  // Handlers are collected under the lock and called after it is released, so a handler can wait
  // for another thread that is using the controls.
  QList<QPair<Controls*, ButtonHandler*>> targets;
  {
    QMutexLocker lock(&mutex());
    for (Controls* controls : std::as_const(controlsByWindow()))
    {
      for (ButtonHandler* handler : std::as_const(controls->handlers))
      {
        // Keeps the handler alive through its call, even if it or an earlier one removes it during
        // this delivery.
        handler->AddRef();
        targets.append({controls, handler});
      }
    }
    // Raised in the same locked block as the collecting. Otherwise a removal could slip in
    // between, find no delivery under way and return while its handler was still about to be
    // called.
    ++g_deliveriesInProgress;
  }
  *firstResult = S_OK;
  bool first = true;
  for (const auto& [controls, handler] : std::as_const(targets))
  {
    // Each handler gets its own object, and one that needs it after returning must hold its own
    // reference.
    auto* args = new ButtonArgs(button);
    const HRESULT hr = handler->Invoke(controls, args);
    args->Release();
    handler->Release();
    if (first)
      *firstResult = hr;
    first = false;
  }
  {
    // Lowered under the lock, so a waiting removal cannot check the old count and then miss the
    // notification.
    QMutexLocker lock(&mutex());
    --g_deliveriesInProgress;
  }
  // Several removals may be waiting, so all are woken.
  g_deliveryDone.notify_all();
  // On Linux the thread id equals the process id only on the main thread, so "mainThread" is false
  // for a press that came through the channel.
  WinEmulation::journal("ButtonPressed", {{"button", nameOf(kButtonNames, button)},
                                          {"handlersCalled", int(targets.size())},
                                          {"result", qint64(*firstResult)},
                                          {"mainThread", gettid() == getpid()}});
  return int(targets.size());
}

#endif
