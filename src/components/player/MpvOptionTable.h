#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The libmpv options a page or the settings file may set, and nothing else: every row names one
// option with the kind of value it takes and its bounds. An option that is not a row is refused, so
// an option nobody thought of is never let through by default.
//
// To add an option: one row in MpvOptionTable.cpp, in the group of what it changes, with the
// narrowest kind that fits (a flag, a number with bounds, a list of choices) and, for a text kind, a
// comment on why any text of that form is safe; then one row in tst_mpvoptiontable. Options that start
// programs, load scripts, read or write files, name a file, device, address, library, script or
// filter graph, or raise the amount libmpv logs stay out.
namespace MpvOptionTable
{
enum class Kind
{
  Flag,           // yes or no
  Integer,        // whole number within [min, max]; the row's choices are also taken
  Number,         // decimal number within [min, max]; the row's choices are also taken
  Choice,         // one of the row's choices
  ChoiceList,     // a comma-separated list of the row's choices
  Bytes,          // a size in bytes (with b, KiB, MiB, GiB), at most the memory ceiling
  Color,          // #RRGGBB, #AARRGGBB or r/g/b[/a] with parts in [0, 1]
  Aspect,         // -1, no, a ratio W:H or a number within [min, max]
  Languages,      // comma-separated language codes
  FontName,       // a font family name
  CodecList,      // comma-separated codec names, or "all"
  ChannelLayouts, // auto, auto-safe, or comma-separated channel layouts
  StyleOverrides, // comma-separated ASS style fields Name=Value
  AudioDevice,    // "auto" or a device of libmpv's current audio-device-list
  HeaderText,     // a text sent in an HTTP header: printable, at most 512 characters
};

struct Row
{
  const char* name;
  Kind kind;
  double min;
  double max;
  // Choices separated by "|": the values of a Choice, the entries of a ChoiceList, the words an
  // Integer or Number also takes.
  const char* choices;
};

// The largest amount of memory one option may give libmpv's demuxer cache: the largest cache the
// video settings offer.
constexpr qint64 maxCacheBytes = qint64(500) * 1024 * 1024;
// The longest read-ahead and cache duration an option may ask for, in seconds.
constexpr double maxCacheSeconds = 3600;

// The row of an option, by the name libmpv knows it under, or nullptr.
const Row* find(const QString& name);

// Every row, for the tests.
QList<const Row*> rows();

// The value as libmpv is to be given it, or nothing when the row refuses it. audioDevices are the
// names of libmpv's current audio-device-list.
std::optional<QString> checkedValue(const Row& row, const QString& value, const QStringList& audioDevices);
}
