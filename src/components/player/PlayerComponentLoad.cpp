#include <QDebug>
#include <QUrl>

#include "components/display/DisplayComponent.h"
#include "input/InputComponent.h"
#include "mpv/MpvController.h"
#include "components/player/AlbumArtProvider.h"
#include "components/player/MpvCommandPolicy.h"
#include "components/player/PlayerComponent.h"
#include "components/player/PlayerLoadHolds.h"
#include "settings/SettingsComponent.h"

namespace
{
QVariant setting(const char* section, const char* key)
{
  return SettingsComponent::instance()->value(QString::fromLatin1(section), QString::fromLatin1(key));
}

// libmpv's length-prefixed quoting: "%N%" and then exactly N bytes, whatever they hold, so a value
// from the page cannot close the entry and add options of its own.
QString quotedValue(const QString& value)
{
  return QStringLiteral("%") + QString::number(value.toUtf8().size()) + QStringLiteral("%") + value;
}
}

bool PlayerComponent::load(const QString& url, const QVariantMap& options, const QVariantMap& metadata,
                           const QVariant& audioStream, const QVariant& subtitleStream)
{
  // A refused address leaves what plays alone; the page's player hears of it as a failed item.
  if (MpvCommandPolicy::pageAddress(url, "PlayerComponent::load").isEmpty())
  {
    Q_EMIT error(tr("This address cannot be played."));
    return false;
  }
  stop();
  queueMedia(url, options, metadata, audioStream, subtitleStream);
  return true;
}

bool PlayerComponent::load(const QString& url, const QVariantMap& options, const QVariantMap& metadata,
                           const QVariant& audioStream)
{
  return load(url, options, metadata, audioStream, QVariant());
}

bool PlayerComponent::load(const QString& url, const QVariantMap& options, const QVariantMap& metadata)
{
  return load(url, options, metadata, QVariant(), QVariant());
}

QString PlayerComponent::fileOptionText(const QVariantMap& options, const QVariantMap& metadata)
{
  QString text;

  const quint64 startMilliseconds = options.value(QStringLiteral("startMilliseconds")).toULongLong();
  if (startMilliseconds != 0)
    text += QStringLiteral("start=+") + QString::number(startMilliseconds / 1000.0, 'g', 6) + QStringLiteral(",");

  // Tracks are chosen once the file is open, at the preloaded hook.
  text += QStringLiteral("aid=no,");
  text += QStringLiteral("sid=no,");

  if (metadata.value(QStringLiteral("type")).toString() == QLatin1String("music"))
    text += QStringLiteral("vid=no,");

  text += QStringLiteral("pause=") + (options.value(QStringLiteral("autoplay")).toBool() ? QStringLiteral("no") : QStringLiteral("yes")) + QStringLiteral(",");

  const QString userAgent = metadata.value(QStringLiteral("headers")).toMap().value(QStringLiteral("User-Agent")).toString();
  if (!userAgent.isEmpty())
    text += QStringLiteral("user-agent=") + quotedValue(userAgent) + QStringLiteral(",");

  text += QStringLiteral("ad=,");
  text += QStringLiteral("vd=");
  return text;
}

void PlayerComponent::queueMedia(const QString& url, const QVariantMap& options, const QVariantMap& metadata,
                                 const QVariant& audioStream, const QVariant& subtitleStream)
{
  if (!mpvReady("queueMedia"))
    return;

  const QString address = MpvCommandPolicy::pageAddress(url, "PlayerComponent::queueMedia");
  if (address.isEmpty())
    return;

  // A key still held from the previous item must not repeat into this one.
  InputComponent::instance()->stopAutoRepeat();

  m_mediaFrameRate = metadata.value(QStringLiteral("frameRate")).toFloat();

  updateVideoConfiguration();

  const QString optionText = fileOptionText(options, metadata);

  // The hooks of this item read them.
  m_streams.setAudio(audioStream);
  m_streams.setSubtitle(subtitleStream);

  const QUrl qurl(address);
  QStringList command {QStringLiteral("loadfile"), address, QStringLiteral("append-play")};
  if (m_loadfileTakesIndex)
    command << QStringLiteral("-1");
  command << optionText;
  m_mpv->command(command);

  const QVariantMap meta = metadata.value(QStringLiteral("metadata")).toMap();
  const QUrl baseUrl = qurl.adjusted(QUrl::RemovePath | QUrl::RemoveQuery);
  Q_EMIT onMetaData(meta, baseUrl);
  m_albumArtProvider->request(meta, baseUrl);
}

void PlayerComponent::stop()
{
  if (!mpvReady("stop"))
    return;
  m_loadHolds->release();
  m_mpv->command(QStringList {QStringLiteral("stop")});
}

void PlayerComponent::clearQueue()
{
  if (!mpvReady("clearQueue"))
    return;
  m_mpv->command(QStringList {QStringLiteral("playlist_clear")});
}

bool PlayerComponent::matchDisplayToVideo()
{
  qDebug() << "Video framerate:" << m_mediaFrameRate << "fps";

  if (!setting("video", "refreshrate.auto_switch").toBool())
  {
    qDebug() << "Not switching refresh-rate (disabled by settings).";
    return false;
  }
  if (!setting("main", "fullscreen").toBool())
  {
    qDebug() << "Not switching refresh-rate (not in fullscreen mode).";
    return false;
  }
  if (m_mediaFrameRate < 1)
  {
    qDebug() << "Not switching refresh-rate (no known video framerate).";
    return false;
  }

  m_loadHolds->cancelRestore();
  if (switchDisplayForFrameRate(m_mediaFrameRate))
  {
    updateVideoConfiguration();
    return true;
  }

  qDebug() << "Switching refresh-rate failed or unnecessary.";
  return false;
}

bool PlayerComponent::switchDisplayForFrameRate(float frameRate)
{
  return DisplayComponent::instance()->switchForFrameRate(frameRate);
}

void PlayerComponent::restorePreviousDisplayMode()
{
  DisplayComponent::instance()->restorePreviousVideoMode();
}

void PlayerComponent::holdForDisplaySwitch(const std::function<void()>& resume)
{
  // One still waiting goes on before the next file is looked at.
  m_loadHolds->release();

  if (matchDisplayToVideo())
  {
    m_loadHolds->hold(resume, setting("video", "refreshrate.delay").toDouble());
    return;
  }

  qInfo() << "resuming loading";
  resume();
}

void PlayerComponent::selectStreams()
{
  if (mpvReady("reselectStream"))
    m_streams.apply(*m_mpv);
}

void PlayerComponent::handleHook(mpv_event_hook* hook)
{
  if (!m_mpv)
    return;

  const QByteArray name(hook->name);
  const uint64_t id = hook->id;
  if (name == "on_load")
  {
    QPointer<MpvController> controller = m_mpv;
    holdForDisplaySwitch([controller, id]() {
      if (controller && controller->mpv())
        mpv_hook_continue(controller->mpv(), id);
    });
  }
  else if (name == "on_preloaded")
  {
    selectStreams();
    mpv_hook_continue(m_mpv->mpv(), id);
  }
}

void PlayerComponent::handleClientMessage(mpv_event_client_message* message)
{
  if (!m_mpv || message->num_args <= 2 || qstrcmp(message->args[0], "hook_run") != 0)
    return;

  const QByteArray replyId(message->args[1]);
  const QString hookId = QString::fromUtf8(message->args[2]);
  if (replyId == "1")
  {
    QPointer<MpvController> controller = m_mpv;
    holdForDisplaySwitch([controller, hookId]() {
      if (controller)
        controller->command(QStringList {QStringLiteral("hook-ack"), hookId});
    });
  }
  else if (replyId == "2")
  {
    selectStreams();
    m_mpv->command(QStringList {QStringLiteral("hook-ack"), hookId});
  }
}
