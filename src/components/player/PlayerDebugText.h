#pragma once

#include <QString>

class MpvController;
class QTextStream;

// The playback statistics shown in the debug overlay, read from libmpv's on-screen-display texts.
class PlayerDebugText
{
public:
  // displayRefreshRate: the display's current rate as the display component reports it.
  PlayerDebugText(MpvController* controller, double displayRefreshRate);

  // The whole text; empty without libmpv or while it is idle.
  QString text();

  // One property's on-screen text, cut at 400 characters and with credentials masked; "-" for none.
  QString osdPropertyText(const char* property);
  void appendAudioFormat(QTextStream& stream, const QString& property);

private:
  bool flag(const char* property);

  MpvController* m_mpv;
  double m_displayRefreshRate;
};
