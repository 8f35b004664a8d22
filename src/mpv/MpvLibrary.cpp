/*
 * Opens the libmpv DLL at run time on a background thread and defines libmpv's client and render
 * functions as thin forwarders into it. The first request for the library starts the load, and the
 * outcome sits in one shared future that the state queries and the forwarders read. A forwarder
 * resolves its target on its first call, which waits if the load is still running, and keeps the
 * pointer from then on. If the library or the function is missing, callers get a fixed failure
 * value, so a missing DLL shows up as ordinary libmpv errors.
 */
#include "mpv/MpvLibrary.h"

#include <future>
#include <mutex>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <mpv/client.h>
#include <mpv/render.h>

#include "platform/windows/WinModuleApi.h"

namespace
{
using WideString = std::basic_string<WCHAR>;

// Outcome of the one load attempt. An empty error is the sign of success, not a non-null module: a
// DLL that opens but lacks mpv_create leaves both fields set.
struct Loaded
{
  // Nothing here frees the module, because the forwarders keep raw pointers into it in their
  // statics.
  HMODULE module = nullptr;
  QString error;
};

// The library file beside the executable, as the Windows build ships it (and the library choice at
// start-up may have replaced it with its fallback).
WideString libraryPath()
{
  WCHAR exePath[MAX_PATH] = {};
  // The returned length excludes the terminator. On failure it is 0, which makes the path below
  // empty.
  const DWORD length = GetModuleFileNameW(nullptr, exePath, MAX_PATH);
  WideString path(exePath, length);
  // Either slash counts as a separator. For C:\App\player.exe the last one is at index 6, so the
  // first 7 characters, C:\App\, are kept and the result is C:\App\libmpv-2.dll. Without a
  // separator the result is the bare file name.
  const auto cut = path.find_last_of(u"\\/");
  path = cut == WideString::npos ? WideString() : path.substr(0, cut + 1);
  return path + u"libmpv-2.dll";
}

// Runs once, on the thread that preload() starts. A failure is returned as text in the result, so
// the code that waits for the future decides what to do with it.
Loaded open()
{
  Loaded loaded;
  const WideString path = libraryPath();
  // Loads the DLL's own dependencies as well, which is the slow part that the separate thread
  // keeps away from the caller.
  loaded.module = LoadLibraryW(path.c_str());
  // The second test runs only with a module in hand and uses mpv_create as the probe: a DLL
  // without that export is treated as unusable, even though it loaded.
  if (!loaded.module)
    loaded.error = QStringLiteral("could not load %1").arg(QString::fromUtf16(path.c_str()));
  else if (!GetProcAddress(loaded.module, "mpv_create"))
    loaded.error = QStringLiteral("%1 is not libmpv").arg(QString::fromUtf16(path.c_str()));
  return loaded;
}

// Guards the single assignment of g_loaded. Reading g_loaded is valid only after preload() has
// returned, since before that it has no shared state and get() must not be called on it.
std::once_flag g_started;
// Shared rather than plain, because a plain future gives its result away on the first get(), while
// this one is read again by each query and each forwarder's first call.
std::shared_future<Loaded> g_loaded;

// Starts the load if nobody has yet, then blocks until it has finished. Calling preload() early is
// therefore an optimisation, not a precondition. The reference points into the future's shared
// state, which g_loaded keeps alive.
const Loaded& library()
{
  MpvLibrary::preload();
  return g_loaded.get();
}

// Gives null both when the load failed and when the DLL has no export of that name, so an older or
// reduced libmpv loses just the functions it lacks.
void* symbol(const char* name)
{
  const Loaded& loaded = library();
  // Tests the error instead of the module, so that nothing is looked up in a DLL that was rejected
  // for lacking mpv_create.
  if (!loaded.error.isEmpty())
    return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(loaded.module, name));
}
}

// Callers that arrive while another thread is inside call_once wait for it to finish, so g_loaded
// is set for all of them on return. They wait for the thread to be started, not for the library to
// open.
void MpvLibrary::preload()
{
  std::call_once(g_started, [] {
#ifdef __GLIBC__
    // Every load makes libmpv's decoder allocate a context for each of its threads (up to 16) and
    // free them when the file ends. Above glibc's mmap threshold each of those is a fresh mapping,
    // faulted in page by page and unmapped again; the threshold moves with what the process freed
    // before, and in some cores opening the decoder took 10-13 ms instead of 3. Fixed at the bound
    // glibc itself lets it grow to, those allocations come from the heap in every core.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
#endif
    // The explicit async policy matters: the default one may defer open() until the first get(),
    // which would put the whole load back on the waiting thread.
    g_loaded = std::async(std::launch::async, open).share();
  });
}

bool MpvLibrary::isLoaded()
{
  return library().error.isEmpty();
}

// Blocks like isLoaded() while the load is running, so an empty answer means the load succeeded,
// not that it is still pending.
QString MpvLibrary::errorString()
{
  return library().error;
}

// Each function looks its target up once; a missing library or function answers what libmpv answers
// for a core that is not there.
#define MPV_FORWARD(ret, name, params, args, failure)                            \
  extern "C" ret name params                                                     \
  {                                                                              \
    static const auto target = reinterpret_cast<decltype(&name)>(symbol(#name)); \
    return target ? target args : failure;                                       \
  }
// Separate from MPV_FORWARD because a void function has no failure value to return: without a
// target the call does nothing. In both macros the static also keeps a null result, so a failed
// lookup is not repeated, and its initialisation is thread-safe when several threads make the
// first call together.
#define MPV_FORWARD_VOID(name, params, args)                                     \
  extern "C" void name params                                                    \
  {                                                                              \
    static const auto target = reinterpret_cast<decltype(&name)>(symbol(#name)); \
    if (target)                                                                  \
      target args;                                                               \
  }

// Answers readable text instead of null without the library, because callers put the result
// straight into log messages. The text is the same for each error code.
extern "C" const char* mpv_error_string(int error)
{
  static const auto target = reinterpret_cast<decltype(&mpv_error_string)>(symbol("mpv_error_string"));
  return target ? target(error) : "libmpv is not available";
}

// One libmpv signature per line; the formatter reads the parameter lists as arithmetic.
// clang-format off
MPV_FORWARD(unsigned long, mpv_client_api_version, (), (), 0)
MPV_FORWARD_VOID(mpv_free, (void* data), (data))
MPV_FORWARD(const char*, mpv_client_name, (mpv_handle* ctx), (ctx), nullptr)
MPV_FORWARD(int64_t, mpv_client_id, (mpv_handle* ctx), (ctx), 0)
MPV_FORWARD(mpv_handle*, mpv_create, (), (), nullptr)
MPV_FORWARD(int, mpv_initialize, (mpv_handle* ctx), (ctx), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD_VOID(mpv_destroy, (mpv_handle* ctx), (ctx))
MPV_FORWARD_VOID(mpv_terminate_destroy, (mpv_handle* ctx), (ctx))
MPV_FORWARD(mpv_handle*, mpv_create_client, (mpv_handle* ctx, const char* name), (ctx, name), nullptr)
MPV_FORWARD(mpv_handle*, mpv_create_weak_client, (mpv_handle* ctx, const char* name), (ctx, name), nullptr)
MPV_FORWARD(int, mpv_load_config_file, (mpv_handle* ctx, const char* filename), (ctx, filename), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int64_t, mpv_get_time_us, (mpv_handle* ctx), (ctx), 0)
MPV_FORWARD_VOID(mpv_free_node_contents, (mpv_node* node), (node))
MPV_FORWARD(int, mpv_set_option, (mpv_handle* ctx, const char* name, mpv_format format, void* data), (ctx, name, format, data), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_set_option_string, (mpv_handle* ctx, const char* name, const char* data), (ctx, name, data), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_command, (mpv_handle* ctx, const char** args), (ctx, args), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_command_node, (mpv_handle* ctx, mpv_node* args, mpv_node* result), (ctx, args, result), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_command_ret, (mpv_handle* ctx, const char** args, mpv_node* result), (ctx, args, result), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_command_string, (mpv_handle* ctx, const char* args), (ctx, args), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_command_async, (mpv_handle* ctx, uint64_t reply_userdata, const char** args), (ctx, reply_userdata, args), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_command_node_async, (mpv_handle* ctx, uint64_t reply_userdata, mpv_node* args), (ctx, reply_userdata, args), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD_VOID(mpv_abort_async_command, (mpv_handle* ctx, uint64_t reply_userdata), (ctx, reply_userdata))
MPV_FORWARD(int, mpv_set_property, (mpv_handle* ctx, const char* name, mpv_format format, void* data), (ctx, name, format, data), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_set_property_string, (mpv_handle* ctx, const char* name, const char* data), (ctx, name, data), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_set_property_async, (mpv_handle* ctx, uint64_t reply_userdata, const char* name, mpv_format format, void* data), (ctx, reply_userdata, name, format, data), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_get_property, (mpv_handle* ctx, const char* name, mpv_format format, void* data), (ctx, name, format, data), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(char*, mpv_get_property_string, (mpv_handle* ctx, const char* name), (ctx, name), nullptr)
MPV_FORWARD(char*, mpv_get_property_osd_string, (mpv_handle* ctx, const char* name), (ctx, name), nullptr)
MPV_FORWARD(int, mpv_get_property_async, (mpv_handle* ctx, uint64_t reply_userdata, const char* name, mpv_format format), (ctx, reply_userdata, name, format), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_observe_property, (mpv_handle* mpv, uint64_t reply_userdata, const char* name, mpv_format format), (mpv, reply_userdata, name, format), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_unobserve_property, (mpv_handle* mpv, uint64_t registered_reply_userdata), (mpv, registered_reply_userdata), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(const char*, mpv_event_name, (mpv_event_id event), (event), nullptr)
MPV_FORWARD(int, mpv_event_to_node, (mpv_node* dst, mpv_event* src), (dst, src), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_request_event, (mpv_handle* ctx, mpv_event_id event, int enable), (ctx, event, enable), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_request_log_messages, (mpv_handle* ctx, const char* min_level), (ctx, min_level), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(mpv_event*, mpv_wait_event, (mpv_handle* ctx, double timeout), (ctx, timeout), nullptr)
MPV_FORWARD_VOID(mpv_wakeup, (mpv_handle* ctx), (ctx))
MPV_FORWARD_VOID(mpv_set_wakeup_callback, (mpv_handle* ctx, void (*cb)(void* d), void* d), (ctx, cb, d))
MPV_FORWARD_VOID(mpv_wait_async_requests, (mpv_handle* ctx), (ctx))
MPV_FORWARD(int, mpv_hook_add, (mpv_handle* ctx, uint64_t reply_userdata, const char* name, int priority), (ctx, reply_userdata, name, priority), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_hook_continue, (mpv_handle* ctx, uint64_t id), (ctx, id), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_get_wakeup_pipe, (mpv_handle* ctx), (ctx), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_render_context_create, (mpv_render_context** res, mpv_handle* mpv, mpv_render_param* params), (res, mpv, params), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_render_context_set_parameter, (mpv_render_context* ctx, mpv_render_param param), (ctx, param), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD(int, mpv_render_context_get_info, (mpv_render_context* ctx, mpv_render_param param), (ctx, param), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD_VOID(mpv_render_context_set_update_callback, (mpv_render_context* ctx, mpv_render_update_fn callback, void* callback_ctx), (ctx, callback, callback_ctx))
MPV_FORWARD(uint64_t, mpv_render_context_update, (mpv_render_context* ctx), (ctx), 0)
MPV_FORWARD(int, mpv_render_context_render, (mpv_render_context* ctx, mpv_render_param* params), (ctx, params), MPV_ERROR_UNINITIALIZED)
MPV_FORWARD_VOID(mpv_render_context_report_swap, (mpv_render_context* ctx), (ctx))
MPV_FORWARD_VOID(mpv_render_context_free, (mpv_render_context* ctx), (ctx))
// clang-format on
