#pragma once

#include <QByteArray>
#include <QString>

#include <mpv/client.h>

// Decides what a page, an input map or a setting may send to libmpv. Commands pass only when they
// are playback commands on playback properties; options pass unless they load code, start programs,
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

  // Runs the command text on the handle when it may run; otherwise logs one warning, prefixed with
  // caller, and runs nothing. Answers libmpv's result, or MPV_ERROR_NOT_IMPLEMENTED when refused.
  static int runCommand(mpv_handle* handle, const QString& text, const char* caller);
};
