/*
 * Turns the selectors stored by the page into writes of libmpv's aid and sid properties. A plain
 * number is written at once, while an address libmpv has no track for starts an asynchronous add
 * and leaves the property untouched. When the reply arrives, addFinished runs select again, which
 * now finds either the track or the recorded failure. Pending adds are keyed by reply id, so
 * replies can be matched in whatever order they come.
 */
#include "components/player/PlayerStreamSelection.h"

#include "mpv/MpvController.h"
#include "components/player/MpvCommandPolicy.h"
#include "components/player/PlayerOpenBound.h"

void PlayerStreamSelection::apply(MpvController& mpv)
{
  applySubtitle(mpv);
  applyAudio(mpv);
}

// The list is read anew on each call, so a track added a moment ago is seen. Audio and subtitle
// tracks come back mixed; select compares the type itself.
QVariantList PlayerStreamSelection::tracksOf(MpvController& mpv, const QString& url)
{
  QVariantList found;
  for (const QVariant& entry : mpv.getProperty(QStringLiteral("track-list")).toList())
  {
    const QVariantMap track = entry.toMap();
    const bool external = track.value(QStringLiteral("external")).toBool();
    if (url.isEmpty() ? !external : (external && track.value(QStringLiteral("external-filename")).toString() == url))
      found.append(track);
  }
  return found;
}

QString PlayerStreamSelection::addressOf(const QVariant& selector)
{
  const QString text = selector.toString();
  const int comma = text.indexOf(QLatin1Char(','));
  // A selector such as "#3," ends at its comma and so has no address, just like "#3" or "3".
  if (!text.startsWith(QLatin1Char('#')) || comma < 0 || comma + 1 == text.size())
    return QString();
  return MpvCommandPolicy::pageAddress(text.mid(comma + 1), "PlayerComponent::reselectStream");
}

bool PlayerStreamSelection::adding(const QString& url, bool subtitles) const
{
  for (const Adding& add : m_adding)
  {
    if (add.subtitles == subtitles && add.url == url)
      return true;
  }
  return false;
}

bool PlayerStreamSelection::addFinished(MpvController& mpv, quint64 replyId, bool failed)
{
  const auto it = m_adding.constFind(replyId);
  if (it == m_adding.cend())
    return false;
  // Copied because the erase below invalidates the iterator, and select may insert into the same
  // hash.
  const Adding add = *it;
  m_adding.erase(it);
  if (m_bound)
    m_bound->end(replyId);
  // Must be recorded before select runs, or select would find no track and issue the same add
  // again.
  if (failed)
    m_failed[add.subtitles ? 1 : 0].insert(add.url);
  const QVariant& selector = add.subtitles ? m_subtitle : m_audio;
  // The page may have chosen another track meanwhile, or the file may be gone.
  if (addressOf(selector) == add.url)
    select(mpv, selector, add.subtitles);
  return true;
}

void PlayerStreamSelection::select(MpvController& mpv, const QVariant& selector, bool subtitles)
{
  const QString type = subtitles ? QStringLiteral("sub") : QStringLiteral("audio");
  const QString property = subtitles ? QStringLiteral("sid") : QStringLiteral("aid");
  const QString addCommand = subtitles ? QStringLiteral("sub-add") : QStringLiteral("audio-add");

  const QString text = selector.toString();
  // Convertible by type, not by value: a text without "#" counts as its number, an empty one as 0.
  if (!text.startsWith(QLatin1Char('#')) && selector.canConvert<int>())
  {
    const int number = selector.toInt();
    if (number < 0)
      mpv.setProperty(property, QStringLiteral("no"));
    else
      mpv.setProperty(property, number);
    return;
  }

  QString id;
  QString url;
  if (text.startsWith(QLatin1Char('#')))
  {
    const int comma = text.indexOf(QLatin1Char(','));
    if (comma < 0)
    {
      id = text.mid(1);
    }
    else
    {
      // "#2,address" has its comma at index 2, giving id "2"; "#,address" gives an empty id, and
      // the track is then looked up by its address.
      id = text.mid(1, comma - 1);
      url = text.mid(comma + 1);
    }
  }
  else if (text.isEmpty() || !selector.isValid())
  {
    mpv.setProperty(property, QStringLiteral("no"));
    return;
  }

  if (!url.isEmpty())
  {
    // The page's address goes to libmpv's sub-add and audio-add, which open whatever libmpv opens.
    url = MpvCommandPolicy::pageAddress(url, "PlayerComponent::reselectStream");
    if (url.isEmpty())
      return;
  }

  // A failed address falls through to the choice below: "#,address" then ends as "no" for
  // subtitles and "1" for audio, while "#2,address" still writes 2.
  if (!url.isEmpty() && tracksOf(mpv, url).isEmpty() && !m_failed[subtitles ? 1 : 0].contains(url))
  {
    // Chosen when libmpv has it, in addFinished.
    if (adding(url, subtitles))
      return;
    const quint64 replyId = m_nextReplyId++;
    if (mpv.commandAsync(QStringList{addCommand, url}, replyId) >= 0)
    {
      m_adding.insert(replyId, Adding{subtitles, url});
      if (m_bound)
        m_bound->begin(replyId);
      return;
    }
    // A command refused at once gets no reply to wait for, so it counts as failed and the choice
    // is made now.
    m_failed[subtitles ? 1 : 0].insert(url);
  }

  QString selected = QStringLiteral("no");
  if (id.isEmpty())
  {
    // A bare "#" has neither id nor address: the file's own tracks carry no external filename,
    // which equals the empty url, so the first one of the right type wins.
    for (const QVariant& entry : tracksOf(mpv, url))
    {
      const QVariantMap track = entry.toMap();
      if (track.value(QStringLiteral("type")).toString() == type &&
          track.value(QStringLiteral("external-filename")).toString() == url)
      {
        selected = track.value(QStringLiteral("id")).toString();
        break;
      }
    }
  }
  else
  {
    selected = id;
  }

  // Audio always gets a track.
  if ((!subtitles || !id.isEmpty()) && selected == QLatin1String("no"))
    selected = QStringLiteral("1");

  mpv.setProperty(property, selected);
}
