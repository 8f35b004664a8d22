// Time from a load request to the first frame of the file on screen: the player component with its
// video item in a Qt Quick window, side by side with a minimal libmpv render loop of our own on the
// same files. Both detect the frame the same way, by reading back a pixel of what was rendered.
// Over HTTP the player also runs with an item record whose artwork the server holds back 5 s, against
// the same files without artwork.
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

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include "base/AppPaths.h"
#include "base/ProfileManager.h"
#include "player/MpvVideoItem.h"
#include "player/PlayerComponent.h"
#include "support/HttpTestServer.h"

namespace
{
QTemporaryDir* g_dir = nullptr;
const char* g_files[] = {"red.mkv", "green.mkv"};
std::vector<double> g_oursMs;
std::vector<double> g_baselineMs;
std::vector<double> g_httpMs;
std::vector<double> g_heldArtworkMs;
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

bool makeMedia()
{
  for (const char* name : g_files)
  {
    const QString color = QString::fromLatin1(name).startsWith(QLatin1String("red")) ? "red" : "green";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            QString("color=c=%1:s=160x90:r=25:d=3").arg(color), "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=3", "-c:v", "libx264", "-preset", "ultrafast",
                            "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", g_dir->filePath(name)});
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

    QObject::connect(&view, &QQuickWindow::afterRendering, &view, [this]() {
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
    }, Qt::DirectConnection);

    view.show();
    while (!player.mpvController())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  double loadOnce(int index, const QString& url = QString(), const QVariantMap& metadata = {})
  {
    player.stop();
    QElapsedTimer settle;
    settle.start();
    while (!player.mpvController()->getProperty("idle-active").toBool() && settle.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    wanted = index;
    timer.start();
    player.load(url.isEmpty() ? QUrl::fromLocalFile(g_dir->filePath(g_files[index])).toString() : url,
                {{"autoplay", true}}, metadata, 1, -1);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return wanted.load() < 0 ? elapsedNs / 1e6 : -1;
  }

  Player player;
  QQuickView view;
  QEventLoop loop;
  QElapsedTimer timer;
  std::atomic<int> wanted {-1};
  qint64 elapsedNs = 0;
};

// The minimal program: one core, one render context, render on every update, read the pixel back.
struct Baseline
{
  Baseline()
  {
    surface.create();
    context.create();
    context.makeCurrent(&surface);
    fbo = new QOpenGLFramebufferObject(320, 180);

    handle = mpv_create();
    mpv_set_option_string(handle, "vo", "libmpv");
    mpv_set_option_string(handle, "video-timing-offset", "0");
    mpv_initialize(handle);

    mpv_opengl_init_params gl {[](void*, const char* name) -> void* {
                                 return reinterpret_cast<void*>(QOpenGLContext::currentContext()->getProcAddress(name));
                               },
                               nullptr};
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_create(&render, handle, params);
    mpv_render_context_set_update_callback(render, [](void* self) {
      auto* b = static_cast<Baseline*>(self);
      std::lock_guard<std::mutex> lock(b->mutex);
      b->updated = true;
      b->cv.notify_one();
    }, this);
  }

  ~Baseline()
  {
    context.makeCurrent(&surface);
    mpv_render_context_free(render);
    mpv_terminate_destroy(handle);
    delete fbo;
  }

  double loadOnce(int index)
  {
    const char* stop[] = {"stop", nullptr};
    mpv_command(handle, stop);
    int idle = 0;
    for (int i = 0; i < 500 && !idle; ++i)
    {
      drawPending(std::chrono::milliseconds(10));
      mpv_get_property(handle, "idle-active", MPV_FORMAT_FLAG, &idle);
    }

    const QByteArray path = g_dir->filePath(g_files[index]).toUtf8();
    const char* load[] = {"loadfile", path.constData(), nullptr};
    QElapsedTimer timer;
    timer.start();
    mpv_command(handle, load);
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
      cv.wait_for(lock, timeout, [this]() { return updated; });
      if (!updated)
        return false;
      updated = false;
    }
    if (!(mpv_render_context_update(render) & MPV_RENDER_UPDATE_FRAME))
      return false;
    mpv_opengl_fbo target {int(fbo->handle()), 320, 180, 0};
    int flip = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target}, {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(render, params);
    fbo->bind();
    return true;
  }

  QOffscreenSurface surface;
  QOpenGLContext context;
  QOpenGLFramebufferObject* fbo = nullptr;
  mpv_handle* handle = nullptr;
  mpv_render_context* render = nullptr;
  std::mutex mutex;
  std::condition_variable cv;
  bool updated = false;
};

void run(benchmark::State& state, std::vector<double>& results, const std::function<double(int)>& loadOnce)
{
  int index = 0;
  for (auto _ : state)
  {
    const double ms = loadOnce(index);
    index ^= 1;
    if (ms < 0)
    {
      state.SkipWithError("no frame within 10 s");
      break;
    }
    results.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
}

// Both go before the application object does.
std::unique_ptr<Ours> g_ours;
std::unique_ptr<Baseline> g_baseline;

void BM_PlayerLoadToFirstFrame(benchmark::State& state)
{
  if (!g_ours)
    g_ours = std::make_unique<Ours>();
  run(state, g_oursMs, [](int i) { return g_ours->loadOnce(i); });
}

QString httpUrl(int index)
{
  return g_http->baseUrl().toString() + QStringLiteral("/media/") + QLatin1String(g_files[index]);
}

// One run alternating between the same files without artwork and with an item record whose artwork the
// server holds back, so both sides see the same machine; a player of its own, apart from the local files'.
std::unique_ptr<Ours> g_oursHttp;

void BM_PlayerLoadOverHttpWithAndWithoutHeldArtwork(benchmark::State& state)
{
  if (!g_oursHttp)
    g_oursHttp = std::make_unique<Ours>();
  static int load = 0;
  int index = 0;
  for (auto _ : state)
  {
    // In pairs, so that both sides play both files.
    const bool withArtwork = (load++ / 2) % 2 == 1;
    // A new item each time, so each load starts a download of its own that the server holds back.
    const QVariantMap record{{"Type", "Movie"}, {"Id", QStringLiteral("held-%1").arg(load)},
                             {"ImageTags", QVariantMap{{"Primary", "tag"}}}};
    const double ms = g_oursHttp->loadOnce(index, httpUrl(index), withArtwork ? QVariantMap{{"metadata", record}}
                                                                               : QVariantMap{});
    index ^= 1;
    if (ms < 0)
    {
      const QByteArray why = QStringLiteral("no frame within 10 s at load %1, %2 artwork")
                               .arg(load).arg(withArtwork ? "with" : "without").toUtf8();
      state.SkipWithError(why.constData());
      break;
    }
    (withArtwork ? g_heldArtworkMs : g_httpMs).push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
}

void BM_MinimalLibmpvLoadToFirstFrame(benchmark::State& state)
{
  if (!g_baseline)
    g_baseline = std::make_unique<Baseline>();
  run(state, g_baselineMs, [](int i) { return g_baseline->loadOnce(i); });
}

double median(std::vector<double> v)
{
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}

BENCHMARK(BM_PlayerLoadToFirstFrame)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayerLoadOverHttpWithAndWithoutHeldArtwork)->UseManualTime()->Iterations(80)
  ->Unit(benchmark::kMillisecond);
// Last: its own GL context stays current on this thread.
BENCHMARK(BM_MinimalLibmpvLoadToFirstFrame)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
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
  HttpTestServer http(serveBench);
  g_http = &http;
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

  const double ours = median(g_oursMs);
  const double base = median(g_baselineMs);
  if (ours > 0 && base > 0)
    std::printf("median load to first frame: player %.1f ms, minimal libmpv %.1f ms, ratio %.2f\n", ours, base, ours / base);
  const double plain = median(g_httpMs);
  const double held = median(g_heldArtworkMs);
  const auto spread = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? QString() : QStringLiteral("quartiles %1 / %2 ms").arg(v[v.size() / 4], 0, 'f', 1)
                                                                       .arg(v[v.size() * 3 / 4], 0, 'f', 1);
  };
  std::printf("over HTTP without artwork: %s; with artwork held back: %s\n", qPrintable(spread(g_httpMs)),
              qPrintable(spread(g_heldArtworkMs)));
  if (plain > 0 && held > 0)
    std::printf("median load to first frame over HTTP: without artwork %.1f ms, artwork held back %d ms %.1f ms, "
                "ratio %.2f\n", plain, kArtworkDelayMs, held, held / plain);
  return 0;
}
