#include "components/player/MpvCommandPolicy.h"

#include "components/player/MpvOptionTable.h"

#include <QDebug>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QUrl>

namespace
{
// Words that may stand before a command's name and change only how it runs or shows.
const QSet<QByteArray>& commandPrefixes()
{
  static const QSet<QByteArray> names{
    "no-osd",     "osd-auto",      "osd-bar",     "osd-msg", "osd-msg-bar", "raw", "expand-properties",
    "repeatable", "nonrepeatable", "nonscalable", "async",   "sync"};
  return names;
}

// Playback commands: seeking, frame and subtitle steps, playlist steps, stopping and the on-screen text.
const QSet<QByteArray>& playbackCommands()
{
  static const QSet<QByteArray> names{"seek",
                                      "revert-seek",
                                      "frame-step",
                                      "frame-back-step",
                                      "sub-seek",
                                      "sub-step",
                                      "playlist-next",
                                      "playlist-prev",
                                      "playlist-play-index",
                                      "playlist-clear",
                                      "playlist-shuffle",
                                      "playlist-unshuffle",
                                      "stop",
                                      "ab-loop",
                                      "show-text",
                                      "show-progress",
                                      "ignore"};
  return names;
}

// Commands whose first argument names the property they change.
const QSet<QByteArray>& propertyCommands()
{
  static const QSet<QByteArray> names{"set", "add", "cycle", "multiply", "cycle-values"};
  return names;
}

// What a page may change while it plays: transport, tracks, volume, delays, subtitles and picture.
const QSet<QByteArray>& playbackProperties()
{
  static const QSet<QByteArray> names{"pause",
                                      "volume",
                                      "volume-max",
                                      "mute",
                                      "speed",
                                      "audio-pitch-correction",
                                      "aid",
                                      "sid",
                                      "vid",
                                      "secondary-sid",
                                      "audio",
                                      "sub",
                                      "video",
                                      "edition",
                                      "chapter",
                                      "time-pos",
                                      "percent-pos",
                                      "playlist-pos",
                                      "playlist-pos-1",
                                      "loop-file",
                                      "loop-playlist",
                                      "ab-loop-a",
                                      "ab-loop-b",
                                      "audio-delay",
                                      "sub-delay",
                                      "sub-speed",
                                      "sub-scale",
                                      "sub-pos",
                                      "sub-visibility",
                                      "secondary-sub-visibility",
                                      "sub-font-size",
                                      "sub-ass-override",
                                      "video-zoom",
                                      "zoom",
                                      "panscan",
                                      "video-pan-x",
                                      "video-pan-y",
                                      "video-align-x",
                                      "video-align-y",
                                      "video-aspect-override",
                                      "video-rotate",
                                      "video-unscaled",
                                      "keepaspect",
                                      "deinterlace",
                                      "hwdec",
                                      "brightness",
                                      "contrast",
                                      "saturation",
                                      "gamma",
                                      "hue"};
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
        case '"':
          token.append('"');
          break;
        case '\\':
          token.append('\\');
          break;
        case '\'':
          token.append('\'');
          break;
        case 'b':
          token.append('\b');
          break;
        case 'f':
          token.append('\f');
          break;
        case 'n':
          token.append('\n');
          break;
        case 'r':
          token.append('\r');
          break;
        case 't':
          token.append('\t');
          break;
        case 'e':
          token.append('\x1b');
          break;
        case 'x':
        {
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
    const char quote[2] = {text.at(pos + 1), '`'};
    const int close = text.indexOf(QByteArray(quote, 2), pos + 2);
    if (close < 0)
      return false;
    token = text.mid(pos + 2, close - pos - 2);
    pos = close + 2;
    return true;
  }

  const int start = pos;
  while (pos < text.size() && !isSpace(text.at(pos)) && text.at(pos) != '#' && text.at(pos) != ';')
    ++pos;
  token = text.mid(start, pos - start);
  // A bare "#" starts a comment: libmpv reads nothing after it.
  end = token.isEmpty();
  return true;
}

// libmpv reads "_" in a name as "-"; case is never what tells two names apart here.
QByteArray normalisedName(QByteArray name)
{
  return name.replace('_', '-').toLower();
}

QString normalisedOption(const QString& name)
{
  QString text = name.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
  bool stripped = true;
  while (stripped)
  {
    stripped = false;
    while (text.startsWith(QLatin1Char('-')))
    {
      text.remove(0, 1);
      stripped = true;
    }
    for (const char* prefix : {"options/", "file-local-options/"})
    {
      if (text.startsWith(QLatin1String(prefix)))
      {
        text.remove(0, int(qstrlen(prefix)));
        stripped = true;
      }
    }
  }
  return text;
}

// The refused part of one command, given as its tokens.
QString refusedTokens(const QList<QByteArray>& tokens)
{
  int i = 0;
  while (i < tokens.size() && commandPrefixes().contains(normalisedName(tokens.at(i))))
    ++i;
  if (i >= tokens.size())
    return QString();

  const QByteArray name = normalisedName(tokens.at(i));
  if (playbackCommands().contains(name))
    return QString();
  if (!propertyCommands().contains(name))
    return QString::fromUtf8(name);

  int at = i + 1;
  if (name == "cycle-values" && at < tokens.size() && tokens.at(at) == "!reverse")
    ++at;
  // Without a property libmpv runs nothing.
  if (at >= tokens.size())
    return QString();
  // Compared as given: an expansion ("${...}") or a prefix ("options/...") is no playback property.
  const QByteArray property = normalisedName(tokens.at(at));
  if (!playbackProperties().contains(property))
    return QString::fromUtf8(name + ' ' + tokens.at(at));
  // A value set outright passes the option table where the property has a row there.
  const MpvOptionTable::Row* row = MpvOptionTable::find(QString::fromUtf8(property));
  if (row && (name == "set" || name == "cycle-values"))
  {
    for (int v = at + 1; v < tokens.size(); ++v)
    {
      if (!MpvOptionTable::checkedValue(*row, QString::fromUtf8(tokens.at(v)), {}))
        return QString::fromUtf8(name + ' ' + tokens.at(at) + ' ' + tokens.at(v));
    }
  }
  return QString();
}
}

QString MpvCommandPolicy::refusedCommand(const QByteArray& text)
{
  int pos = 0;
  while (pos < text.size())
  {
    // One command: tokens up to a ";" or a line end. A line end may end a command for libmpv, so it
    // does here too: that only ever checks more commands than libmpv runs.
    const int start = pos;
    QList<QByteArray> tokens;
    while (pos < text.size())
    {
      const char c = text.at(pos);
      if (c == ';' || c == '\n' || c == '\r')
      {
        ++pos;
        break;
      }
      if (isSpace(c))
      {
        ++pos;
        continue;
      }
      if (c == '#')
      {
        // A comment: libmpv reads nothing more of this line.
        while (pos < text.size() && text.at(pos) != '\n' && text.at(pos) != '\r')
          ++pos;
        continue;
      }
      QByteArray token;
      bool end = false;
      if (!readToken(text, pos, token, end))
        return QString::fromUtf8(text.mid(start).trimmed());
      if (end)
        break;
      tokens.append(token);
    }
    const QString refused = refusedTokens(tokens);
    if (!refused.isEmpty())
      return refused;
  }
  return QString();
}

MpvCommandPolicy::Option MpvCommandPolicy::allowedOption(const QString& name, const QString& value,
                                                         const QStringList& audioDevices)
{
  Option option;
  const MpvOptionTable::Row* row = MpvOptionTable::find(normalisedOption(name));
  if (!row)
  {
    option.refusal = QStringLiteral("not an option a page may set");
    return option;
  }
  const std::optional<QString> checked = MpvOptionTable::checkedValue(*row, value, audioDevices);
  if (!checked)
  {
    option.refusal = row->kind == MpvOptionTable::Kind::AudioDevice ? QStringLiteral("not a present audio device")
                                                                    : QStringLiteral("value out of its bounds");
    return option;
  }
  // libmpv is given the table's name and the value as checked, whatever spelling the text used.
  option.name = QString::fromLatin1(row->name);
  option.value = *checked;
  return option;
}

QString MpvCommandPolicy::pageAddress(const QString& address, const char* caller)
{
  const QUrl url(address);
  const QString scheme = url.scheme();
  // What libmpv is given is the encoded form, so the scheme it reads before "://" is the one checked
  // here, whatever the page's text holds after it (an "@", a second "://", a lavfi graph).
  const QString sent = url.toString(QUrl::FullyEncoded);
  const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
  if (url.isValid() && web && !url.host().isEmpty() && sent.startsWith(scheme + QLatin1String("://")))
    return sent;

  // Said once, and short: the address is the page's text and may be long.
  qWarning().noquote() << QStringLiteral("%1: refused address with scheme \"%2\" (%3 characters)")
                            .arg(QLatin1String(caller), scheme.left(32), QString::number(address.size()));
  return QString();
}

int MpvCommandPolicy::runCommand(mpv_handle* handle, const QString& text, const char* caller)
{
  const QByteArray bytes = text.toUtf8();
  const QString refused = refusedCommand(bytes);
  if (!refused.isEmpty())
  {
    qWarning() << (QByteArray(caller) + ": refused").constData() << refused << "in" << text;
    return MPV_ERROR_NOT_IMPLEMENTED;
  }
  return mpv_command_string(handle, bytes.constData());
}
