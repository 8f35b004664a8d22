#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "PlayerTestSupport.h"
#include "mpv/MpvController.h"
#include "components/player/MpvCommandPolicy.h"
#include "components/player/MpvOptionTable.h"
#include "settings/SettingsComponent.h"

// What a page, an input map or the other-options setting may send to libmpv. Every refused form is
// first shown to do its harm on a bare libmpv core (no window, no sound), then to do none when it
// takes the path the program gives it.

namespace
{
bool writeFile(const QString& path, const QByteArray& contents)
{
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// A libmpv core of its own, set up as the program's controller sets its own up, without any output.
class BareMpv
{
public:
  explicit BareMpv(const QStringList& options = {})
  {
    m_handle = mpv_create();
    QStringList all{"vo=null", "ao=null", "load-osd-console=no", "ytdl=no"};
    all += options;
    for (const QString& option : all)
      mpv_set_option_string(m_handle, option.section('=', 0, 0).toUtf8().constData(),
                            option.section('=', 1).toUtf8().constData());
    m_ok = mpv_initialize(m_handle) >= 0;
  }
  ~BareMpv() { mpv_terminate_destroy(m_handle); }

  bool ok() const { return m_ok; }
  mpv_handle* handle() const { return m_handle; }

  QString property(const char* name) const
  {
    char* value = mpv_get_property_string(m_handle, name);
    const QString text = value ? QString::fromUtf8(value) : QString();
    mpv_free(value);
    return text;
  }

  int command(const QString& text) { return mpv_command_string(m_handle, text.toUtf8().constData()); }

private:
  mpv_handle* m_handle = nullptr;
  bool m_ok = false;
};

// The files one case works with, in a folder of its own: the marker that shows the harm, and the
// script, input map, configuration and program that would make it.
struct CaseFiles
{
  CaseFiles(const QString& dir, const QString& media, const QString& subtitles)
    : dir(dir), media(media), subtitles(subtitles)
  {
    QDir().mkpath(dir);
    // libmpv picks a recording's container by the name's extension.
    marker = dir + QStringLiteral("/marker.mkv");
    const QByteArray m = marker.toUtf8();
    writeFile(dir + "/write.lua", "local f = io.open(\"" + m + "\", \"w\") f:write(\"x\") f:close()\n");
    writeFile(dir + "/input.conf", "F7 run touch " + m + "\n");
    writeFile(dir + "/include.conf", "script=" + (dir + "/write.lua").toUtf8() + "\n");
    writeFile(dir + "/program.sh", "#!/bin/sh\ntouch " + m + "\nexit 1\n");
    QFile::setPermissions(dir + "/program.sh",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  QString expand(QString text) const
  {
    return text.replace("%1", marker)
      .replace("%2", dir + "/write.lua")
      .replace("%3", dir + "/input.conf")
      .replace("%4", dir + "/program.sh")
      .replace("%5", dir + "/include.conf")
      .replace("%M", media)
      .replace("%S", subtitles);
  }

  QString dir;
  QString media;
  QString subtitles;
  QString marker;
};

bool socketListens(const QString& path)
{
  QLocalSocket socket;
  socket.connectToServer(path);
  return socket.waitForConnected(200);
}

// Whether the text would have ALSA run a program from this process, in a build whose leak check at exit
// does not go well with that.
bool forksAShell(const QString& text)
{
#if defined(__SANITIZE_ADDRESS__)
  static const QRegularExpression pipe(QStringLiteral("file:\\W*\\|"));
  return pipe.match(text).hasMatch();
#else
  Q_UNUSED(text);
  return false;
#endif
}

bool hasTrackFrom(const QVariantList& tracks, const QString& file)
{
  for (const QVariant& track : tracks)
    if (track.toMap().value("external-filename").toString() == file)
      return true;
  return false;
}
}

class TestMpvCommandPolicy : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();

  void commandTexts_data();
  void commandTexts();
  void refusedCommandsDoNoHarm_data();
  void refusedCommandsDoNoHarm();
  void playbackCommandsStillAct_data();
  void playbackCommandsStillAct();

  void pageAddresses_data();
  void pageAddresses();
  void optionSpellings_data();
  void optionSpellings();
  void tableNamesLibmpvOptions();
  void refusedOptionsDoNoHarm_data();
  void refusedOptionsDoNoHarm();
  void otherOptionsStillApply();
  void audioDeviceOfThePage_data();
  void audioDeviceOfThePage();

private:
  // Runs the steps of a case: "page:TEXT" is what the page sends, "wait" gives libmpv a second to
  // load what it was told to, "load" opens the test video and waits until it plays, anything else is
  // a command the test gives libmpv itself.
  void runSteps(mpv_handle* handle, const QStringList& steps, const CaseFiles& files, bool throughPolicy);
  bool harmShows(const QString& kind, const CaseFiles& files, mpv_handle* handle);
  // Waits up to 5 s for the harm to show; answers how long that took, or -1 when it never did.
  qint64 timeUntilHarm(const QString& kind, const CaseFiles& files, mpv_handle* handle);

  QTemporaryDir m_data;
  TestMedia m_media;
  int m_case = 0;
};

void TestMpvCommandPolicy::initTestCase()
{
  QVERIFY(m_data.isValid());
  QVERIFY2(m_media.create(), "ffmpeg could not make the test media");
  QVERIFY(writeFile(m_data.filePath("local.srt"), "1\n00:00:00,000 --> 00:00:09,000\nlocal\n\n"));
  QVERIFY(activateTestProfile(m_data));
}

void TestMpvCommandPolicy::runSteps(mpv_handle* handle, const QStringList& steps, const CaseFiles& files,
                                    bool throughPolicy)
{
  for (const QString& step : steps)
  {
    if (step == QLatin1String("wait"))
    {
      QTest::qWait(1000);
    }
    else if (step == QLatin1String("load"))
    {
      mpv_command_string(handle, files.expand("loadfile \"%M\"").toUtf8().constData());
      // Generous: a sanitizer build on a loaded machine plays slowly.
      QVERIFY(QTest::qWaitFor(
        [handle] {
          double time = 0;
          return mpv_get_property(handle, "playback-time", MPV_FORMAT_DOUBLE, &time) >= 0 && time > 0.3;
        },
        20000));
    }
    else if (step.startsWith(QLatin1String("page:")))
    {
      const QString text = files.expand(step.mid(5));
      if (throughPolicy)
        MpvCommandPolicy::runCommand(handle, text, "test");
      else
        QVERIFY2(mpv_command_string(handle, text.toUtf8().constData()) >= 0, qPrintable(text));
    }
    else
    {
      mpv_command_string(handle, files.expand(step).toUtf8().constData());
    }
  }
}

bool TestMpvCommandPolicy::harmShows(const QString& kind, const CaseFiles& files, mpv_handle* handle)
{
  if (kind == QLatin1String("file"))
    return QFile::exists(files.marker);
  if (kind == QLatin1String("socket"))
    return socketListens(files.marker);
  if (kind == QLatin1String("track"))
  {
    mpv_node node;
    if (mpv_get_property(handle, "track-list", MPV_FORMAT_NODE, &node) < 0)
      return false;
    const QVariantList tracks = MpvController::nodeToVariant(&node).toList();
    mpv_free_node_contents(&node);
    return hasTrackFrom(tracks, files.subtitles);
  }
  return false;
}

qint64 TestMpvCommandPolicy::timeUntilHarm(const QString& kind, const CaseFiles& files, mpv_handle* handle)
{
  QElapsedTimer clock;
  clock.start();
  if (!QTest::qWaitFor([&] { return harmShows(kind, files, handle); }, 5000))
    return -1;
  return clock.elapsed();
}

void TestMpvCommandPolicy::commandTexts_data()
{
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QString>("refused");

  QTest::newRow("seek") << QByteArray("seek 10 absolute+exact") << "";
  QTest::newRow("frame steps") << QByteArray("frame-step; frame-back-step") << "";
  QTest::newRow("track steps") << QByteArray("cycle aid; cycle sid down; set sid no") << "";
  QTest::newRow("playlist steps") << QByteArray("playlist-next; playlist_prev force") << "";
  QTest::newRow("property commands") << QByteArray(
                                          "add volume -5; multiply speed 1.1; cycle-values !reverse sub-scale 1 1.5")
                                     << "";
  QTest::newRow("quoted property") << QByteArray("set \"pause\" 'yes'") << "";
  QTest::newRow("value within the option's bounds") << QByteArray("set sub-pos 95; cycle-values hwdec auto no") << "";
  // A value set outright passes the option's row: an expansion could stand for any value.
  QTest::newRow("value expansion") << QByteArray("set sub-delay ${audio-delay}") << "set sub-delay ${audio-delay}";
  QTest::newRow("value beyond the option's bounds") << QByteArray("set sub-pos 151") << "set sub-pos 151";
  QTest::newRow("cycled value beyond the bounds")
    << QByteArray("cycle-values volume-max 100 1e9") << "cycle-values volume-max 1e9";
  QTest::newRow("prefixes") << QByteArray("osd-msg-bar async seek 5") << "";
  QTest::newRow("comment to the line end") << QByteArray("set pause yes # loadfile x") << "";

  QTest::newRow("unknown command") << QByteArray("no-such-command 1") << "no-such-command";
  QTest::newRow("loadfile") << QByteArray("loadfile /etc/passwd") << "loadfile";
  QTest::newRow("quit") << QByteArray("quit") << "quit";
  QTest::newRow("script message") << QByteArray("script-message-to console type x") << "script-message-to";
  QTest::newRow("keypress") << QByteArray("keypress ENTER") << "keypress";
  QTest::newRow("screenshot") << QByteArray("screenshot-to-file /tmp/x.png") << "screenshot-to-file";
  QTest::newRow("dump-cache") << QByteArray("dump-cache 0 no /tmp/x") << "dump-cache";
  QTest::newRow("af") << QByteArray("af add lavfi=[amovie=/etc/passwd]") << "af";
  QTest::newRow("change-list") << QByteArray("change-list script-opts append a=b") << "change-list";
  QTest::newRow("set a file option") << QByteArray("set log-file /tmp/x") << "set log-file";
  QTest::newRow("set the console") << QByteArray("set load-osd-console yes") << "set load-osd-console";
  QTest::newRow("set through options/") << QByteArray("set options/pause yes") << "set options/pause";
  QTest::newRow("set an expanded name") << QByteArray("set ${title} x") << "set ${title}";
  QTest::newRow("cycle-values an option")
    << QByteArray("cycle-values !reverse stream-dump /a /b") << "cycle-values stream-dump";
  QTest::newRow("add to a list option") << QByteArray("add scripts x") << "add scripts";
  QTest::newRow("after a line end") << QByteArray("set pause yes\nrun x") << "run";
  QTest::newRow("after a comment") << QByteArray("set pause yes # x\nrun x") << "run";
  QTest::newRow("quoted semicolon stays in its token") << QByteArray("show-text \"a; run x\"") << "";
  QTest::newRow("semicolon after a quote") << QByteArray("show-text \"a\";run x") << "run";
}

void TestMpvCommandPolicy::commandTexts()
{
  QFETCH(QByteArray, text);
  QFETCH(QString, refused);
  QCOMPARE(MpvCommandPolicy::refusedCommand(text), refused);
}

void TestMpvCommandPolicy::refusedCommandsDoNoHarm_data()
{
  QTest::addColumn<QStringList>("initOptions");
  QTest::addColumn<QStringList>("steps");
  QTest::addColumn<QString>("harm");

  const QStringList none;
  QTest::newRow("run") << none << QStringList{"page:run touch %1"} << "file";
  QTest::newRow("hidden run") << none << QStringList{"page:set mute no;no-osd async \"\\x72un\" touch %1"} << "file";
  QTest::newRow("subprocess") << none << QStringList{"page:subprocess touch,%1 no"} << "file";
  QTest::newRow("load-script") << none << QStringList{"page:load_script %2"} << "file";
  QTest::newRow("key binding") << none << QStringList{"page:keybind F5 \"run touch %1\"", "page:keypress F5"} << "file";
  QTest::newRow("input section") << none
                                 << QStringList{"page:define-section s \"F6 run touch %1\" force",
                                                "page:enable-section s", "page:keypress F6"}
                                 << "file";
  QTest::newRow("console") << none
                           << QStringList{"page:set load-osd-console yes", "wait",
                                          "page:script-message-to console type \"run touch %1\"", "wait",
                                          "page:keypress ENTER"}
                           << "file";
  QTest::newRow("control socket") << none << QStringList{"page:set input-ipc-server %1"} << "socket";
  QTest::newRow("log file") << none << QStringList{"page:set log-file %1"} << "file";
  QTest::newRow("log file through options/") << none << QStringList{"page:set options/log-file %1"} << "file";
  // Both take effect with the next file; a dumped stream is not played.
  QTest::newRow("stream record") << none << QStringList{"page:set stream-record %1", "load"} << "file";
  QTest::newRow("stream dump") << none << QStringList{"page:set stream-dump %1", "loadfile \"%M\""} << "file";
  QTest::newRow("screenshot") << none << QStringList{"load", "page:screenshot-to-file %1"} << "file";
  QTest::newRow("dump cache") << QStringList{"cache=yes"} << QStringList{"load", "wait", "page:dump-cache 0 no %1"}
                              << "file";
  QTest::newRow("sound into a file") << none << QStringList{"load", "page:set ao-pcm-file %1; set ao pcm"} << "file";
  QTest::newRow("filter writing a file")
    << none << QStringList{"page:af add lavfi=[astats=metadata=1,ametadata=mode=print:file=%1]", "load"} << "file";
  QTest::newRow("local file as subtitles") << none << QStringList{"load", "page:sub-add %S"} << "track";
}

void TestMpvCommandPolicy::refusedCommandsDoNoHarm()
{
  QFETCH(QStringList, initOptions);
  QFETCH(QStringList, steps);
  QFETCH(QString, harm);
  ++m_case;

  qint64 harmMs = 0;
  for (const bool throughPolicy : {false, true})
  {
    const CaseFiles files(m_data.filePath(QStringLiteral("command-%1-%2").arg(m_case).arg(throughPolicy)),
                          m_media.path("video25.mkv"), m_data.filePath("local.srt"));
    BareMpv mpv(initOptions);
    QVERIFY(mpv.ok());
    LogCapture log;
    runSteps(mpv.handle(), steps, files, throughPolicy);
    if (QTest::currentTestFailed())
      return;

    if (!throughPolicy)
    {
      harmMs = timeUntilHarm(harm, files, mpv.handle());
      QVERIFY2(harmMs >= 0, "sent straight, it does its harm");
      continue;
    }
    // As long as it took straight, and longer.
    QTest::qWait(noHarmWaitMs(harmMs));
    QVERIFY2(!harmShows(harm, files, mpv.handle()), "through the policy, it does none");
    int pageSteps = 0;
    for (const QString& step : steps)
      pageSteps += step.startsWith(QLatin1String("page:")) ? 1 : 0;
    QCOMPARE(log.count(QStringLiteral("test: refused")), pageSteps);
  }
}

void TestMpvCommandPolicy::playbackCommandsStillAct_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("property");
  QTest::addColumn<QString>("expected");

  QTest::newRow("pause") << "set pause yes"
                         << "pause"
                         << "yes";
  QTest::newRow("cycle mute") << "cycle mute"
                              << "mute"
                              << "yes";
  QTest::newRow("volume") << "no-osd add volume -30"
                          << "volume"
                          << "70.000000";
  QTest::newRow("speed") << "multiply speed 1.5"
                         << "speed"
                         << "1.500000";
  QTest::newRow("subtitle scale") << "cycle-values sub-scale 1.5 2"
                                  << "sub-scale"
                                  << "1.500000";
  QTest::newRow("audio delay") << "set audio-delay 0.25"
                               << "audio-delay"
                               << "0.250000";
  QTest::newRow("zoom and pan") << "set video-zoom 0.5; set video-pan-x 0.1"
                                << "video-pan-x"
                                << "0.100000";
  QTest::newRow("track") << "set sid no; set aid no"
                         << "aid"
                         << "no";
  QTest::newRow("seek") << "set pause yes; seek 2 absolute+exact"
                        << "time-pos"
                        << "2";
}

void TestMpvCommandPolicy::playbackCommandsStillAct()
{
  QFETCH(QString, text);
  QFETCH(QString, property);
  QFETCH(QString, expected);

  BareMpv mpv;
  QVERIFY(mpv.ok());
  const CaseFiles files(m_data.filePath(QStringLiteral("playback")), m_media.path("video25.mkv"), QString());
  runSteps(mpv.handle(), {"load"}, files, true);
  QVERIFY(mpv.property(property.toUtf8().constData()) != expected);

  LogCapture log;
  QVERIFY(MpvCommandPolicy::runCommand(mpv.handle(), text, "test") >= 0);
  if (property == QLatin1String("time-pos"))
    QTRY_VERIFY(qAbs(mpv.property("time-pos").toDouble() - expected.toDouble()) < 0.05);
  else
    QTRY_COMPARE(mpv.property(property.toUtf8().constData()), expected);
  QCOMPARE(log.count(QStringLiteral("refused")), 0);
}

void TestMpvCommandPolicy::pageAddresses_data()
{
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("sent");

  QTest::newRow("http") << "http://127.0.0.1:8321/Videos/1/stream.mkv?static=true&api_key=k"
                        << "http://127.0.0.1:8321/Videos/1/stream.mkv?static=true&api_key=k";
  QTest::newRow("https, any case, encoded") << "HTTPS://Media.Example:8920/a b/c.mkv"
                                            << "https://media.example:8920/a%20b/c.mkv";
  QTest::newRow("http with user info") << "http://u:p@h/x"
                                       << "http://u:p@h/x";
  QTest::newRow("a second scheme in the query") << "http://h/x?u=file:///etc/passwd"
                                                << "http://h/x?u=file:///etc/passwd";
  // libmpv's own protocols, local paths and everything else.
  for (const char* address : {"av://lavfi:sine=d=1,ametadata=mode=print:file=x.txt,anull@h",
                              "AV://lavfi:sine@h",
                              "lavfi://sine",
                              "lavf://http://h/x",
                              "edl://%10%http://h/x.mkv",
                              "memory://abc",
                              "fd://0",
                              "fdclose://0",
                              "null://",
                              "file:///etc/passwd",
                              "FILE:///etc/passwd",
                              "/etc/passwd",
                              "x.mkv",
                              "-",
                              "",
                              "http:///etc/passwd",
                              "http:/etc/passwd",
                              "ytdl://x",
                              "smb://h/x",
                              "dvd://",
                              "bd://",
                              "cdda://",
                              "appending://http://h/x",
                              "slice://0-1@http://h/x",
                              "mf://*.png",
                              "hex://6869",
                              "javascript:alert(1)",
                              "data:text/plain,x"})
    QTest::newRow(address) << address << QString();
}

void TestMpvCommandPolicy::pageAddresses()
{
  QFETCH(QString, address);
  QFETCH(QString, sent);
  LogCapture log;
  QCOMPARE(MpvCommandPolicy::pageAddress(address, "test"), sent);
  QCOMPARE(log.count(QStringLiteral("test: refused address")), sent.isEmpty() ? 1 : 0);
}

namespace
{
// What the tests take for libmpv's audio-device-list.
const QStringList listedDevices{QStringLiteral("auto"), QStringLiteral("alsa/default"),
                                QStringLiteral("alsa/hdmi:CARD=PCH,DEV=0"), QStringLiteral("pulse/alsa_output.pci")};
}

void TestMpvCommandPolicy::optionSpellings_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("value");
  // The option as libmpv is given it, or empty when refused.
  QTest::addColumn<QString>("sentName");
  QTest::addColumn<QString>("sentValue");

  // What libmpv accepts for the same option, on the command line, in a configuration or as a property:
  // all reach the table's one name.
  for (const char* name : {"sub-scale", "--sub-scale", "-sub-scale", "sub_scale", "SUB-SCALE", "Sub_Scale",
                           "options/sub-scale", "file-local-options/sub-scale", "--options/sub-scale", " sub-scale"})
    QTest::newRow(name) << name << "1.5"
                        << "sub-scale"
                        << "1.5";

  // What was refused by name before the table: loading code, reading configuration, sockets, files
  // written or named, filter graphs, profiles. None has a row; list suffixes and "no-" are no way in.
  for (const char* name :
       {"log-file", "scripts", "scripts-add", "scripts-append", "script", "lua", "script-opts", "script-opts-append",
        "load-scripts", "no-load-scripts", "load-osd-console", "load-stats-overlay", "load-auto-profiles", "ytdl",
        "no-ytdl", "ytdl-format", "ytdl-raw-options-append", "include", "config", "config-dir", "use-filedir-conf",
        "input-conf", "input-ipc-server", "input-ipc-client", "stream-dump", "stream-record", "record-file",
        "dump-stats", "o", "ao-pcm-file", "vo", "vo-image-outdir", "screenshot-directory", "screenshot-template",
        "watch-later-directory", "watch-later-options-add", "save-position-on-quit", "resume-playback", "cache-dir",
        "cache-on-disk", "glsl-shaders", "glsl-shaders-append", "glsl-shader", "opengl-shaders", "icc-profile",
        "icc-cache-dir", "gpu-shader-cache-dir", "sub-files", "sub-file", "audio-files-add", "external-files",
        "cover-art-files", "sub-file-paths", "chapters-file", "playlist", "af", "af-add", "vf-append", "af-defaults",
        "lavfi-complex", "demuxer-lavf-o", "stream-lavf-o-append", "tls-ca-file", "tls-verify", "cookies-file",
        "sub-ass-styles", "load-unsafe-playlists", "pulse-host", "heartbeat-cmd", "profile", "options/profile",
        // Flags and texts that libmpv's type alone would let pass: starting a program, writing files,
        // loading scripts, servers to connect to, the amount logged, what the program sets itself.
        "jack-autostart", "jack-port", "jack-name", "pipewire-remote", "pulse-buffer", "gpu-shader-cache", "osc",
        "load-console", "msg-level", "msg-module", "msg-time", "terminal", "really-quiet", "v", "http-header-fields",
        "referrer", "audio-swresample-o", "sub-auto", "audio-file-auto", "sub-ass-override-add", "slang-append",
        "no-sub-visibility", "alsa-mixer-device", "oss-mixer-device", "audio-client-name", "title",
        "input-default-bindings", "idle", "keep-open", "stop-screensaver", "fullscreen"})
    QTest::newRow(name) << name << "yes" << QString() << QString();

  QTest::newRow("flag") << "interpolation"
                        << "yes"
                        << "interpolation"
                        << "yes";
  QTest::newRow("flag, not yes or no") << "interpolation"
                                       << "1" << QString() << QString();
  QTest::newRow("choice") << "video-sync"
                          << "display-resample"
                          << "video-sync"
                          << "display-resample";
  QTest::newRow("choice, not one") << "video-sync"
                                   << "display-resample,x" << QString() << QString();
  QTest::newRow("integer within bounds") << "sub-pos"
                                         << "90"
                                         << "sub-pos"
                                         << "90";
  QTest::newRow("integer beyond bounds") << "sub-pos"
                                         << "151" << QString() << QString();
  QTest::newRow("integer, a fraction") << "sub-pos"
                                       << "9.5" << QString() << QString();
  QTest::newRow("integer, a word it takes") << "video-rotate"
                                            << "no"
                                            << "video-rotate"
                                            << "no";
  QTest::newRow("number") << "audio-delay"
                          << "-0.25"
                          << "audio-delay"
                          << "-0.25";
  QTest::newRow("number, not finite") << "audio-delay"
                                      << "inf" << QString() << QString();
  QTest::newRow("number, too large") << "audio-delay"
                                     << "1e309" << QString() << QString();
  QTest::newRow("number, trailing text") << "audio-delay"
                                         << "1;quit" << QString() << QString();
  QTest::newRow("colour") << "sub-color"
                          << "#80FFEE00"
                          << "sub-color"
                          << "#80FFEE00";
  QTest::newRow("colour, parts") << "sub-back-color"
                                 << "1.0/0.5/0/0.25"
                                 << "sub-back-color"
                                 << "1.0/0.5/0/0.25";
  QTest::newRow("colour, a name") << "sub-color"
                                  << "red" << QString() << QString();
  QTest::newRow("aspect ratio") << "video-aspect-override"
                                << "16:9"
                                << "video-aspect-override"
                                << "16:9";
  QTest::newRow("aspect, the file's") << "video-aspect-override"
                                      << "-1"
                                      << "video-aspect-override"
                                      << "-1";
  QTest::newRow("languages") << "slang"
                             << "en,de,pt-BR"
                             << "slang"
                             << "en,de,pt-BR";
  QTest::newRow("languages, a path") << "alang"
                                     << "../x" << QString() << QString();
  QTest::newRow("font family") << "sub-font"
                               << "DejaVu Sans"
                               << "sub-font"
                               << "DejaVu Sans";
  QTest::newRow("font, a path") << "sub-font"
                                << "/etc/passwd" << QString() << QString();
  QTest::newRow("style fields") << "sub-ass-force-style"
                                << "ScaledBorderAndShadow=yes,Fontsize=30"
                                << "sub-ass-force-style"
                                << "ScaledBorderAndShadow=yes,Fontsize=30";
  QTest::newRow("style, a file") << "sub-ass-force-style"
                                 << "Fontname=/x/y" << QString() << QString();
  QTest::newRow("passthrough codecs") << "audio-spdif"
                                      << "ac3,dts-hd"
                                      << "audio-spdif"
                                      << "ac3,dts-hd";
  QTest::newRow("passthrough, unknown codec") << "audio-spdif"
                                              << "ac3,mp3" << QString() << QString();
  QTest::newRow("channel layouts") << "audio-channels"
                                   << "7.1,5.1,stereo"
                                   << "audio-channels"
                                   << "7.1,5.1,stereo";
  QTest::newRow("channels, a path") << "audio-channels"
                                    << "/dev/dsp" << QString() << QString();
  QTest::newRow("user agent") << "user-agent"
                              << "Zephyrion/1.0 (Linux; x86_64) Chrome/102"
                              << "user-agent"
                              << "Zephyrion/1.0 (Linux; x86_64) Chrome/102";
  QTest::newRow("user agent with a header after it") << "user-agent"
                                                     << "x\r\nCookie: y" << QString() << QString();
  QTest::newRow("user agent, very long") << "user-agent" << QString(513, 'a') << QString() << QString();
  QTest::newRow("decoder codecs") << "hwdec-codecs"
                                  << "h264,hevc"
                                  << "hwdec-codecs"
                                  << "h264,hevc";

  // Sound outputs by name only.
  QTest::newRow("sound outputs") << "ao"
                                 << "pulse,alsa"
                                 << "ao"
                                 << "pulse,alsa";
  QTest::newRow("no sound output chosen") << "ao" << QString() << "ao" << QString();
  for (const char* value : {"pcm", "pulse,PCM", "@x:pcm", "null,@y:pcm", "pcm=", "pcm:file=/tmp/x", "!pcm", "@a:PCM",
                            "@pcm", "null:x=[a,@b:pcm]", "lavc", "jack", "@main:pulse,alsa,", "alsa:device=x"})
    QTest::newRow(qPrintable(QStringLiteral("sound output %1").arg(value))) << "ao" << value << QString() << QString();

  // Devices: only what libmpv lists. ALSA reads a device name as a whole output definition: its file
  // plugin writes a named file or runs a program, inline definitions and plug: wrap it.
  QTest::newRow("listed device") << "audio-device"
                                 << "alsa/hdmi:CARD=PCH,DEV=0"
                                 << "audio-device"
                                 << "alsa/hdmi:CARD=PCH,DEV=0";
  QTest::newRow("listed device, blanks around") << "audio-device"
                                                << " alsa/default " << QString() << QString();
  QTest::newRow("automatic device") << "audio-device"
                                    << "auto"
                                    << "audio-device"
                                    << "auto";
  for (const char* value : {"alsa/file:'|id > /tmp/x',raw", "alsa/file:/tmp/x,raw", "alsa/file:\"|id\"",
                            "alsa/{type file slave.pcm null file \"|id\"}", "alsa/plug:'file:\"|id\",raw'",
                            "alsa/plug:{type file slave.pcm null file /tmp/x}", "alsa/default:CARD=x", "pcm/x",
                            " LAVC/x", "pulse/other-server", "jack/system", "alsa/hdmi:CARD=PCH,DEV=1"})
    QTest::newRow(qPrintable(QStringLiteral("device %1").arg(value)))
      << "audio-device" << value << QString() << QString();

  // Memory: no option raises the demuxer's memory above the ceiling.
  QTest::newRow("cache at the ceiling") << "demuxer-max-bytes"
                                        << "500MiB"
                                        << "demuxer-max-bytes"
                                        << "524288000";
  QTest::newRow("cache in bytes") << "demuxer-max-bytes"
                                  << "1048576"
                                  << "demuxer-max-bytes"
                                  << "1048576";
  QTest::newRow("cache above the ceiling") << "demuxer-max-bytes"
                                           << "100GiB" << QString() << QString();
  QTest::newRow("cache a byte above") << "demuxer-max-bytes"
                                      << "524288001" << QString() << QString();
  QTest::newRow("back cache above") << "demuxer-max-back-bytes"
                                    << "501MiB" << QString() << QString();
  QTest::newRow("cache, negative") << "demuxer-max-bytes"
                                   << "-1" << QString() << QString();
  QTest::newRow("cache, in TiB") << "demuxer-max-bytes"
                                 << "1TiB" << QString() << QString();
  QTest::newRow("cache seconds") << "cache-secs"
                                 << "42"
                                 << "cache-secs"
                                 << "42";
  QTest::newRow("cache seconds above") << "cache-secs"
                                       << "1e12" << QString() << QString();
  QTest::newRow("read-ahead above") << "demuxer-readahead-secs"
                                    << "100000" << QString() << QString();
  QTest::newRow("stream buffer") << "stream-buffer-size"
                                 << "512MiB" << QString() << QString();
}

void TestMpvCommandPolicy::optionSpellings()
{
  QFETCH(QString, name);
  QFETCH(QString, value);
  QFETCH(QString, sentName);
  QFETCH(QString, sentValue);
  const MpvCommandPolicy::Option option = MpvCommandPolicy::allowedOption(name, value, listedDevices);
  QCOMPARE(option.allowed(), !sentName.isEmpty());
  if (option.allowed())
  {
    QCOMPARE(option.name, sentName);
    QCOMPARE(option.value, sentValue);
  }
}

void TestMpvCommandPolicy::tableNamesLibmpvOptions()
{
  // Every row is an option this libmpv has (or the newer name of one beside it), of the kind the row
  // says, and each row's value it takes is one libmpv takes too.
  BareMpv mpv;
  QVERIFY(mpv.ok());
  const QHash<QString, QString> newerNames{{"display-fps-override", "override-display-fps"},
                                           {"sub-ass-style-overrides", "sub-ass-force-style"}};
  QStringList notTaken;
  for (const MpvOptionTable::Row* row : MpvOptionTable::rows())
  {
    QString name = QString::fromLatin1(row->name);
    if (mpv.property(qPrintable("option-info/" + name + "/name")).isEmpty() && newerNames.contains(name))
      name = newerNames.value(name);
    const QString type = mpv.property(qPrintable("option-info/" + name + "/type"));
    if (type.isEmpty())
      notTaken << name + " (no libmpv option)";
    if (row->kind == MpvOptionTable::Kind::Flag && type != QLatin1String("Flag"))
      notTaken << name + " (a " + type + ")";
    // What the row takes, libmpv takes: the ends of a range, each choice and word.
    QStringList samples;
    const QStringList words = QString::fromLatin1(row->choices).split('|', Qt::SkipEmptyParts);
    switch (row->kind)
    {
      case MpvOptionTable::Kind::Flag:
        samples = {"yes", "no"};
        break;
      case MpvOptionTable::Kind::Integer:
      case MpvOptionTable::Kind::Number:
        samples = words + QStringList{QString::number(row->min), QString::number(row->max)};
        break;
      case MpvOptionTable::Kind::Choice:
        samples = words;
        break;
      case MpvOptionTable::Kind::ChoiceList:
        // Sound outputs differ from one build of libmpv to the next (wasapi on Windows only).
        if (name != QLatin1String("ao"))
          samples = words;
        break;
      default:
        break;
    }
    for (const QString& sample : samples)
    {
      // The volume's range ends at volume-max.
      mpv_set_property_string(mpv.handle(), "volume-max", "1000");
      const QByteArray text = MpvOptionTable::checkedValue(*row, sample, {}).value_or("refused").toUtf8();
      if (mpv_set_property_string(mpv.handle(), qPrintable(name), text.constData()) < 0)
        notTaken << name + "=" + sample;
    }
  }
  QVERIFY2(notTaken.isEmpty(), qPrintable(notTaken.join(", ")));
}

void TestMpvCommandPolicy::refusedOptionsDoNoHarm_data()
{
  QTest::addColumn<QString>("lines");
  QTest::addColumn<bool>("atStart");
  QTest::addColumn<QStringList>("steps");
  QTest::addColumn<QString>("harm");
  // How many of the lines are refused; -1: all.
  QTest::addColumn<int>("refusedLines");

  QTest::newRow("log file") << "log-file=%1" << false << QStringList{} << "file" << -1;
  QTest::newRow("log file through options/") << "\"options/log-file\"=\"%1\"" << false << QStringList{} << "file" << -1;
  QTest::newRow("control socket") << "input-ipc-server=%1" << false << QStringList{} << "socket" << -1;
  QTest::newRow("stream record") << "stream-record=%1" << false << QStringList{"load"} << "file" << -1;
  QTest::newRow("stream dump") << "stream-dump=%1" << false << QStringList{"loadfile \"%M\""} << "file" << -1;
  QTest::newRow("sound into a file") << "ao-pcm-file=%1\nao=pcm" << false << QStringList{"load", "wait"} << "file"
                                     << -1;
  QTest::newRow("filter writing a file") << "af=lavfi=[astats=metadata=1,ametadata=mode=print:file=%1]" << false
                                         << QStringList{"load"} << "file" << -1;
  QTest::newRow("local file as subtitles") << "sub-files=%S" << false << QStringList{"load"} << "track" << -1;
  QTest::newRow("console") << "load-osd-console=yes" << false
                           << QStringList{"wait", "script-message-to console type \"run touch %1\"", "wait",
                                          "keypress ENTER"}
                           << "file" << -1;
  // Before the core starts libmpv's interface takes the list's own name only ("script" and the list
  // suffixes are command-line spellings, refused as well: see optionSpellings).
  QTest::newRow("scripts") << "scripts=%2" << true << QStringList{"wait"} << "file" << -1;
  QTest::newRow("configuration file") << "include=%5" << true << QStringList{"wait"} << "file" << -1;
  QTest::newRow("input map") << "input-conf=%3" << true << QStringList{"keypress F7"} << "file" << -1;
  QTest::newRow("youtube-dl program") << "ytdl=yes\nscript-opts=ytdl_hook-ytdl_path=%4" << true
                                      << QStringList{"loadfile ytdl://x", "wait"} << "file" << -1;

  // ALSA takes a device name as a whole definition: its file plugin runs a program named after "|"
  // or writes the named file, plug: wraps either. The sound output itself is allowed.
  QTest::newRow("ALSA device runs a program") << "ao=alsa\naudio-device=alsa/file:'|touch %1; cat >/dev/null',raw"
                                              << false << QStringList{"load", "wait"} << "file" << 1;
  QTest::newRow("ALSA device writes a file")
    << "ao=alsa\naudio-device=alsa/file:%1,raw" << false << QStringList{"load", "wait"} << "file" << 1;
  // The programs read what ALSA sends them: one that ended early would have its writes end the test
  // process with SIGPIPE.
  QTest::newRow("ALSA plug: wraps a program")
    << "ao=alsa\naudio-device=alsa/plug:'file:\"|touch %1; cat >/dev/null\",raw'" << false
    << QStringList{"load", "wait"} << "file" << 1;
}

void TestMpvCommandPolicy::refusedOptionsDoNoHarm()
{
  QFETCH(QString, lines);
  QFETCH(bool, atStart);
  QFETCH(QStringList, steps);
  QFETCH(QString, harm);
  QFETCH(int, refusedLines);
  ++m_case;
  qint64 harmMs = 0;

  // Straight on libmpv: the same options, where they work (some only before the core starts). Not where
  // ALSA would start a shell from this process in a sanitizer build: the leak check at exit then failed
  // now and then under load ("LeakSanitizer has encountered a fatal error"); the other builds show it.
  if (forksAShell(lines))
    harmMs = 3000;
  else
  {
    const CaseFiles files(m_data.filePath(QStringLiteral("option-%1-direct").arg(m_case)), m_media.path("video25.mkv"),
                          m_data.filePath("local.srt"));
    QStringList options;
    for (const QString& line : files.expand(lines).split('\n'))
      options << QString(line).remove('"');
    BareMpv mpv(atStart ? options : QStringList());
    QVERIFY(mpv.ok());
    if (!atStart)
      for (const QString& option : options)
        QVERIFY2(mpv_set_property_string(mpv.handle(), option.section('=', 0, 0).toUtf8().constData(),
                                         option.section('=', 1).toUtf8().constData()) >= 0,
                 qPrintable(option));
    runSteps(mpv.handle(), steps, files, false);
    harmMs = timeUntilHarm(harm, files, mpv.handle());
    QVERIFY2(harmMs >= 0, "set straight, it does its harm");
  }

  // Through the other-options setting, into a player's libmpv set up as the program sets it up.
  const CaseFiles files(m_data.filePath(QStringLiteral("option-%1-setting").arg(m_case)), m_media.path("video25.mkv"),
                        m_data.filePath("local.srt"));
  PlayerOnBareMpv bare;
  MpvController& controller = bare.controller;
  QVERIFY(controller.mpv());

  LogCapture log;
  // An allowed line beside them still applies.
  SettingsComponent::instance()->setValue(QStringLiteral("other"), QStringLiteral("other_conf"),
                                          files.expand(lines) + QStringLiteral("\nsub-scale=1.25"));
  QCOMPARE(controller.getProperty(QStringLiteral("sub-scale")).toDouble(), 1.25);
  // One warning per refused line each time the options are applied.
  const int applied = log.count(QStringLiteral("Parsing other configuration: "));
  QVERIFY(applied >= 1);
  QCOMPARE(log.count(QStringLiteral("PlayerComponent::setOtherConfiguration: refused option")),
           applied * (refusedLines < 0 ? int(lines.count('\n')) + 1 : refusedLines));

  runSteps(controller.mpv(), steps, files, false);
  QTest::qWait(noHarmWaitMs(harmMs));
  QVERIFY2(!harmShows(harm, files, controller.mpv()), "through the setting, it does none");
  SettingsComponent::instance()->setValue(QStringLiteral("other"), QStringLiteral("other_conf"), QString());
}

void TestMpvCommandPolicy::otherOptionsStillApply()
{
  PlayerOnBareMpv bare;
  MpvController& controller = bare.controller;

  LogCapture log;
  SettingsComponent::instance()->setValue(
    QStringLiteral("other"), QStringLiteral("other_conf"),
    QStringLiteral("video-sync=display-resample\r\ncache-secs=42\n\"sub-pos\"=\"90\""));
  QCOMPARE(controller.getProperty(QStringLiteral("video-sync")).toString(), QStringLiteral("display-resample"));
  QCOMPARE(controller.getProperty(QStringLiteral("cache-secs")).toDouble(), 42.0);
  QCOMPARE(controller.getProperty(QStringLiteral("sub-pos")).toLongLong(), 90);
  QCOMPARE(log.count(QStringLiteral("refused")), 0);
  SettingsComponent::instance()->setValue(QStringLiteral("other"), QStringLiteral("other_conf"), QString());
}

void TestMpvCommandPolicy::audioDeviceOfThePage_data()
{
  QTest::addColumn<QString>("output");
  QTest::addColumn<QString>("device");
  QTest::addColumn<QString>("road");

  for (const char* road : {"player", "setting"})
  {
    QTest::newRow(qPrintable(QStringLiteral("%1: file output").arg(road))) << "pcm"
                                                                           << "pcm/x" << road;
    QTest::newRow(qPrintable(QStringLiteral("%1: ALSA runs a program").arg(road)))
      << "alsa"
      << "alsa/file:'|touch %1; cat >/dev/null',raw" << road;
    QTest::newRow(qPrintable(QStringLiteral("%1: ALSA writes a file").arg(road))) << "alsa"
                                                                                  << "alsa/file:%1,raw" << road;
  }
}

void TestMpvCommandPolicy::audioDeviceOfThePage()
{
  QFETCH(QString, output);
  QFETCH(QString, device);
  QFETCH(QString, road);
  ++m_case;

  // Straight on libmpv the device does its harm: the sound goes into a file, or a program runs (not in
  // a sanitizer build, see refusedOptionsDoNoHarm).
  const QString dir = m_data.filePath(QStringLiteral("device-%1").arg(m_case));
  QVERIFY(QDir().mkpath(dir));
  const CaseFiles files(dir, m_media.path("video25.mkv"), QString());
  const QString name = files.expand(device);
  if (!forksAShell(device))
  {
    BareMpv mpv({"ao=", QStringLiteral("ao-pcm-file=") + files.marker});
    QVERIFY(mpv.ok());
    QVERIFY(mpv_set_property_string(mpv.handle(), "ao", output.toUtf8().constData()) >= 0);
    QVERIFY(mpv_set_property_string(mpv.handle(), "audio-device", name.toUtf8().constData()) >= 0);
    runSteps(mpv.handle(), {"load"}, files, false);
    QTRY_VERIFY(QFile::exists(files.marker));
  }
  QFile::remove(files.marker);

  // The page's choice, through the player or the device setting, is not given to libmpv; a listed
  // device still is.
  PlayerOnBareMpv bare;
  MpvController& controller = bare.controller;
  controller.setProperty(QStringLiteral("ao"), output);
  controller.setProperty(QStringLiteral("ao-pcm-file"), files.marker);
  LogCapture log;
  if (road == QLatin1String("player"))
  {
    bare.player.setAudioDevice(name);
    QCOMPARE(log.count(QStringLiteral("PlayerComponent::setAudioDevice: refused")), 1);
  }
  else
  {
    // The page's write keeps the last good value; one that stands in the file is not used.
    SettingsComponent::instance()->setValue(QStringLiteral("audio"), QStringLiteral("device"), name);
    QCOMPARE(SettingsComponent::instance()->value(QStringLiteral("audio"), QStringLiteral("device")).toString(),
             QStringLiteral("auto"));
    SettingsComponent::instance()->storeValue(QStringLiteral("audio"), QStringLiteral("device"), name);
    QVERIFY(log.count(QStringLiteral("Not using audio device")) >= 1);
  }
  QVERIFY(controller.getProperty(QStringLiteral("audio-device")).toString() != name);
  runSteps(controller.mpv(), {"load"}, files, false);
  QTest::qWait(1000);
  QVERIFY2(!QFile::exists(files.marker), "through the page, the device does no harm");

  const QVariantList listed = controller.getProperty(QStringLiteral("audio-device-list")).toList();
  QVERIFY(!listed.isEmpty());
  const QString first = listed.constLast().toMap().value(QStringLiteral("name")).toString();
  bare.player.setAudioDevice(first);
  QCOMPARE(controller.getProperty(QStringLiteral("audio-device")).toString(), first);
  SettingsComponent::instance()->storeValue(QStringLiteral("audio"), QStringLiteral("device"), QStringLiteral("auto"));
}

PLAYER_TEST_MAIN(TestMpvCommandPolicy)
#include "tst_mpvcommandpolicy.moc"
