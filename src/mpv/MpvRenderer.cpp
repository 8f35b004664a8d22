#include "mpv/MpvRenderer.h"

#include <QDebug>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QRunnable>
#include <QThread>

#include "mpv/MpvAbstractItem.h"

namespace
{
void* procAddress(void*, const char* name)
{
  QOpenGLContext* context = QOpenGLContext::currentContext();
  return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}
}

MpvRenderer::MpvRenderer(MpvAbstractItem*, MpvController::Handle handle, std::shared_ptr<MpvUpdateTarget> target)
  : m_handle(std::move(handle)), m_target(std::move(target))
{
}

MpvRenderer::~MpvRenderer()
{
  // Called on the render thread with the scene's context current, as libmpv requires; the core
  // (possibly the last reference to it) goes only after its render context.
  if (m_context)
  {
    mpv_render_context_set_update_callback(m_context, nullptr, nullptr);
    mpv_render_context_free(m_context);
  }
  {
    QMutexLocker locker(&m_target->mutex);
    m_target->window = nullptr;
    m_target->renderer = nullptr;
  }
  m_context = nullptr;
  m_handle.reset();
}

bool MpvRenderer::createContext()
{
  if (!m_handle)
    return false;

  mpv_opengl_init_params glParams{procAddress, nullptr};
  int advanced = 0;
  mpv_render_param params[] = {
    {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
    {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glParams},
    {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
    {MPV_RENDER_PARAM_INVALID, nullptr},
  };

  int result = mpv_render_context_create(&m_context, m_handle.get(), params);
  if (result < 0)
  {
    qCritical() << "MpvRenderer: could not create the render context:" << mpv_error_string(result);
    m_context = nullptr;
    return false;
  }

  mpv_render_context_set_update_callback(m_context, onUpdate, m_target.get());
  return true;
}

void MpvRenderer::synchronize(QQuickFramebufferObject* item)
{
  // The first synchronisation runs with the scene's OpenGL context current and the GUI thread
  // blocked, so the item is safe to signal from here.
  m_window = item->window();
  if (m_tried)
    return;
  m_tried = true;
  if (item->window() && QThread::currentThread() != item->thread())
  {
    QMutexLocker locker(&m_target->mutex);
    m_target->window = item->window();
    m_target->renderer = this;
  }
  // Without a core (libmpv missing or refusing to start) the item still reports ready: the player's
  // set-up then finds no core and stops the start with its fatal error instead of waiting forever.
  if (createContext() || !m_handle)
    Q_EMIT static_cast<MpvAbstractItem*>(item)->ready();
}

void MpvRenderer::render()
{
  if (!m_context || !m_window || !m_target->shown)
    return;

  m_window->beginExternalCommands();
  // The window's own framebuffer, or the one a grab of the window draws into; both have OpenGL's
  // bottom-up rows, hence the flip.
  QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
  GLint framebuffer = 0;
  gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  // Inside the scene's pass, the state of what the scene drew last is still set (its depth test
  // above all, which hides the whole picture); libmpv draws the picture whole.
  gl->glDisable(GL_SCISSOR_TEST);
  gl->glDisable(GL_STENCIL_TEST);
  gl->glDisable(GL_DEPTH_TEST);
  gl->glDisable(GL_BLEND);
  gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  const QSize size = m_window->size() * m_window->effectiveDevicePixelRatio();
  mpv_opengl_fbo target{int(framebuffer), size.width(), size.height(), 0};
  int flipY = 1;
  mpv_render_param params[] = {
    {MPV_RENDER_PARAM_OPENGL_FBO, &target},
    {MPV_RENDER_PARAM_FLIP_Y, &flipY},
    {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  mpv_render_context_render(m_context, params);
  m_window->endExternalCommands();
}

void MpvRenderer::requestFrame()
{
  // On the render thread an update repaints without synchronising with the GUI thread.
  if (m_window)
    m_window->update();
}

MpvUnderlayNode::MpvUnderlayNode(MpvRenderer* renderer, QQuickWindow* window) : m_renderer(renderer)
{
  // Direct: the signal comes on the render thread, inside the frame's main pass, before the scene's
  // own drawing is recorded.
  m_connection = QObject::connect(
    window, &QQuickWindow::beforeRenderPassRecording, window, [renderer] { renderer->render(); }, Qt::DirectConnection);
}

MpvUnderlayNode::~MpvUnderlayNode()
{
  QObject::disconnect(m_connection);
  delete m_renderer;
}

void MpvRenderer::onUpdate(void* context)
{
  // Any libmpv thread: only ask for a new frame. With a render thread, the request is a render job,
  // which wakes that thread and repaints there without a round trip through the GUI thread.
  auto* target = static_cast<MpvUpdateTarget*>(context);
  QMutexLocker locker(&target->mutex);
  if (target->window)
  {
    std::shared_ptr<MpvUpdateTarget> keep = target->shared_from_this();
    target->window->scheduleRenderJob(QRunnable::create([keep] {
                                        // On the render thread, where the renderer is also destroyed.
                                        QMutexLocker jobLocker(&keep->mutex);
                                        if (keep->renderer)
                                          keep->renderer->requestFrame();
                                      }),
                                      QQuickWindow::NoStage);
  }
  else if (target->item)
  {
    QMetaObject::invokeMethod(target->item, "update", Qt::QueuedConnection);
  }
}
