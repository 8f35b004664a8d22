#pragma once

#include <QQuickFramebufferObject>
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
  void render() override;
  // Asks for the framebuffer to be drawn again; on the render thread, without waiting for the GUI thread.
  void requestFrame() { update(); }

private:
  static void onUpdate(void* context);
  bool createContext();

  MpvController::Handle m_handle;
  std::shared_ptr<MpvUpdateTarget> m_target;
  mpv_render_context* m_context = nullptr;
  bool m_tried = false;
};
