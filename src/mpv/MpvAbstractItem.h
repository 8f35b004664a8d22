#pragma once

#include <QMutex>
#include <QPointer>
#include <QQuickFramebufferObject>
#include <QThread>
#include <atomic>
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
  // The picture is drawn under the whole scene, so the item's own visibility has to be asked for.
  std::atomic<bool> shown{true};
};

// A Qt Quick item that shows one libmpv core through libmpv's OpenGL render API. The core lives in an
// MpvController on a thread of its own; Qt Quick's render thread creates the render context, draws the
// picture and frees the context again. The picture is drawn straight into the window's framebuffer at
// the start of each frame, under the rest of the scene: the item covers the whole window, and a
// framebuffer of its own would cost every video frame a second full-window pass.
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

protected:
  QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
  QThread m_controllerThread;
  MpvController* m_controller = nullptr;
  std::shared_ptr<MpvUpdateTarget> m_updateTarget;
};
