#pragma once

#include <QMutex>
#include <QPointer>
#include <QQuickFramebufferObject>
#include <QThread>
#include <memory>

class MpvController;
class MpvRenderer;
class QQuickWindow;

// Shared between an item and its renderer: libmpv's update callback reaches them only through this, so
// a callback that races with their destruction finds nothing rather than something dangling.
struct MpvUpdateTarget : std::enable_shared_from_this<MpvUpdateTarget>
{
  QMutex mutex;
  QQuickItem* item = nullptr;
  // Set while the render context exists, when Qt Quick renders on a thread of its own: new frames are
  // then asked for on that thread, so that libmpv never waits for the GUI thread to draw (the GUI
  // thread may itself be waiting in libmpv).
  QQuickWindow* window = nullptr;
  MpvRenderer* renderer = nullptr;
};

// A Qt Quick item that shows one libmpv core through libmpv's OpenGL render API. The core lives in an
// MpvController on a thread of its own; Qt Quick's render thread creates the render context, draws into
// the item's framebuffer object and frees the context again.
class MpvAbstractItem : public QQuickFramebufferObject
{
  Q_OBJECT

public:
  explicit MpvAbstractItem(QQuickItem* parent = nullptr);
  ~MpvAbstractItem() override;

  Renderer* createRenderer() const override;

  MpvController* mpvController() const { return m_controller; }

Q_SIGNALS:
  // Emitted once, on the render thread, right after the render context exists.
  void ready();
  // Delivered queued to the controller's thread, in emission order.
  void setProperty(const QString& name, const QVariant& value);

private:
  QThread m_controllerThread;
  MpvController* m_controller = nullptr;
  std::shared_ptr<MpvUpdateTarget> m_updateTarget;
};
