/*
 * Connects callers to libmpv and to the component's own signals. Playback setters and getters go
 * through m_mpv, converting units and returning a plain fallback while the controller is absent;
 * the notify methods bypass it and re-emit their arguments. Raw command text takes a longer path:
 * userCommand asks libmpv for its command names, refusedCommand cuts the text into tokens and
 * compares them with a fixed list, and text that passes goes to mpv_command_string.
 * videoInformation builds the debug text from properties fetched by osdPropertyText.
 */
#include <QDebug>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTextStream>
#include <cmath>

#include "display/DisplayComponent.h"
#include "input/InputComponent.h"
#include "mpv/MpvController.h"
#include "player/PlayerComponent.h"
#include "settings/SettingsComponent.h"
#include "base/Logging.h"

// Expands to an early return from the calling method, so it has to stand before the first use of
// m_mpv. The extra argument is the value to return and stays empty in void methods; operation must
// be a string literal because it is joined to its neighbours at compile time.
#define WARN_WITHOUT_MPV(operation, ...)                                              \
  if (!m_mpv)                                                                         \
  {                                                                                   \
    qWarning() << "PlayerComponent::" operation ": mpv not initialized yet";          \
    return __VA_ARGS__;                                                               \
  }

void PlayerComponent::postInitialize()
{
  // The method is named by a string, so the compiler will not notice when userCommand is renamed
  // and this is not.
  InputComponent::instance()->addHostCommand(QStringLiteral("player"), this, "userCommand");
}

void PlayerComponent::notifyShuffleChange(bool enabled) { Q_EMIT shuffleChanged(enabled); }
void PlayerComponent::notifyRepeatChange(const QString& mode) { Q_EMIT repeatChanged(mode); }
void PlayerComponent::notifyFullscreenChange(bool isFullscreen) { Q_EMIT fullscreenChanged(isFullscreen); }
void PlayerComponent::notifyRateChange(double rate) { Q_EMIT rateChanged(rate); }
void PlayerComponent::notifyQueueChange(bool canNext, bool canPrevious) { Q_EMIT queueChanged(canNext, canPrevious); }
void PlayerComponent::notifyPlaybackStop(bool isNavigating) { Q_EMIT playbackStopped(isNavigating); }
void PlayerComponent::notifyDurationChange(qlonglong durationMs) { Q_EMIT durationChanged(durationMs); }
void PlayerComponent::notifyPlaybackState(const QString& state) { Q_EMIT playbackStateChanged(state); }
void PlayerComponent::notifyPosition(qlonglong positionMs) { Q_EMIT positionChanged(positionMs); }
void PlayerComponent::notifySeek(qlonglong positionMs) { Q_EMIT seekPerformed(positionMs); }
void PlayerComponent::notifyMetadata(const QVariantMap& metadata) { Q_EMIT metadataChanged(metadata); }
void PlayerComponent::notifyVolumeChange(double volume) { Q_EMIT volumeChanged(volume); }

void PlayerComponent::setVolume(int volume)
{
  WARN_WITHOUT_MPV("setVolume")
  m_mpv->setProperty(QStringLiteral("volume"), volume);
}

int PlayerComponent::volume()
{
  WARN_WITHOUT_MPV("volume", 0)
  bool ok = false;
  // A missing or non-numeric volume makes toInt clear ok, so the caller gets 0, the same value as
  // for real silence.
  const int value = m_mpv->getProperty(QStringLiteral("volume")).toInt(&ok);
  return ok ? value : 0;
}

void PlayerComponent::setMuted(bool muted)
{
  WARN_WITHOUT_MPV("setMuted")
  m_mpv->setProperty(QStringLiteral("mute"), muted);
}

bool PlayerComponent::muted()
{
  WARN_WITHOUT_MPV("muted", false)
  const QVariant value = m_mpv->getProperty(QStringLiteral("mute"));
  return value.isValid() && value.toBool();
}

QVariant PlayerComponent::getAudioDeviceList()
{
  WARN_WITHOUT_MPV("getAudioDeviceList", QVariant())
  return m_mpv->getProperty(QStringLiteral("audio-device-list"));
}

void PlayerComponent::setAudioDevice(const QString& name)
{
  WARN_WITHOUT_MPV("setAudioDevice")
  m_mpv->setProperty(QStringLiteral("audio-device"), name);
}

void PlayerComponent::setAudioDelay(qlonglong milliseconds)
{
  m_playbackAudioDelay = milliseconds;
  // Without libmpv only the page's part is kept; the next video configuration applies it.
  if (!m_mpv)
    return;

  // The display's refresh rate selects a stored correction. Within 0.5 Hz counts as a match:
  // 23.976 is 0.024 away from 24 and takes the 24hz key, while 59.94 matches none and keeps the
  // normal one. The bound is exclusive, so 24.5 also stays normal.
  const double rate = displayRefreshRate();
  const char* key = "audio_delay.normal";
  if (std::fabs(rate - 24) < 0.5)
    key = "audio_delay.24hz";
  else if (std::fabs(rate - 25) < 0.5)
    key = "audio_delay.25hz";
  else if (std::fabs(rate - 50) < 0.5)
    key = "audio_delay.50hz";

  const double offset = SettingsComponent::instance()->value(QStringLiteral("video"), QString::fromLatin1(key)).toDouble();
  // Both parts are in milliseconds and libmpv wants seconds: 100 from the caller plus an offset of
  // 50 gives 0.15. A setting that is not a number counts as 0.
  m_mpv->setProperty(QStringLiteral("audio-delay"), (double(milliseconds) + offset) / 1000.0);
}

void PlayerComponent::setSubtitleDelay(qlonglong milliseconds)
{
  WARN_WITHOUT_MPV("setSubtitleDelay")
  m_mpv->setProperty(QStringLiteral("sub-delay"), double(milliseconds) / 1000.0);
}

namespace
{
// Depth-first search: an item is tested before its children and the first match ends it. A null
// item yields null.
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
  if (!item)
    return nullptr;
  if (item->objectName() == name)
    return item;
  for (QQuickItem* child : item->childItems())
  {
    if (QQuickItem* found = findItem(child, name))
      return found;
  }
  return nullptr;
}
}

void PlayerComponent::setVideoOnlyMode(bool enable)
{
  if (!m_window)
    return;
  // findChild follows QObject ownership, whereas findItem follows childItems. An item can be shown
  // in the window without being owned by it, so the second search covers what the first misses.
  QQuickItem* web = m_window->findChild<QQuickItem*>(QStringLiteral("web"));
  if (!web)
    web = findItem(m_window->contentItem(), QStringLiteral("web"));
  if (web)
    web->setVisible(!enable);
}

void PlayerComponent::setVideoRectangle(int x, int y, int w, int h)
{
  const QRect rectangle(x, y, w, h);
  if (rectangle == m_videoRectangle)
    return;
  m_videoRectangle = rectangle;
  Q_EMIT onVideoRecangleChanged();
}

// The rate comes in thousandths: 1500 sets a speed of 1.5. Dividing by 1000.0 rather than 1000
// keeps the fraction, which integer division would cut to 1.
void PlayerComponent::setPlaybackRate(int rate)
{
  WARN_WITHOUT_MPV("setPlaybackRate")
  m_mpv->setProperty(QStringLiteral("speed"), rate / 1000.0);
  Q_EMIT playbackRateChanged(rate / 1000.0);
}

qlonglong PlayerComponent::getPosition()
{
  WARN_WITHOUT_MPV("getPosition", 0)
  bool ok = false;
  const double seconds = m_mpv->getProperty(QStringLiteral("playback-time")).toDouble(&ok);
  // libmpv counts in seconds, callers in milliseconds: 12.5 becomes 12500, and fractions of a
  // millisecond are dropped. While the property has no number the result is 0.
  return ok ? qlonglong(seconds * 1000) : 0;
}

qlonglong PlayerComponent::getDuration()
{
  WARN_WITHOUT_MPV("getDuration", 0)
  bool ok = false;
  const double seconds = m_mpv->getProperty(QStringLiteral("duration")).toDouble(&ok);
  return ok ? qlonglong(seconds) : 0;
}

void PlayerComponent::setWebPlaylist(const QVariantList& playlist, const QString& currentItemId)
{
  m_webPlaylist = playlist;
  m_currentWebPlaylistItemId = currentItemId;
  Q_EMIT webPlaylistChanged(playlist, currentItemId);
}

double PlayerComponent::displayRefreshRate()
{
  return DisplayComponent::instance()->refreshRateNow();
}

// --- Raw libmpv commands ----------------------------------------------------------------------------

namespace
{
// Commands that start programs or load code into the player, and those that store a command text
// for a key to run later (through which the first three would be reached all the same).
const QSet<QByteArray>& refusedCommands()
{
  // Entries must be in the form normalisedName produces, lower case with hyphens, or the lookup
  // would miss them.
  static const QSet<QByteArray> names {"run", "subprocess", "load-script", "keybind", "define-section"};
  return names;
}

bool isSpace(char c)
{
  return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v';
}

int hexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// One token the way libmpv's command parser reads it: "..." with escapes, '...', `X...X` or a bare
// word ending at a blank, "#" or ";". False when the token cannot be read.
bool readToken(const QByteArray& text, int& pos, QByteArray& token, bool& end)
{
  // On success pos stands behind the token, ready for the next call. The two ways to finish
  // differ: end set with true returned means nothing is left, false means malformed text. An empty
  // quoted token is neither, so the caller reads on.
  token.clear();
  end = false;
  while (pos < text.size() && isSpace(text.at(pos)))
    ++pos;
  if (pos >= text.size())
  {
    end = true;
    return true;
  }

  const char first = text.at(pos);
  if (first == '"')
  {
    ++pos;
    while (pos < text.size() && text.at(pos) != '"')
    {
      char c = text.at(pos++);
      if (c != '\\')
      {
        token.append(c);
        continue;
      }
      if (pos >= text.size())
        return false;
      c = text.at(pos++);
      switch (c)
      {
        case '"': token.append('"'); break;
        case '\\': token.append('\\'); break;
        case '\'': token.append('\''); break;
        case 'b': token.append('\b'); break;
        case 'f': token.append('\f'); break;
        case 'n': token.append('\n'); break;
        case 'r': token.append('\r'); break;
        case 't': token.append('\t'); break;
        case 'e': token.append('\x1b'); break;
        case 'x':
        {
          // The length is checked before the digits are read. For \x72 the sum is 7 * 16 + 2 =
          // 114, the letter r, so "\x72un" is compared as run.
          if (pos + 2 > text.size() || hexValue(text.at(pos)) < 0 || hexValue(text.at(pos + 1)) < 0)
            return false;
          token.append(char(hexValue(text.at(pos)) * 16 + hexValue(text.at(pos + 1))));
          pos += 2;
          break;
        }
        case 'u':
        {
          if (pos + 4 > text.size())
            return false;
          uint code = 0;
          for (int i = 0; i < 4; ++i)
          {
            const int digit = hexValue(text.at(pos + i));
            if (digit < 0)
              return false;
            code = code * 16 + uint(digit);
          }
          pos += 4;
          // Only plain ASCII could spell a command name; anything else just has to be skipped.
          token.append(code < 0x80 ? char(code) : '\x7f');
          break;
        }
        default:
          return false;
      }
    }
    if (pos >= text.size())
      return false;
    ++pos;
    return true;
  }
  if (first == '\'')
  {
    const int close = text.indexOf('\'', pos + 1);
    if (close < 0)
      return false;
    token = text.mid(pos + 1, close - pos - 1);
    pos = close + 1;
    return true;
  }
  if (first == '`')
  {
    if (pos + 1 >= text.size())
      return false;
    // The closing mark is the chosen character followed by a backtick: in `!run!` it is !` and the
    // token is run. The search starts behind the opening pair, so the opening character cannot
    // serve as the closing one.
    const char quote[2] = {text.at(pos + 1), '`'};
    const int close = text.indexOf(QByteArray(quote, 2), pos + 2);
    if (close < 0)
      return false;
    token = text.mid(pos + 2, close - pos - 2);
    pos = close + 2;
    return true;
  }

  // The character that ends a bare word is left unread. For run#x the token is run, and the next
  // call meets the "#", gets an empty token and reports the end.
  const int start = pos;
  while (pos < text.size() && !isSpace(text.at(pos)) && text.at(pos) != '#' && text.at(pos) != ';')
    ++pos;
  token = text.mid(start, pos - start);
  // A bare "#" starts a comment: libmpv reads nothing after it.
  end = token.isEmpty();
  return true;
}

// libmpv reads "_" in a command name as "-".
QByteArray normalisedName(QByteArray name)
{
  return name.replace('_', '-').toLower();
}
}

// Returns an empty string when nothing was refused, otherwise the refused name or the part that
// could not be read. Quotes do not protect a ";": with show-text among the known commands,
// show-text "a; run b" is refused for its second part although run is just text there, while
// show-text "a;b" passes.
QString PlayerComponent::refusedCommand(const QByteArray& text, const QStringList& knownCommands)
{
  QSet<QByteArray> known;
  for (const QString& name : knownCommands)
    known.insert(normalisedName(name.toUtf8()));

  // Every ";" may start another command. Splitting at each one, quoted or not, only ever looks at
  // more places than libmpv runs.
  for (const QByteArray& part : text.split(';'))
  {
    int pos = 0;
    while (true)
    {
      QByteArray token;
      bool end = false;
      // A part this reader cannot follow is refused, since there is no telling which command
      // libmpv would find in it.
      if (!readToken(part, pos, token, end))
        return QString::fromUtf8(part.trimmed());
      if (end)
        break;
      const QByteArray name = normalisedName(token);
      // Tested before the known names, because a refused command can also be one libmpv knows and
      // would then end the scan unnoticed. With an empty known list nothing ends it early, so
      // arguments are compared too.
      if (refusedCommands().contains(name))
        return QString::fromUtf8(name);
      // Prefixes ("no-osd", "async", ...) come before the name; the first known command is the name
      // and the rest are its arguments.
      if (known.contains(name))
        break;
    }
  }
  return QString();
}

void PlayerComponent::userCommand(const QString& command)
{
  if (!m_mpv || !m_mpv->mpv())
    return;

  // The page is the server's content: it may drive the player, never start programs on this computer.
  QStringList known;
  for (const QVariant& entry : m_mpv->getProperty(QStringLiteral("command-list")).toList())
    known << entry.toMap().value(QStringLiteral("name")).toString();

  const QByteArray text = command.toUtf8();
  const QString refused = refusedCommand(text, known);
  if (!refused.isEmpty())
  {
    qWarning() << "PlayerComponent::userCommand: refused" << refused << "in" << command;
    return;
  }

  const int result = mpv_command_string(m_mpv->mpv(), text.constData());
  if (result < 0)
    qDebug() << "PlayerComponent::userCommand:" << command << "failed:" << mpv_error_string(result);
}

// --- Debug text --------------------------------------------------------------------------------------

QString PlayerComponent::osdPropertyText(const char* property)
{
  if (!m_mpv || !m_mpv->mpv())
    return QStringLiteral("-");
  // libmpv allocates this string and the caller must release it with mpv_free, which is done once
  // the text has been copied. Null means there is no value to show.
  char* value = mpv_get_property_osd_string(m_mpv->mpv(), property);
  if (!value)
    return QStringLiteral("-");
  QString text = QString::fromUtf8(value);
  mpv_free(value);
  if (text.size() > 400)
    text = text.left(400) + QStringLiteral("...");
  // A path can be a stream URL with credentials in it, so this comes before the text is handed
  // out.
  Logging::scrubCredentials(text);
  return text;
}

void PlayerComponent::appendAudioFormat(QTextStream& stream, const QString& property)
{
  const QByteArray base = property.toUtf8();
  const QString format = osdPropertyText((base + "/format").constData());
  if (format.startsWith(QLatin1String("spdif-")))
  {
    // mid(6) drops the six characters of "spdif-", so spdif-ac3 is shown as passthrough (ac3).
    stream << "passthrough (" << format.mid(6) << ")";
    return;
  }
  const QString hrChannels = osdPropertyText((base + "/hr-channels").constData());
  const QString channels = osdPropertyText((base + "/channels").constData());
  stream << hrChannels;
  if (channels != hrChannels)
    stream << " (" << channels << ")";
}

QString PlayerComponent::videoInformation()
{
  if (!m_mpv || !m_mpv->mpv())
    return QString();
  if (m_mpv->getProperty(QStringLiteral("idle-active")).toBool())
    return QString();

  const auto flag = [this](const char* name) { return m_mpv->getProperty(QString::fromLatin1(name)).toBool(); };

  QString text;
  QTextStream info(&text);
  info << "File:\n";
  info << "URL: " << osdPropertyText("path") << "\n";
  info << "Container: " << osdPropertyText("file-format") << "\n";
  // libmpv sets partially-seekable when seeking works through its cache alone, so that counts as
  // no native seeking.
  info << "Native seeking: " << ((flag("seekable") && !flag("partially-seekable")) ? "yes" : "no") << "\n";
  info << "\n";
  info << "Video:\n";
  info << "Codec: " << osdPropertyText("video-codec") << "\n";
  info << "Size: " << osdPropertyText("video-params/dw") << "x" << osdPropertyText("video-params/dh") << "\n";
  info << "FPS (container): " << osdPropertyText("container-fps") << "\n";
  info << "FPS (filters): " << osdPropertyText("estimated-vf-fps") << "\n";
  info << "Aspect: " << osdPropertyText("video-params/aspect") << "\n";
  info << "Bitrate: " << osdPropertyText("video-bitrate") << "\n";
  info << "Display FPS: " << osdPropertyText("override-display-fps") << " (" << displayRefreshRate() << ")\n";
  info << "Hardware Decoding: " << osdPropertyText("hwdec-current") << " (" << osdPropertyText("hwdec-interop") << ")\n";
  info << "\n";
  info << "Audio:\n";
  info << "Codec: " << osdPropertyText("audio-codec") << "\n";
  info << "Bitrate: " << osdPropertyText("audio-bitrate") << "\n";
  info << "Channels: ";
  appendAudioFormat(info, QStringLiteral("audio-params"));
  info << " -> ";
  appendAudioFormat(info, QStringLiteral("audio-out-params"));
  info << "\n";
  info << "Output driver: " << osdPropertyText("current-ao") << "\n";
  info << "\n";
  info << "Performance:\n";
  info << "A/V: " << osdPropertyText("avsync") << "\n";
  info << "Dropped frames: " << osdPropertyText("vo-drop-frame-count") << "\n";
  if (!flag("display-sync-active"))
  {
    info << "Display Sync: no\n";
  }
  else
  {
    info << "Display Sync: yes (ratio " << osdPropertyText("vsync-ratio") << ")\n";
    info << "Mistimed frames: " << osdPropertyText("mistimed-frame-count") << "/"
         << osdPropertyText("vo-delayed-frame-count") << "\n";
    info << "Measured FPS: " << osdPropertyText("estimated-display-fps") << " (" << osdPropertyText("vsync-jitter") << ")\n";
    info << "V. speed corr.: " << osdPropertyText("video-speed-correction") << "\n";
    info << "A. speed corr.: " << osdPropertyText("audio-speed-correction") << "\n";
  }
  info << "\n";
  info << "Cache:\n";
  info << "Seconds: " << osdPropertyText("demuxer-cache-duration") << "\n";
  info << "Extra readahead: " << osdPropertyText("cache-used") << "\n";
  info << "Buffering: " << osdPropertyText("cache-buffering-state") << "\n";
  info << "Speed: " << osdPropertyText("cache-speed") << "\n";
  info << "\n";
  info << "Misc:\n";
  info << "Time: " << osdPropertyText("playback-time") << " / " << osdPropertyText("duration") << " ("
       << osdPropertyText("percent-pos") << "%)\n";
  // The words add up instead of excluding each other: a paused player also has an idle core and
  // reads "paused waiting".
  info << "State: " << (flag("pause") ? "paused " : "") << (flag("paused-for-cache") ? "buffering " : "")
       << (flag("core-idle") ? "waiting " : "playing ") << (flag("seeking") ? "seeking " : "") << "\n";
  // The stream buffers its output; without the flush, text could still lack its end when it is
  // returned.
  info.flush();
  return text;
}
