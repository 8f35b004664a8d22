#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

class MpvController;

// The audio and subtitle tracks the page chose, as its selectors: a track number (negative: none), "#id",
// or "#id,address" of an external track libmpv adds first. The selectors of the item loading now wait
// for its preloaded hook, when libmpv knows the file's tracks.
class PlayerStreamSelection
{
public:
  void setAudio(const QVariant& selector) { m_audio = selector; }
  void setSubtitle(const QVariant& selector) { m_subtitle = selector; }

  // Applies both selectors, subtitles first.
  void apply(MpvController& mpv) const;
  void applyAudio(MpvController& mpv) const { select(mpv, m_audio, false); }
  void applySubtitle(MpvController& mpv) const { select(mpv, m_subtitle, true); }

private:
  static void select(MpvController& mpv, const QVariant& selector, bool subtitles);
  // The tracks of an external file, or the file's own tracks for an empty address.
  static QVariantList tracksOf(MpvController& mpv, const QString& url);

  QVariant m_audio;
  QVariant m_subtitle;
};
