#include <QDebug>

#include "input/InputComponent.h"
#include "mpv/MpvController.h"
#include "components/player/MpvCommandPolicy.h"
#include "components/player/PlayerComponent.h"

void PlayerComponent::postInitialize()
{
  InputComponent::instance()->addHostCommand(QStringLiteral("player"), this, "userCommand");
}

void PlayerComponent::userCommand(const QString& command)
{
  if (!m_mpv || !m_mpv->mpv())
    return;

  // The page is the server's content: it may drive playback, never start programs or write files.
  const int result = MpvCommandPolicy::runCommand(m_mpv->mpv(), command, "PlayerComponent::userCommand");
  // It may have changed any option behind the controller.
  m_mpv->forgetWrittenValues();
  if (result < 0 && result != MPV_ERROR_NOT_IMPLEMENTED)
    qDebug() << "PlayerComponent::userCommand:" << command << "failed:" << mpv_error_string(result);
}
