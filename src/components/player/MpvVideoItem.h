#pragma once

#include <QPointer>

#include "mpv/MpvAbstractItem.h"

class PlayerComponent;

// The video item of the main window. It hands its libmpv controller to the player component once
// both the render context exists and the player has introduced itself, whichever comes last.
class MpvVideoItem : public MpvAbstractItem
{
  Q_OBJECT
  Q_CLASSINFO("QML.Element", "auto")

public:
  explicit MpvVideoItem(QQuickItem* parent = nullptr);

  void setPlayerComponent(PlayerComponent* player);

private:
  void onReady();
  void initializeIfReady();

  PlayerComponent* m_player = nullptr;
  bool m_initialized = false;
  bool m_ready = false;
};

void qml_register_types_Lumivane();
