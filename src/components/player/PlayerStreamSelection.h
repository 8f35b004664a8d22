#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>

class MpvController;
class PlayerOpenBound;

// The audio and subtitle tracks the page chose, as its selectors: a track number (negative: none), "#id",
// or "#id,address" of an external track libmpv adds first. The selectors of the item loading now wait
// for its preloaded hook, when libmpv knows the file's tracks. An external track is added without
// waiting for libmpv, under the open bound; its selection is made when libmpv has answered.
class PlayerStreamSelection
{
public:
  void setAudio(const QVariant& selector)
  {
    m_audio = selector;
    m_failed[0].clear();
  }
  void setSubtitle(const QVariant& selector)
  {
    m_subtitle = selector;
    m_failed[1].clear();
  }
  void setOpenBound(PlayerOpenBound* bound) { m_bound = bound; }

  // Applies both selectors, subtitles first.
  void apply(MpvController& mpv);
  void applyAudio(MpvController& mpv) { select(mpv, m_audio, false); }
  void applySubtitle(MpvController& mpv) { select(mpv, m_subtitle, true); }

  // libmpv's answer to an add this selection made: the selector, when it still names that address, is
  // applied again. False for a reply that is not one of ours.
  bool addFinished(MpvController& mpv, quint64 replyId, bool failed);

private:
  struct Adding
  {
    bool subtitles;
    QString url;
  };

  void select(MpvController& mpv, const QVariant& selector, bool subtitles);
  // The tracks of an external file, or the file's own tracks for an empty address.
  static QVariantList tracksOf(MpvController& mpv, const QString& url);
  // The address of a "#id,address" selector as checked for libmpv, empty for any other.
  static QString addressOf(const QVariant& selector);
  bool adding(const QString& url, bool subtitles) const;

  QVariant m_audio;
  QVariant m_subtitle;
  PlayerOpenBound* m_bound = nullptr;
  QHash<quint64, Adding> m_adding;
  // Addresses libmpv could not add for the current selectors, audio [0] and subtitles [1]: not tried again
  // until the page chooses anew.
  QSet<QString> m_failed[2];
  quint64 m_nextReplyId = 1;
};
