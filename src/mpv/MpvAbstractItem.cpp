#include "mpv/MpvAbstractItem.h"

#include <QMetaObject>
#include <QQuickWindow>
#include <clocale>

#include "mpv/MpvController.h"
#include "mpv/MpvRenderer.h"

MpvAbstractItem::MpvAbstractItem(QQuickItem* parent)
  : QQuickFramebufferObject(parent), m_updateTarget(std::make_shared<MpvUpdateTarget>())
{
  m_updateTarget->item = this;

  // libmpv refuses to start under a locale whose decimal separator is not a dot; the application
  // object, which exists by now, may have set one from the environment.
  std::setlocale(LC_NUMERIC, "C");

  m_controllerThread.setObjectName(QStringLiteral("MpvController"));
  m_controller = new MpvController;
  m_controller->moveToThread(&m_controllerThread);
  m_controllerThread.start();

  // The core is there once the constructor returns: callers may use the controller at once.
  QMetaObject::invokeMethod(m_controller, &MpvController::init, Qt::BlockingQueuedConnection);

  connect(this, &MpvAbstractItem::setProperty, m_controller, &MpvController::setProperty, Qt::QueuedConnection);
}

MpvAbstractItem::~MpvAbstractItem()
{
  {
    QMutexLocker locker(&m_updateTarget->mutex);
    m_updateTarget->item = nullptr;
  }

  m_controllerThread.quit();
  m_controllerThread.wait();
  // The renderer may still hold the core; it is destroyed once the render context is freed as well.
  delete m_controller;
}

QQuickFramebufferObject::Renderer* MpvAbstractItem::createRenderer() const
{
  auto* self = const_cast<MpvAbstractItem*>(this);
  return new MpvRenderer(self, m_controller->sharedHandle(), m_updateTarget);
}

QSGNode* MpvAbstractItem::updatePaintNode(QSGNode* node, UpdatePaintNodeData*)
{
  // On the render thread with the GUI thread blocked. The node draws nothing; it owns the renderer, so
  // that the renderer goes with the item's scene-graph resources, on the render thread.
  auto* underlay = static_cast<MpvUnderlayNode*>(node);
  // An item with no area shows nothing and gets no render context.
  if (width() <= 0 || height() <= 0)
  {
    delete underlay;
    return nullptr;
  }
  if (!underlay && window())
    underlay = new MpvUnderlayNode(static_cast<MpvRenderer*>(createRenderer()), window());
  if (underlay)
    underlay->renderer()->synchronize(this);
  return underlay;
}

void MpvAbstractItem::itemChange(ItemChange change, const ItemChangeData& value)
{
  if (change == ItemVisibleHasChanged)
  {
    m_updateTarget->shown = value.boolValue;
    if (window())
      window()->update();
  }
  QQuickFramebufferObject::itemChange(change, value);
}
