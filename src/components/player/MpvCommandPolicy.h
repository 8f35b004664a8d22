#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <mpv/client.h>

// Decides what a page, an input map or a setting may send to libmpv, by what is allowed: commands
// only when they are playback commands on playback properties, addresses only when they are http or
// https, options only when MpvOptionTable has a row for them and the value fits it. Each check reads
// the text the way libmpv does, so no spelling it accepts slips through.
class MpvCommandPolicy
{
public:
  // The refused part of a libmpv command text (the command, "command property", or the text that
  // cannot be read), or empty when every command in it may run.
  static QString refusedCommand(const QByteArray& text);

  // An option as libmpv is to be given it, or why it is refused.
  struct Option
  {
    QString name;
    QString value;
    // Empty when allowed.
    QString refusal;
    bool allowed() const { return refusal.isEmpty(); }
  };
  // Names are read as libmpv reads them (case, "_", leading dashes, "options/" and
  // "file-local-options/"); the answer carries the table's own name and the value as checked.
  // audioDevices are the names of libmpv's current audio-device-list.
  static Option allowedOption(const QString& name, const QString& value, const QStringList& audioDevices);

  // The address a page gave, as libmpv is to be given it: only plain http and https addresses with a
  // host pass. libmpv opens far more than the network (local paths, file:, its own av://, lavf://,
  // lavfi://, edl://, memory://, fd:// and null:// streams, some of which run filter graphs that read
  // and write files or listen on ports), so anything else is refused with one warning, prefixed with
  // caller, and answers an empty text.
  static QString pageAddress(const QString& address, const char* caller);

  // Runs the command text on the handle when it may run; otherwise logs one warning, prefixed with
  // caller, and runs nothing. Answers libmpv's result, or MPV_ERROR_NOT_IMPLEMENTED when refused.
  static int runCommand(mpv_handle* handle, const QString& text, const char* caller);
};
