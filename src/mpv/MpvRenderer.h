#pragma once

#include <QQuickFramebufferObject>
#include <QSGNode>
#include <memory>

#include <mpv/render_gl.h>

#include "mpv/MpvController.h"

class MpvAbstractItem;
struct MpvUpdateTarget;

// Runs on Qt Quick's render thread only.
class MpvRenderer : public QQuickFramebufferObject::Renderer
{
public:
  MpvRenderer(MpvAbstractItem* item, MpvController::Handle handle, std::shared_ptr<MpvUpdateTarget> target);
  ~MpvRenderer() override;

  void synchronize(QQuickFramebufferObject* item) override;
  // Draws the current picture into the framebuffer the window's frame is being drawn into.
  void render() override;
  // Asks for the window to be drawn again; on the render thread, without waiting for the GUI thread.
  void requestFrame();

private:
  static void onUpdate(void* context);
  bool createContext();

  MpvController::Handle m_handle;
  std::shared_ptr<MpvUpdateTarget> m_target;
  mpv_render_context* m_context = nullptr;
  QQuickWindow* m_window = nullptr;
  bool m_tried = false;
};

// The item's scene-graph node: draws nothing itself, has the renderer draw at the start of each of the
// window's frames, and deletes the renderer (on the render thread, with the scene's context current)
// when Qt Quick deletes the node.
class MpvUnderlayNode : public QSGNode
{
public:
  MpvUnderlayNode(MpvRenderer* renderer, QQuickWindow* window);
  ~MpvUnderlayNode() override;

  MpvRenderer* renderer() const { return m_renderer; }

private:
  MpvRenderer* m_renderer;
  QMetaObject::Connection m_connection;
};
