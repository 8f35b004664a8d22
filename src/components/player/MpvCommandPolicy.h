#pragma once

#include <QByteArray>
#include <QString>

#include <mpv/client.h>

// Decides what a page, an input map or a setting may send to libmpv. Commands pass only when they
// are playback commands on playback properties; addresses only when they are http or https; options pass unless they load code, start programs,
// open sockets, write files or read arbitrary local files. Both checks read the text the way libmpv
// does, so no spelling it accepts slips through.
class MpvCommandPolicy
{
public:
  // The refused part of a libmpv command text (the command, "command property", or the text that
  // cannot be read), or empty when every command in it may run.
  static QString refusedCommand(const QByteArray& text);

  // The option name as it was refused, or empty when the option may be set to that value.
  static QString refusedOption(const QString& name, const QString& value);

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
