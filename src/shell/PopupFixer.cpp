/*
 * Watches for windows being shown and rewrites the flags, modality and parent of those that match,
 * before the event goes on to its receiver.
 */
#include "shell/PopupFixer.h"

#include <QEvent>
#include <QWindow>

bool PopupFixer::eventFilter(QObject* watched, QEvent* event)
{
  if (event->type() == QEvent::Show && watched != mainWindow && watched->isWindowType())
  {
    // The isWindowType() test above is what makes this static cast valid.
    auto* window = static_cast<QWindow*>(watched);
    const Qt::WindowFlags flags = window->flags();
    if ((flags & Qt::Tool) && (flags & Qt::FramelessWindowHint) && (flags & Qt::WindowStaysOnTopHint))
    {
      if (!window->transientParent())
        window->setTransientParent(mainWindow);
      if (window->modality() != Qt::NonModal)
        window->setModality(Qt::NonModal);
      Qt::WindowFlags fixed = flags & ~Qt::WindowDoesNotAcceptFocus;
      // Qt::Dialog includes the Qt::Window bit, which must survive: type 0xb (Tool) loses 0x2 and
      // becomes 0x9 (Popup).
      fixed &= ~Qt::WindowFlags(Qt::Dialog & ~Qt::Window);
      fixed |= Qt::Popup;
      window->setFlags(fixed);
    }
  }
  return QObject::eventFilter(watched, event);
}
