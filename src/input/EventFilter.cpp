#include "input/EventFilter.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QStringList>
#include <QWheelEvent>

#include "input/InputKeyboard.h"
#include "settings/SettingsComponent.h"

namespace
{
const QStringList swallowedMediaKeys{
  QStringLiteral("Media Play"),        QStringLiteral("Media Pause"),    QStringLiteral("Media Stop"),
  QStringLiteral("Media Next"),        QStringLiteral("Media Previous"), QStringLiteral("Media Rewind"),
  QStringLiteral("Media FastForward"),
};

const QStringList forwardedDesktopKeys = swallowedMediaKeys + QStringList{QStringLiteral("Back")};

bool mainSetting(const char* key, bool fallback)
{
  const QVariant value = SettingsComponent::instance()->value(QStringLiteral("main"), QString::fromLatin1(key));
  return value.isValid() ? value.toBool() : fallback;
}

bool isKeyEvent(const QEvent* event)
{
  return event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
         event->type() == QEvent::ShortcutOverride;
}

bool isMouseButtonEvent(const QEvent* event)
{
  return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
         event->type() == QEvent::MouseButtonDblClick;
}
}

EventFilter::EventFilter(QObject* parent) : QObject(parent)
{
}

QString EventFilter::keyText(QKeyEvent* event)
{
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const QString prefix = QKeySequence(QKeyCombination(modifiers, Qt::Key(0))).toString(QKeySequence::PortableText);
  QString name = QKeySequence(event->key()).toString(QKeySequence::PortableText);

  // Keys outside Latin-1 get a name the input maps can spell.
  if (!name.isEmpty() && (name.at(0).unicode() < 0x20 || name.at(0).unicode() > 0xff))
  {
    if (event->nativeVirtualKey() != 0)
    {
      name = QStringLiteral("0x") + QString::number(event->nativeVirtualKey(), 16) + QLatin1Char('V');
    }
    else
    {
      QStringList codes;
      for (const QChar c : name)
        codes << QStringLiteral("0x") + QString::number(c.unicode(), 16) + QLatin1Char('Q');
      name = codes.join(QLatin1Char('+'));
    }
  }
  return prefix + name;
}

bool EventFilter::desktopMode() const
{
  // Without a Qt Quick window there is no mode property: TV mode applies.
  QObject* window = parent();
  if (!window || !window->inherits("QQuickWindow"))
    return false;
  return window->property("webDesktopMode").toBool();
}

bool EventFilter::eventFilter(QObject* watched, QEvent* event)
{
  if (desktopMode() ? filterDesktop(watched, event) : filterTv(watched, event))
    return true;
  return QObject::eventFilter(watched, event);
}

bool EventFilter::filterDesktop(QObject*, QEvent* event)
{
  if (isKeyEvent(event))
  {
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    const QString key = keyText(keyEvent);
    if (swallowedMediaKeys.contains(key))
      return true;
    if (forwardedDesktopKeys.contains(key))
    {
      InputKeyboard::instance()->reportKey(key,
                                           event->type() == QEvent::KeyPress ? InputBase::KeyDown : InputBase::KeyUp);
      return true;
    }
  }
  else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
  {
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    if (button == Qt::BackButton || button == Qt::ForwardButton)
    {
      if (event->type() == QEvent::MouseButtonRelease)
        navigate(button == Qt::BackButton);
      return true;
    }
  }

  // The setting is read only for the events it is about: every other event of the window passes here too.
  bool zoomInput = false;
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
  {
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    const int key = keyEvent->key();
    zoomInput = keyEvent->modifiers().testFlag(Qt::ControlModifier) &&
                (key == Qt::Key_Plus || key == Qt::Key_Minus || key == Qt::Key_Equal);
  }
  else if (event->type() == QEvent::Wheel)
  {
    zoomInput = static_cast<QWheelEvent*>(event)->modifiers().testFlag(Qt::ControlModifier);
  }
  return zoomInput && !mainSetting("allowBrowserZoom", true);
}

bool EventFilter::filterTv(QObject*, QEvent* event)
{
  if ((isMouseButtonEvent(event) || event->type() == QEvent::MouseMove) && mainSetting("disablemouse", false))
    return true;

  if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
    return true;

  if (event->type() == QEvent::Wheel || event->type() == QEvent::Drop)
    return true;

  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
    return false;

  auto* keyEvent = static_cast<QKeyEvent*>(event);
  const QString key = keyText(keyEvent);
  if (swallowedMediaKeys.contains(key))
    return true;

  // While the window shows its load error there is no page to take remote input: the window's own
  // Retry takes the keys.
  if (parent() && parent()->property("loadErrorShown").toBool())
    return false;

  const bool press = event->type() == QEvent::KeyPress;
  if (press && !keyEvent->text().isEmpty())
  {
    // One text key at a time: its repeats and a second text key while it is held are dropped.
    if (forwardKey)
      return true;
    forwardKey = true;
  }
  else if (!press && !keyEvent->isAutoRepeat())
  {
    // Some window systems send each repeat as a release and a press; only the real release ends the key.
    forwardKey = false;
  }

  // Keys the application sends itself, and the repeats of held keys, are the page's own.
  if (!event->spontaneous() || keyEvent->isAutoRepeat())
    return false;

  InputKeyboard::instance()->reportKey(key, press ? InputBase::KeyDown : InputBase::KeyUp);
  return true;
}

void EventFilter::navigate(bool back)
{
  // The view is declared in the window, so it may hang below the window itself or its content item.
  QObject* window = parent();
  QObject* web = window ? window->findChild<QObject*>(QStringLiteral("web")) : nullptr;
  if (!web && window)
  {
    if (QObject* content = window->property("contentItem").value<QObject*>())
      web = content->findChild<QObject*>(QStringLiteral("web"));
  }
  if (web)
    QMetaObject::invokeMethod(web, back ? "goBack" : "goForward");
}
