/*
 * Holds the accepted libmpv options in one constant table and turns a proposed value into the text
 * libmpv gets, or into nothing. A caller looks a row up with find() and passes it to
 * checkedValue(), which branches on the row's kind and uses the small helpers for choices,
 * numbers, sizes and patterns. The answer can differ from the input, because numbers and sizes are
 * written anew from the parsed value, so callers have to pass on the answer and not the text they
 * were given. The name index is built once, on the first lookup.
 */
#include "components/player/MpvOptionTable.h"

#include <QHash>
#include <QRegularExpression>
#include <cmath>

namespace
{
using MpvOptionTable::Kind;
using MpvOptionTable::Row;

// Fills min and max in rows whose kind does not read them; it does not mean unlimited. Apart from
// its choice words, a Number or Integer row with noBound on both sides would take 0 and nothing
// else, so those kinds need real bounds.
constexpr double noBound = 0;
// Shared by scale, cscale and dscale, so a name added here is accepted for all three; tscale has
// its own list. The pieces are joined into one string, so each line but the last has to end in
// "|", or the names on either side of the break would merge into one word.
const char* const scalers = "bilinear|bicubic_fast|oversample|spline16|spline36|spline64|sinc|lanczos|ginseng|jinc|"
                            "ewa_lanczos|ewa_hanning|ewa_ginseng|ewa_lanczossharp|ewa_lanczossoft|haasnsoft|bicubic|"
                            "catmull_rom|mitchell|robidoux|robidouxsharp|ewa_robidoux|ewa_robidouxsharp|box|"
                            "nearest|triangle|gaussian";
// One list for vd-lavc-skiploopfilter, vd-lavc-skipidct and vd-lavc-skipframe, so a change here
// reaches all three rows.
const char* const skipModes = "none|default|nonref|bidir|nonkey|all";

// clang-format off
const Row table[] = {
  // Picture and scaling.
  {"video-sync", Kind::Choice, noBound, noBound, "audio|display-resample|display-resample-vdrop|display-resample-desync|display-vdrop|display-adrop|display-desync|desync"},
  {"video-sync-max-video-change", Kind::Number, 0, 100, ""},
  {"video-sync-max-audio-change", Kind::Number, 0, 1, ""},
  {"interpolation", Kind::Flag, noBound, noBound, ""},
  {"tscale", Kind::Choice, noBound, noBound, "oversample|linear|catmull_rom|mitchell|gaussian|bicubic|sphinx|box|triangle|robidoux|spline16|spline36|spline64"},
  {"scale", Kind::Choice, noBound, noBound, scalers},
  {"cscale", Kind::Choice, noBound, noBound, scalers},
  {"dscale", Kind::Choice, noBound, noBound, scalers},
  {"sigmoid-upscaling", Kind::Flag, noBound, noBound, ""},
  {"correct-downscaling", Kind::Flag, noBound, noBound, ""},
  {"linear-downscaling", Kind::Flag, noBound, noBound, ""},
  {"dither-depth", Kind::Integer, -1, 16, "no|auto"},
  {"dither", Kind::Choice, noBound, noBound, "fruit|ordered|error-diffusion|no"},
  {"deband", Kind::Flag, noBound, noBound, ""},
  {"deband-iterations", Kind::Integer, 1, 16, ""},
  {"deband-threshold", Kind::Number, 0, 4096, ""},
  {"deband-range", Kind::Number, 1, 64, ""},
  {"deband-grain", Kind::Number, 0, 4096, ""},
  {"tone-mapping", Kind::Choice, noBound, noBound, "auto|clip|mobius|reinhard|hable|gamma|linear|spline|bt.2390|bt.2446a"},
  {"hdr-compute-peak", Kind::Choice, noBound, noBound, "auto|yes|no"},
  {"target-peak", Kind::Integer, 10, 10000, "auto"},
  {"video-output-levels", Kind::Choice, noBound, noBound, "auto|limited|full"},
  {"deinterlace", Kind::Flag, noBound, noBound, ""},
  {"blend-subtitles", Kind::Choice, noBound, noBound, "yes|video|no"},
  {"video-aspect-override", Kind::Aspect, 0, 10, ""},
  {"keepaspect", Kind::Flag, noBound, noBound, ""},
  {"panscan", Kind::Number, 0, 1, ""},
  {"video-zoom", Kind::Number, -20, 20, ""},
  {"video-pan-x", Kind::Number, -3, 3, ""},
  {"video-pan-y", Kind::Number, -3, 3, ""},
  {"video-align-x", Kind::Number, -1, 1, ""},
  {"video-align-y", Kind::Number, -1, 1, ""},
  {"video-unscaled", Kind::Choice, noBound, noBound, "no|yes|downscale-big"},
  {"video-rotate", Kind::Integer, 0, 359, "no"},
  {"brightness", Kind::Integer, -100, 100, ""},
  {"contrast", Kind::Integer, -100, 100, ""},
  {"saturation", Kind::Integer, -100, 100, ""},
  {"gamma", Kind::Integer, -100, 100, ""},
  {"hue", Kind::Integer, -100, 100, ""},
  {"sharpen", Kind::Number, -1, 1, ""},
  // libmpv 0.35 has the first name, later ones the second.
  {"override-display-fps", Kind::Number, 0, 1000, ""},
  {"display-fps-override", Kind::Number, 0, 1000, ""},

  // Decoding.
  {"hwdec", Kind::Choice, noBound, noBound, "no|auto|auto-safe|auto-copy|auto-copy-safe|yes|vaapi|vaapi-copy|vdpau|vdpau-copy|nvdec|nvdec-copy|cuda|cuda-copy|d3d11va|d3d11va-copy|dxva2|dxva2-copy|videotoolbox|videotoolbox-copy|drm|drm-copy|vulkan|vulkan-copy|mediacodec|mediacodec-copy|v4l2m2m|v4l2m2m-copy|rkmpp"},
  // Codec names only select which decoders may use the hardware.
  {"hwdec-codecs", Kind::CodecList, noBound, noBound, ""},
  {"hwdec-extra-frames", Kind::Integer, 0, 256, ""},
  {"vd-lavc-threads", Kind::Integer, 0, 64, ""},
  {"vd-lavc-fast", Kind::Flag, noBound, noBound, ""},
  {"vd-lavc-dr", Kind::Choice, noBound, noBound, "auto|yes|no"},
  {"vd-lavc-skiploopfilter", Kind::Choice, noBound, noBound, skipModes},
  {"vd-lavc-skipidct", Kind::Choice, noBound, noBound, skipModes},
  {"vd-lavc-skipframe", Kind::Choice, noBound, noBound, skipModes},
  {"video-latency-hacks", Kind::Flag, noBound, noBound, ""},

  // Audio. Outputs by name only: none of these writes a file or starts a server by itself.
  {"ao", Kind::ChoiceList, noBound, noBound, "alsa|pulse|pipewire|wasapi|coreaudio|audiounit|opensles|sdl|openal|sndio|oss|null"},
  {"audio-device", Kind::AudioDevice, noBound, noBound, ""},
  {"audio-channels", Kind::ChannelLayouts, noBound, noBound, ""},
  {"audio-spdif", Kind::ChoiceList, noBound, noBound, "ac3|dts|dts-hd|eac3|truehd"},
  {"audio-exclusive", Kind::Flag, noBound, noBound, ""},
  {"audio-normalize-downmix", Kind::Flag, noBound, noBound, ""},
  {"audio-pitch-correction", Kind::Flag, noBound, noBound, ""},
  {"audio-samplerate", Kind::Integer, 0, 768000, ""},
  {"audio-format", Kind::Choice, noBound, noBound, "u8|s16|s32|s64|float|double|u8p|s16p|s32p|s64p|floatp|doublep"},
  {"audio-buffer", Kind::Number, 0, 10, ""},
  {"audio-stream-silence", Kind::Flag, noBound, noBound, ""},
  {"audio-wait-open", Kind::Number, 0, 60, ""},
  {"gapless-audio", Kind::Choice, noBound, noBound, "no|yes|weak"},
  {"volume", Kind::Number, 0, 1000, ""},
  {"volume-max", Kind::Number, 100, 1000, ""},
  {"audio-delay", Kind::Number, -600, 600, ""},
  {"replaygain", Kind::Choice, noBound, noBound, "no|track|album"},
  {"replaygain-preamp", Kind::Number, -150, 150, ""},
  {"replaygain-clip", Kind::Flag, noBound, noBound, ""},
  {"replaygain-fallback", Kind::Number, -200, 60, ""},

  // Subtitles and their style.
  {"sub-visibility", Kind::Flag, noBound, noBound, ""},
  {"secondary-sub-visibility", Kind::Flag, noBound, noBound, ""},
  {"sub-delay", Kind::Number, -600, 600, ""},
  {"sub-speed", Kind::Number, 0.1, 10, ""},
  {"sub-scale", Kind::Number, 0, 100, ""},
  {"sub-pos", Kind::Integer, 0, 150, ""},
  // A family name is only matched against the installed fonts.
  {"sub-font", Kind::FontName, noBound, noBound, ""},
  {"sub-font-size", Kind::Integer, 1, 9000, ""},
  {"sub-color", Kind::Color, noBound, noBound, ""},
  {"sub-border-color", Kind::Color, noBound, noBound, ""},
  {"sub-back-color", Kind::Color, noBound, noBound, ""},
  {"sub-shadow-color", Kind::Color, noBound, noBound, ""},
  {"sub-border-size", Kind::Number, 0, 100, ""},
  {"sub-shadow-offset", Kind::Number, 0, 100, ""},
  {"sub-spacing", Kind::Number, -10, 10, ""},
  {"sub-bold", Kind::Flag, noBound, noBound, ""},
  {"sub-italic", Kind::Flag, noBound, noBound, ""},
  {"sub-margin-x", Kind::Integer, 0, 300, ""},
  {"sub-margin-y", Kind::Integer, 0, 300, ""},
  {"sub-align-x", Kind::Choice, noBound, noBound, "left|center|right"},
  {"sub-align-y", Kind::Choice, noBound, noBound, "top|center|bottom"},
  {"sub-justify", Kind::Choice, noBound, noBound, "auto|left|center|right"},
  {"sub-ass-override", Kind::Choice, noBound, noBound, "no|yes|force|scale|strip"},
  {"sub-ass-force-margins", Kind::Flag, noBound, noBound, ""},
  {"sub-use-margins", Kind::Flag, noBound, noBound, ""},
  {"sub-ass-vsfilter-aspect-compat", Kind::Flag, noBound, noBound, ""},
  {"sub-ass-vsfilter-blur-compat", Kind::Flag, noBound, noBound, ""},
  {"sub-ass-hinting", Kind::Choice, noBound, noBound, "none|light|normal|native"},
  {"sub-ass-shaper", Kind::Choice, noBound, noBound, "simple|complex"},
  // Style fields of the subtitle renderer, each Name=Value; libmpv 0.35 has the first name.
  {"sub-ass-force-style", Kind::StyleOverrides, noBound, noBound, ""},
  {"sub-ass-style-overrides", Kind::StyleOverrides, noBound, noBound, ""},
  {"sub-fix-timing", Kind::Flag, noBound, noBound, ""},
  {"sub-gray", Kind::Flag, noBound, noBound, ""},
  {"sub-filter-sdh", Kind::Flag, noBound, noBound, ""},
  {"sub-filter-sdh-harder", Kind::Flag, noBound, noBound, ""},
  {"sub-scale-by-window", Kind::Flag, noBound, noBound, ""},
  {"sub-scale-with-window", Kind::Flag, noBound, noBound, ""},
  {"sub-ass-scale-with-window", Kind::Flag, noBound, noBound, ""},
  {"stretch-image-subs-to-screen", Kind::Flag, noBound, noBound, ""},
  {"image-subs-video-resolution", Kind::Flag, noBound, noBound, ""},
  {"sub-forced-only", Kind::Choice, noBound, noBound, "auto|yes|no"},

  // Languages and track choice. Language codes only rank the tracks a file has.
  {"alang", Kind::Languages, noBound, noBound, ""},
  {"slang", Kind::Languages, noBound, noBound, ""},
  {"vlang", Kind::Languages, noBound, noBound, ""},
  {"subs-with-matching-audio", Kind::Flag, noBound, noBound, ""},
  {"track-auto-selection", Kind::Flag, noBound, noBound, ""},

  // Network timeouts, and the user agent the page's load names: a header value with no line break
  // cannot add headers of its own.
  {"network-timeout", Kind::Number, 0, 600, ""},
  {"user-agent", Kind::HeaderText, noBound, noBound, ""},
  {"hls-bitrate", Kind::Integer, 0, 1e9, "no|min|max"},

  // Caching, within the memory ceiling.
  {"cache", Kind::Choice, noBound, noBound, "auto|yes|no"},
  {"cache-secs", Kind::Number, 0, MpvOptionTable::maxCacheSeconds, ""},
  {"cache-pause", Kind::Flag, noBound, noBound, ""},
  {"cache-pause-initial", Kind::Flag, noBound, noBound, ""},
  {"cache-pause-wait", Kind::Number, 0, 60, ""},
  {"demuxer-max-bytes", Kind::Bytes, 0, noBound, ""},
  {"demuxer-max-back-bytes", Kind::Bytes, 0, noBound, ""},
  {"demuxer-readahead-secs", Kind::Number, 0, MpvOptionTable::maxCacheSeconds, ""},
  {"demuxer-seekable-cache", Kind::Choice, noBound, noBound, "auto|yes|no"},
  {"demuxer-donate-buffer", Kind::Flag, noBound, noBound, ""},
};
// clang-format on

bool isChoice(const char* choices, const QString& value)
{
  // Compares whole entries, with case: "auto" is in "no|auto", while "Auto" and "aut" are not.
  // Splitting an empty list gives one empty entry, so an empty value would count as a choice of a
  // row without choices; callers with such rows have to test for that first.
  return QString::fromLatin1(choices).split(QLatin1Char('|')).contains(value);
}

// Both ends of the range are included: with 0 and 1, "1" passes and "1.01" does not.
std::optional<double> number(const QString& value, double min, double max)
{
  bool ok = false;
  const double n = value.toDouble(&ok);
  if (!ok || !std::isfinite(n) || n < min || n > max)
    return std::nullopt;
  return n;
}

bool matchesWhole(const QString& pattern, const QString& value)
{
  // anchoredPattern() ties the pattern to the very start and end of the text and groups it, so
  // each alternative in it has to cover the whole value. A plain "$" would also match before a
  // final line break.
  return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(value).hasMatch();
}

// Turns a size such as "1.5 KiB" into a plain count of bytes, here "1536". A fraction of a byte is
// cut off, so "0.5" becomes "0".
std::optional<QString> bytes(const QString& value)
{
  // At most 12 digits before the point and 6 after it, with no sign or exponent, so the amount
  // stays a finite double that is never negative. Unit letters may be in either case, and blanks
  // may stand before them.
  static const QRegularExpression form(QStringLiteral("^([0-9]{1,12}(?:\\.[0-9]{1,6})?)\\s*(b|kib|mib|gib)?$"),
                                       QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = form.match(value);
  if (!match.hasMatch())
    return std::nullopt;
  const QString unit = match.captured(2).toLower();
  // No unit and "b" both count single bytes; the other units are powers of 1024.
  const double scale = unit == QLatin1String("kib")   ? 1024.0
                       : unit == QLatin1String("mib") ? 1024.0 * 1024
                       : unit == QLatin1String("gib") ? 1024.0 * 1024 * 1024
                                                      : 1.0;
  const double amount = match.captured(1).toDouble() * scale;
  // Tested before the cast to qint64, while the amount is still a double that can hold far more
  // than the ceiling. The ceiling itself passes: "500MiB" is 524288000 and is taken, "0.5GiB" is
  // 536870912 and is refused.
  if (amount > double(MpvOptionTable::maxCacheBytes))
    return std::nullopt;
  return QString::number(qint64(amount));
}

}

const Row* MpvOptionTable::find(const QString& name)
{
  // C++ runs the initialiser of a local static once, even when several threads get here together.
  // The pointers lead into the constant table, so they stay valid for the whole run and callers
  // must not delete them.
  static const QHash<QString, const Row*> byName = [] {
    QHash<QString, const Row*> index;
    // insert() replaces an entry with the same key, so of two rows with one name only the later
    // would be found.
    for (const Row& row : table)
      index.insert(QString::fromLatin1(row.name), &row);
    return index;
  }();
  // The match is exact, including case, so the name has to arrive in the table's own spelling.
  return byName.value(name, nullptr);
}

QList<const Row*> MpvOptionTable::rows()
{
  // These point at the table's own rows, in table order. An option known under two names appears
  // as two rows.
  QList<const Row*> all;
  for (const Row& row : table)
    all.append(&row);
  return all;
}

// Text matched against a list or a pattern is returned unchanged. Integer, Number, Bytes and a
// decimal Aspect are rewritten from the parsed number, unless the value is one of the row's choice
// words. audioDevices matters to the AudioDevice kind alone.
std::optional<QString> MpvOptionTable::checkedValue(const Row& row, const QString& value,
                                                    const QStringList& audioDevices)
{
  switch (row.kind)
  {
    case Kind::Flag:
      // Only these two words pass: "true", "1" and "Yes" are refused.
      if (value == QLatin1String("yes") || value == QLatin1String("no"))
        return value;
      return std::nullopt;
    case Kind::Choice:
      return isChoice(row.choices, value) ? std::optional<QString>(value) : std::nullopt;
    case Kind::Integer:
    case Kind::Number:
    {
      // A word such as "auto" is tried before the number. The test for a non-empty list is needed
      // because isChoice() would otherwise take an empty value on rows that have no choices.
      if (*row.choices && isChoice(row.choices, value))
        return value;
      const std::optional<double> n = number(value, row.min, row.max);
      // For an Integer, "8.0" equals its floor and becomes "8", while "8.5" is refused.
      if (!n || (row.kind == Kind::Integer && std::floor(*n) != *n))
        return std::nullopt;
      // The spelling is not kept: an Integer given as "1e2" goes out as "100". Seventeen
      // significant digits let a double read back as the same value, so 0.1 goes out as
      // "0.10000000000000001". The cast cannot overflow, as the largest bound in the table is 1e9.
      return row.kind == Kind::Integer ? QString::number(qint64(*n)) : QString::number(*n, 'g', 17);
    }
    case Kind::ChoiceList:
    {
      // An empty list is libmpv's own default (the automatic choice, or none).
      if (value.isEmpty())
        return value;
      // Each part has to be a known word by itself. "alsa,pulse" passes, while "alsa," and
      // "alsa,,pulse" hold an empty entry and are refused, as is "alsa, pulse" because of the
      // blank.
      for (const QString& entry : value.split(QLatin1Char(',')))
      {
        if (!isChoice(row.choices, entry))
          return std::nullopt;
      }
      return value;
    }
    case Kind::Bytes:
      return bytes(value);
    case Kind::Color:
      // Takes # with 6 or 8 hex digits, or three or four parts from 0 to 1. "1/0.5/0" passes,
      // "1/0.5" has too few parts, and "1.5/0/0" goes above 1. The part rule is spelled twice
      // because the first part has no slash before it.
      if (matchesWhole(QStringLiteral("#([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})"), value) ||
          matchesWhole(QStringLiteral("(0|1|0?\\.[0-9]{1,6}|1\\.0{1,6})(/(0|1|0?\\.[0-9]{1,6}|1\\.0{1,6})){2,3}"),
                       value))
        return value;
      return std::nullopt;
    case Kind::Aspect:
      // Both sides of a ratio start with 1 to 9, so neither can be zero; "16:9" is returned as it
      // is.
      if (value == QLatin1String("-1") || value == QLatin1String("no") ||
          matchesWhole(QStringLiteral("[1-9][0-9]{0,4}:[1-9][0-9]{0,4}"), value))
        return value;
      // number() takes the lower bound itself, which is 0 in the row, so the extra test is what
      // refuses a zero ratio. "1.85" passes.
      if (const std::optional<double> n = number(value, row.min, row.max); n && *n > 0)
        return QString::number(*n, 'g', 17);
      return std::nullopt;
    case Kind::Languages:
      // Up to 32 codes of 1 to 16 characters, or none at all. "en,pt-BR" passes, "en,,de" does
      // not.
      if (value.isEmpty() || matchesWhole(QStringLiteral("[A-Za-z0-9-]{1,16}(,[A-Za-z0-9-]{1,16}){0,31}"), value))
        return value;
      return std::nullopt;
    case Kind::FontName:
      // Letters, digits, blanks and the punctuation family names use: no separator of a path or list.
      if (matchesWhole(QStringLiteral("[\\p{L}\\p{N} _.&+'-]{1,100}"), value))
        return value;
      return std::nullopt;
    case Kind::CodecList:
      // Up to 64 names. Capitals are outside the class, so "h264,hevc" passes and "H264" does not;
      // an empty value is refused.
      if (value == QLatin1String("all") ||
          matchesWhole(QStringLiteral("[a-z0-9_]{1,32}(,[a-z0-9_]{1,32}){0,63}"), value))
        return value;
      return std::nullopt;
    case Kind::ChannelLayouts:
      // Dots and parentheses are there for layouts such as "5.1(side)". Up to 16 layouts, with no
      // blanks between them.
      if (value == QLatin1String("auto") || value == QLatin1String("auto-safe") ||
          matchesWhole(QStringLiteral("[a-z0-9.()]{1,24}(,[a-z0-9.()]{1,24}){0,15}"), value))
        return value;
      return std::nullopt;
    case Kind::StyleOverrides:
      // Up to 32 fields, each with a value of at most 64 characters, which may be none. The value
      // class leaves out the comma, so a comma can only separate fields: "Bold=1,Outline=2" is two
      // of them.
      if (matchesWhole(
            QStringLiteral(
              "[A-Za-z]{1,32}=[\\p{L}\\p{N} _.&+#-]{0,64}(,[A-Za-z]{1,32}=[\\p{L}\\p{N} _.&+#-]{0,64}){0,31}"),
            value))
        return value;
      return std::nullopt;
    case Kind::HeaderText:
      // The length is tested first, so the pattern never runs on longer text. The pattern refuses
      // control and format characters and the line and paragraph separators, which covers carriage
      // return and line feed. An empty text passes.
      if (value.size() <= 512 && matchesWhole(QStringLiteral("[^\\p{Cc}\\p{Cf}\\p{Zl}\\p{Zp}]*"), value))
        return value;
      return std::nullopt;
    case Kind::AudioDevice:
      // The name has to equal a listed one exactly. With an empty audioDevices only "auto" passes.
      if (value == QLatin1String("auto") || audioDevices.contains(value))
        return value;
      return std::nullopt;
  }
  // Reached only when the kind matches none of the cases, and the value is refused then. The
  // switch has no default, so a compiler that checks enum switches can point out a new Kind
  // without a case.
  return std::nullopt;
}
