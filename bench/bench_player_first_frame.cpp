// Time from a load request to the first frame of the file on screen: the player component with its
// video item in a Qt Quick window, side by side with a minimal libmpv render loop of our own on the
// same files, in two cases: from an idle player, and replacing a file that plays. Rounds alternate
// between the two sides, the audio output is null on both, the clock starts at the load call, and
// both detect the frame the same way, by reading back a pixel of what was rendered. Over HTTP the player
// also runs with an item record whose artwork the server holds back 5 s, against the same files without
// artwork, alternating in one run.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <utility>

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include "base/paths/AppPaths.h"
#include "base/profiles/ProfileManager.h"
#include "mpv/MpvController.h"
#include "components/player/MpvVideoItem.h"
#include "components/player/PlayerComponent.h"
#include "settings/SettingsComponent.h"
#include "support/HttpTestServer.h"
#include "support/MediaHttpServer.h"
#include "support/BenchOptions.h"

namespace
{
QTemporaryDir* g_dir = nullptr;
const char* g_files[] = {"red.mkv", "green.mkv"};
constexpr int kArtworkDelayMs = 5000;

// The media files, and artwork that arrives kArtworkDelayMs late.
HttpTestServer::Response serveBench(const HttpTestServer::Request& request)
{
  HttpTestServer::Response response;
  const QString path = request.url.path();
  if (path.startsWith(QLatin1String("/media/")))
  {
    QFile file(g_dir->filePath(path.mid(7)));
    file.open(QIODevice::ReadOnly);
    response.body = file.readAll();
    response.contentType = "video/x-matroska";
    return response;
  }
  response.body = QByteArray("\x89PNG\r\n\x1a\n", 8);
  response.contentType = "image/png";
  response.delayMs = kArtworkDelayMs;
  return response;
}
HttpTestServer* g_http = nullptr;
// Both sides read the files over HTTP, the way the player is given media: it plays nothing else.
MediaHttpServer* g_media = nullptr;

QString mediaUrl(int index)
{
  return g_media->url(QLatin1String(g_files[index]));
}

QString httpUrl(int index)
{
  return g_http->baseUrl().toString() + QStringLiteral("/media/") + QLatin1String(g_files[index]);
}

bool makeMedia()
{
  for (const char* name : g_files)
  {
    const QString color = QString::fromLatin1(name).startsWith(QLatin1String("red")) ? "red" : "green";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-loglevel",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            QString("color=c=%1:s=160x90:r=25:d=3").arg(color),
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=440:duration=3",
                            "-c:v",
                            "libx264",
                            "-preset",
                            "ultrafast",
                            "-pix_fmt",
                            "yuv420p",
                            "-c:a",
                            "aac",
                            "-shortest",
                            g_dir->filePath(name)});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
      return false;
  }
  return true;
}

bool matches(const unsigned char* rgba, int index)
{
  return index == 0 ? (rgba[0] > 180 && rgba[1] < 80 && rgba[2] < 80) : (rgba[1] > 100 && rgba[0] < 80 && rgba[2] < 80);
}

class Player : public PlayerComponent
{
public:
  Player() : PlayerComponent(nullptr) {}
  using PlayerComponent::loadfileTakesIndex;
};

// The program's own path: PlayerComponent, MpvVideoItem, Qt Quick's render thread.
struct Ours
{
  Ours()
  {
    const QString qml = g_dir->filePath("view.qml");
    QFile file(qml);
    file.open(QIODevice::WriteOnly);
    file.write("import QtQuick\nimport Lumivane 1.0\nItem { width: 320; height: 180\n"
               "  MpvVideoItem { objectName: \"video\"; anchors.fill: parent } }\n");
    file.close();
    view.setSource(QUrl::fromLocalFile(qml));
    player.setQtQuickWindow(&view);

    QObject::connect(
      &view, &QQuickWindow::afterRendering, &view,
      [this]() {
        const int expected = wanted.load();
        if (expected < 0)
          return;
        view.beginExternalCommands();
        QOpenGLContext* context = QOpenGLContext::currentContext();
        unsigned char rgba[4] = {};
        context->functions()->glReadPixels(view.width() / 2, view.height() / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        view.endExternalCommands();
        if (matches(rgba, expected))
        {
          elapsedNs = timer.nsecsElapsed();
          wanted = -1;
          QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        }
      },
      Qt::DirectConnection);

    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    view.show();
    while (!player.mpvController())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    player.mpvController()->setProperty("ao", "null");
  }

  // From an idle player: the previous file is stopped and torn down before the clock starts.
  double loadFromIdle(int index, const QString& url = QString(), const QVariantMap& metadata = {})
  {
    player.stop();
    QElapsedTimer settle;
    settle.start();
    while (!player.mpvController()->getProperty("idle-active").toBool() && settle.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    wait(100);
    return timedLoad(index, url, metadata);
  }

  // Replacing a file that has played for a while; the load itself stops it.
  double loadReplacing(int index)
  {
    if (timedLoad(index ^ 1) < 0)
      return -1;
    wait(700);
    return timedLoad(index);
  }

  double timedLoad(int index, const QString& url = QString(), const QVariantMap& metadata = {})
  {
    wanted = index;
    timer.start();
    player.load(url.isEmpty() ? mediaUrl(index) : url, {{"autoplay", true}}, metadata, 1, -1);
    wait(10000);
    return wanted.load() < 0 ? elapsedNs / 1e6 : -1;
  }

  // Runs the event loop for at most ms; the frame check ends it early. One timer, so that no earlier
  // wait's deadline ends a later one.
  void wait(int ms)
  {
    deadline.start(ms);
    loop.exec();
    deadline.stop();
  }

  Player player;
  QQuickView view;
  QEventLoop loop;
  QElapsedTimer timer;
  std::atomic<int> wanted{-1};
  QTimer deadline;
  qint64 elapsedNs = 0;
};

// The minimal program: one core, one render context, render on every update, read the pixel back.
struct Baseline
{
  // playerRequests: the same minimal program, making the requests the player makes of libmpv for a load
  // (a window kept between files, the two load hooks, the video configuration written once, "stop", then
  // "loadfile" with the player's file options, the tracks chosen at the preloaded hook), to tell what the
  // requests cost from what the rest of the player costs.
  explicit Baseline(bool playerRequests = false) : requests(playerRequests)
  {
    surface.create();
    context.create();
    context.makeCurrent(&surface);
    fbo = new QOpenGLFramebufferObject(320, 180);

    handle = mpv_create();
    mpv_set_option_string(handle, "vo", "libmpv");
    mpv_set_option_string(handle, "video-timing-offset", "0");
    mpv_set_option_string(handle, "ao", "null");
    // The program's default decoding ("copy"): copy-back hardware decoders are probed at every file.
    mpv_set_option_string(handle, "hwdec", "auto-copy");
    if (requests)
      mpv_set_option_string(handle, "force-window", "yes");
    mpv_initialize(handle);
    if (requests)
    {
      // The player writes its video configuration at set-up, and again only where a value changed.
      for (const auto& [name, value] : kVideoConfiguration)
        mpv_set_property_string(handle, name, value);
      // As the player does: libmpv 0.38 put an index before the options of "loadfile".
      mpv_node list{};
      if (mpv_get_property(handle, "command-list", MPV_FORMAT_NODE, &list) >= 0)
      {
        takesIndex = Player::loadfileTakesIndex(MpvController::nodeToVariant(&list).toList());
        mpv_free_node_contents(&list);
      }
      mpv_hook_add(handle, 1, "on_load", 0);
      mpv_hook_add(handle, 2, "on_preloaded", 0);
      mpv_set_wakeup_callback(
        handle, [](void* self) { static_cast<Baseline*>(self)->wake(&Baseline::events); }, this);
    }

    mpv_opengl_init_params gl{[](void*, const char* name) -> void* {
                                return reinterpret_cast<void*>(QOpenGLContext::currentContext()->getProcAddress(name));
                              },
                              nullptr};
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_create(&render, handle, params);
    mpv_render_context_set_update_callback(
      render, [](void* self) { static_cast<Baseline*>(self)->wake(&Baseline::updated); }, this);
  }

  // From libmpv's threads: wakes the loop for new events or a new frame.
  void wake(bool Baseline::*flag)
  {
    std::lock_guard<std::mutex> lock(mutex);
    this->*flag = true;
    cv.notify_one();
  }

  ~Baseline()
  {
    context.makeCurrent(&surface);
    mpv_render_context_free(render);
    mpv_terminate_destroy(handle);
    delete fbo;
  }

  double loadFromIdle(int index)
  {
    const char* stop[] = {"stop", nullptr};
    mpv_command(handle, stop);
    int idle = 0;
    for (int i = 0; i < 500 && !idle; ++i)
    {
      drawPending(std::chrono::milliseconds(10));
      mpv_get_property(handle, "idle-active", MPV_FORMAT_FLAG, &idle);
    }
    keepDrawing(100);
    return timedLoad(index);
  }

  double loadReplacing(int index)
  {
    if (timedLoad(index ^ 1) < 0)
      return -1;
    keepDrawing(700);
    return timedLoad(index);
  }

  // Renders what libmpv asks for, as a player does while a file plays.
  void keepDrawing(int ms)
  {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
      drawPending(std::chrono::milliseconds(10));
  }

  double timedLoad(int index)
  {
    const QByteArray path = mediaUrl(index).toUtf8();
    const char* load[] = {"loadfile", path.constData(), nullptr};
    const char* stop[] = {"stop", nullptr};
    const char* options = "aid=no,sid=no,pause=no,ad=,vd=";
    const char* loadLikePlayer[] = {
      "loadfile", path.constData(), "append-play", takesIndex ? "-1" : options, takesIndex ? options : nullptr,
      nullptr};
    QElapsedTimer timer;
    timer.start();
    if (requests)
    {
      mpv_command(handle, stop);
      mpv_command(handle, loadLikePlayer);
    }
    else
    {
      mpv_command(handle, load);
    }
    while (timer.elapsed() < 10000)
    {
      if (drawPending(std::chrono::milliseconds(100)))
      {
        unsigned char rgba[4] = {};
        context.functions()->glReadPixels(160, 90, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        if (matches(rgba, index))
          return timer.nsecsElapsed() / 1e6;
      }
    }
    return -1;
  }

  // Waits for an update and renders a new frame when there is one; answers whether it rendered.
  bool drawPending(std::chrono::milliseconds timeout)
  {
    {
      std::unique_lock<std::mutex> lock(mutex);
      cv.wait_for(lock, timeout, [this]() { return updated || events; });
      if (events)
      {
        events = false;
        lock.unlock();
        handleEvents();
        lock.lock();
      }
      if (!updated)
        return false;
      updated = false;
    }
    if (!(mpv_render_context_update(render) & MPV_RENDER_UPDATE_FRAME))
      return false;
    mpv_opengl_fbo target{int(fbo->handle()), 320, 180, 0};
    int flip = 0;
    mpv_render_param params[] = {
      {MPV_RENDER_PARAM_OPENGL_FBO, &target}, {MPV_RENDER_PARAM_FLIP_Y, &flip}, {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(render, params);
    fbo->bind();
    return true;
  }

  // The player's answers to its hooks: go on at once at on_load, choose the tracks at on_preloaded.
  void handleEvents()
  {
    for (;;)
    {
      mpv_event* event = mpv_wait_event(handle, 0);
      if (event->event_id == MPV_EVENT_NONE)
        return;
      if (event->event_id != MPV_EVENT_HOOK)
        continue;
      auto* hook = static_cast<mpv_event_hook*>(event->data);
      if (qstrcmp(hook->name, "on_preloaded") == 0)
      {
        mpv_set_property_string(handle, "sid", "no");
        int64_t audio = 1;
        mpv_set_property(handle, "aid", MPV_FORMAT_INT64, &audio);
      }
      mpv_hook_continue(handle, hook->id);
    }
  }

  static constexpr std::pair<const char*, const char*> kVideoConfiguration[] = {{"video-sync", "audio"},
                                                                                {"hwdec", "auto-copy"},
                                                                                {"hwdec-image-format", "no"},
                                                                                {"deinterlace", "no"},
                                                                                {"override-display-fps", "0"},
                                                                                {"audio-delay", "0"},
                                                                                {"demuxer-max-bytes", "78643200"},
                                                                                {"video-unscaled", "no"},
                                                                                {"video-aspect-override", "-1"},
                                                                                {"keepaspect", "yes"},
                                                                                {"panscan", "0"}};
  const bool requests;
  bool takesIndex = false;
  bool events = false;
  QOffscreenSurface surface;
  QOpenGLContext context;
  QOpenGLFramebufferObject* fbo = nullptr;
  mpv_handle* handle = nullptr;
  mpv_render_context* render = nullptr;
  std::mutex mutex;
  std::condition_variable cv;
  bool updated = false;
};

// Both go before the application object does.
std::unique_ptr<Ours> g_ours;
std::unique_ptr<Baseline> g_baseline;
std::unique_ptr<Baseline> g_requests;

struct Case
{
  const char* name;
  std::vector<double> ours;
  std::vector<double> baseline;
  std::vector<double> requests;
};

double median(std::vector<double> v)
{
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Rounds alternate between the two sides, so that the machine's load moves both alike.
void BM_LoadToFirstFrame(benchmark::State& state)
{
  if (!g_ours)
    g_ours = std::make_unique<Ours>();
  if (!g_baseline)
    g_baseline = std::make_unique<Baseline>();
  if (!g_requests)
    g_requests = std::make_unique<Baseline>(true);

  static Case cases[] = {{"from idle", {}, {}, {}}, {"replacing a playing file", {}, {}, {}}};
  int index = 0;
  for (auto _ : state)
  {
    for (int c = 0; c < 2; ++c)
    {
      const double ours = c == 0 ? g_ours->loadFromIdle(index) : g_ours->loadReplacing(index);
      const double base = c == 0 ? g_baseline->loadFromIdle(index) : g_baseline->loadReplacing(index);
      const double requests = c == 0 ? g_requests->loadFromIdle(index) : g_requests->loadReplacing(index);
      if (ours < 0 || base < 0 || requests < 0)
      {
        state.SkipWithError("no frame within 10 s");
        return;
      }
      cases[c].ours.push_back(ours);
      cases[c].baseline.push_back(base);
      cases[c].requests.push_back(requests);
    }
    index ^= 1;
  }

  for (Case& c : cases)
  {
    const double o = median(c.ours);
    const double b = median(c.baseline);
    const auto slow = std::count_if(c.ours.begin(), c.ours.end(), [](double ms) { return ms > 100; });
    std::printf("%s: median load to first frame: player %.1f ms, minimal libmpv %.1f ms, ratio %.2f; "
                "player loads over 100 ms: %ld of %zu (slowest %.1f ms)\n",
                c.name, o, b, b > 0 ? o / b : 0.0, long(slow), c.ours.size(),
                *std::max_element(c.ours.begin(), c.ours.end()));
    const double r = median(c.requests);
    std::printf("%s: minimal libmpv making the player's requests %.1f ms, ratio to minimal libmpv %.2f; "
                "player against it %.2f\n",
                c.name, r, b > 0 ? r / b : 0.0, r > 0 ? o / r : 0.0);
  }
}

// Over HTTP, alternating between the same files without artwork and with an item record whose artwork
// the server holds back; a player of its own, apart from the local files'.
std::unique_ptr<Ours> g_oursHttp;

void BM_PlayerLoadOverHttpWithAndWithoutHeldArtwork(benchmark::State& state)
{
  if (!g_oursHttp)
    g_oursHttp = std::make_unique<Ours>();
  std::vector<double> plain;
  std::vector<double> held;
  int load = 0;
  int index = 0;
  for (auto _ : state)
  {
    // In pairs, so that both sides play both files.
    const bool withArtwork = (load++ / 2) % 2 == 1;
    // A new item each time, so each load starts a download of its own that the server holds back.
    const QVariantMap record{
      {"Type", "Movie"}, {"Id", QStringLiteral("held-%1").arg(load)}, {"ImageTags", QVariantMap{{"Primary", "tag"}}}};
    const double ms = g_oursHttp->loadFromIdle(index, httpUrl(index),
                                               withArtwork ? QVariantMap{{"metadata", record}} : QVariantMap{});
    index ^= 1;
    if (ms < 0)
    {
      state.SkipWithError("no frame within 10 s");
      return;
    }
    (withArtwork ? held : plain).push_back(ms);
  }
  const double p = median(plain);
  const double h = median(held);
  std::printf("over HTTP: median load to first frame without artwork %.1f ms, artwork held back %d ms %.1f ms, "
              "ratio %.2f\n",
              p, kArtworkDelayMs, h, p > 0 ? h / p : 0.0);
}
}

int main(int argc, char** argv)
{
  // A smoke run: one round of each case, and two loads with artwork held back and two without.
  const bool smoke = takeSmokeOption(argc, argv);
  benchmark::RegisterBenchmark("BM_LoadToFirstFrame", BM_LoadToFirstFrame)
    ->Iterations(smoke ? 1 : 50)
    ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_PlayerLoadOverHttpWithAndWithoutHeldArtwork",
                               BM_PlayerLoadOverHttpWithAndWithoutHeldArtwork)
    ->Iterations(smoke ? 4 : 40)
    ->Unit(benchmark::kMillisecond);

  QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
  QGuiApplication app(argc, argv);
  app.setApplicationName("Zephyrion");
  std::setlocale(LC_NUMERIC, "C");
  qputenv("QT_LOGGING_RULES", "*.debug=false");
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type >= QtCriticalMsg)
      std::fprintf(stderr, "%s\n", qPrintable(msg));
  });

  QTemporaryDir dir;
  g_dir = &dir;
  // The player keeps its artwork cache in the active profile: one of the bench's own.
  AppPaths::setDataDirOverride(dir.filePath("data"));
  AppPaths::setCacheDirOverride(dir.filePath("cache"));
  ProfileManager::instance()->setActiveProfile(ProfileManager::createProfile("bench"));
  // The player reads its options from the settings, as in the program.
  if (!SettingsComponent::instance()->initialize())
  {
    std::fprintf(stderr, "the settings could not be set up\n");
    return 1;
  }
  HttpTestServer http(serveBench);
  g_http = &http;
  MediaHttpServer media(dir.path());
  g_media = &media;
  if (!makeMedia())
  {
    std::fprintf(stderr, "ffmpeg could not make the media\n");
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_ours.reset();
  g_oursHttp.reset();
  g_baseline.reset();
  g_requests.reset();
  return 0;
}
