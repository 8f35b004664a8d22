/*
 * Joins two events that can come in either order, the item's ready signal and the call of
 * setPlayerComponent(). Each records its part and calls initializeIfReady(), which returns until
 * both are there, then hands over the controller and starts the player's libmpv set-up once.
 */
#include "components/player/MpvVideoItem.h"

#include <QDebug>
#include <QQmlEngine>

#include "base/app/FatalException.h"
#include "base/paths/LegacyNames.h"
#include "mpv/MpvController.h"
#include "components/player/PlayerComponent.h"

MpvVideoItem::MpvVideoItem(QQuickItem* parent) : MpvAbstractItem(parent)
{
  connect(this, &MpvAbstractItem::ready, this, &MpvVideoItem::onReady);
  qDebug() << "MpvVideoItem constructed";

  Q_EMIT setProperty(QStringLiteral("vo"), QStringLiteral("libmpv"));
  Q_EMIT setProperty(QStringLiteral("gpu-api"), QStringLiteral("opengl"));
  Q_EMIT setProperty(QStringLiteral("opengl-es"), QStringLiteral("no"));
}

void MpvVideoItem::setPlayerComponent(PlayerComponent* player)
{
  qDebug() << "MpvVideoItem::setPlayerComponent called, mpvController():" << mpvController();
  m_player = player;
  initializeIfReady();
}

void MpvVideoItem::onReady()
{
  qDebug() << "MpvVideoItem ready() signal fired!";
  m_ready = true;
  initializeIfReady();
}

void MpvVideoItem::initializeIfReady()
{
  if (m_initialized)
  {
    qDebug() << "MpvVideoItem is already initialized, ignoring";
    return;
  }
  if (!m_ready)
  {
    qDebug() << "MpvVideoItem not ready yet, waiting for ready() signal";
    return;
  }
  if (!m_player)
  {
    qDebug() << "MpvVideoItem has no player, waiting for setPlayerComponent()";
    return;
  }

  // Set first: a set-up that throws is not attempted again.
  m_initialized = true;
  qDebug() << "MpvVideoItem ready, initializing now";
  // A controller set earlier stays. This comes before setUpMpv(), which throws when the player has
  // no controller.
  if (!m_player->mpvController())
    m_player->setMpvController(mpvController());
  // Runs from the item's ready signal once the event loop is going.
  FatalException::runInEventLoop([this] { m_player->setUpMpv(); });
}

// The player component calls this before it registers the item's types under the same module and
// version.
Q_DECL_EXPORT void qml_register_types_Lumivane()
{
  qmlRegisterModule(LegacyNames::qmlModule, 1, 0);
}
