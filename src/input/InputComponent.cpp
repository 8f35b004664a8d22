#include "input/InputComponent.h"

#include <QDebug>
#include <QMetaMethod>
#include <QMetaObject>
#include <QScopeGuard>

#include "input/InputKeyboard.h"
#include "input/InputMapping.h"
#include "input/InputSocket.h"
#include "settings/SettingsComponent.h"

namespace
{
const QString kHostPrefix = QStringLiteral("host:");
// A hold must exceed this to count as long: a press at 1000 released at 1500 is short, at 1501
// long.
constexpr qint64 kLongPressThresholdMs = 500;
// Together with the interval below, a held key repeats about 650, 710 and 770 ms after the press.
constexpr int kFirstRepeatDelayMs = 650;
constexpr int kRepeatIntervalMs = 60;

QString targetName(const QObject* receiver, const QByteArray& slot)
{
  const QString className = receiver ? QString::fromLatin1(receiver->metaObject()->className())
                                     : QStringLiteral("(null)");
  return className + QStringLiteral("::") + QString::fromLatin1(slot);
}
}

InputComponent* InputComponent::instance()
{
  static InputComponent component;
  return &component;
}

InputComponent::InputComponent() : m_mappings(new InputMapping(this))
{
  // elapsed() has a meaning only on a started timer, so the start comes before the default clock
  // can be read.
  m_monotonic.start();
  m_clock = [this] { return m_monotonic.elapsed(); };
}

bool InputComponent::initialize()
{
  // The maps come first, so that a back-end's first key already finds its actions.
  m_mappings->reloadAllMaps();
  // A back-end that does not start is left out; the others still work.
  attachInputBackend(InputKeyboard::instance());
  attachInputBackend(new InputSocket(this));
  return true;
}

bool InputComponent::attachInputBackend(InputBase* backend)
{
  // Connected only after a successful start: a back-end that fails is neither listed nor listened
  // to.
  if (!backend->startBackend())
  {
    qWarning() << "Failed to init input:" << backend->backendName();
    return false;
  }

  qInfo() << "Successfully inited input:" << backend->backendName();
  m_inputs.append(backend);
  connect(backend, &InputBase::receivedInput, this, &InputComponent::remapInput);

  // Made once, with the first back-end that starts, which is why remapInput and stopAutoRepeat
  // test the pointer.
  if (!m_repeatTimer)
  {
    m_repeatTimer = new QTimer(this);
    connect(m_repeatTimer, &QTimer::timeout, this, &InputComponent::repeatActiveActions, Qt::DirectConnection);
  }
  return true;
}

void InputComponent::remapInput(const QString& source, const QString& keycode, InputBase::InputkeyState keyState)
{
  qDebug() << "Input received: source:" << source << "keycode:" << keycode << ":" << keyState;
  emit receivedInput();

  if (keyState == InputBase::KeyUp)
  {
    stopAutoRepeat();

    // Any release resolves a pending short/long key, whichever key or back-end it comes from.
    if (!m_pendingLongPressAction.isEmpty())
    {
      const QString kind = (m_clock() - m_pressStartedAt > kLongPressThresholdMs) ? QStringLiteral("long")
                                                                                  : QStringLiteral("short");
      const QString action = m_pendingLongPressAction.value(kind).toString();
      m_pendingLongPressAction.clear();
      qDebug() << qPrintable(QStringLiteral("Emit input action (") + kind + QStringLiteral("):")) << action;
      emit hostInput({action});
    }
    return;
  }

  QStringList actions;
  m_activeActions.clear();

  const QVariantList values = m_mappings->actionsFor(source, keycode);
  for (const QVariant& value : values)
  {
    switch (value.typeId())
    {
      case QMetaType::QString:
        actions.append(value.toString());
        m_activeActions.append(value.toString());
        break;

      case QMetaType::QVariantMap:
      {
        const QVariantMap map = value.toMap();
        // A press that no release will follow (a socket remote) can never be held: it is a short press.
        if (map.contains(QStringLiteral("long")) && keyState == InputBase::KeyPressed)
        {
          const QString shortAction = map.value(QStringLiteral("short")).toString();
          if (!shortAction.isEmpty())
            actions.append(shortAction);
        }
        else if (map.contains(QStringLiteral("long")))
        {
          if (m_pendingLongPressAction.isEmpty())
          {
            m_pressStartedAt = m_clock();
            m_pendingLongPressAction = map;
          }
        }
        else if (map.contains(QStringLiteral("short")))
        {
          actions.append(map.value(QStringLiteral("short")).toString());
        }
        break;
      }

      case QMetaType::QVariantList:
        for (const QVariant& element : value.toList())
          actions.append(element.toString());
        break;

      default:
        break;
    }
  }

  if (!m_activeActions.isEmpty() && keyState == InputBase::KeyDown && m_repeatTimer && repeatEnabled())
    m_repeatTimer->start(kFirstRepeatDelayMs);

  if (!actions.isEmpty())
    routeActions(actions);
}

bool InputComponent::repeatEnabled() const
{
  // An unknown setting answers an invalid value; fall back to the setting's default, on.
  const QVariant enabled = SettingsComponent::instance()->value(QStringLiteral("main"),
                                                                QStringLiteral("enableInputRepeat"));
  return !enabled.isValid() || enabled.toBool();
}

void InputComponent::routeActions(const QStringList& actions)
{
  if (!m_webClientConnected || !m_webClientConnected())
  {
    qDebug() << "Web Client has not connected, handling input in host instead.";
    for (const QString& action : actions)
      runAction(action);
    return;
  }

  qDebug() << "Emit input action:" << actions;
  emit hostInput(actions);
}

void InputComponent::repeatActiveActions()
{
  // A newer press clears the list without stopping the timer, so a tick can find it empty.
  if (!m_activeActions.isEmpty())
  {
    qDebug() << "Emit input action (autorepeat):" << m_activeActions;
    emit hostInput(m_activeActions);
  }
  m_repeatTimer->setInterval(kRepeatIntervalMs);
}

void InputComponent::stopAutoRepeat()
{
  if (m_repeatTimer)
    m_repeatTimer->stop();
  m_activeActions.clear();
}

void InputComponent::sendAction(const QString& action)
{
  emit hostInput({action});
}

void InputComponent::executeActions(const QStringList& actions)
{
  ++m_pageActionDepth;
  const auto done = qScopeGuard([this] { --m_pageActionDepth; });
  for (const QString& action : actions)
    runAction(action);
}

void InputComponent::runAction(const QString& action)
{
  if (!action.startsWith(kHostPrefix))
    return;

  const QString rest = action.mid(kHostPrefix.size());
  // Only the first blank splits: "host:cmd a b" gives the command "cmd" and the arguments "a b".
  // Without a blank the arguments are empty.
  const qsizetype blank = rest.indexOf(QLatin1Char(' '));
  const QString command = blank < 0 ? rest : rest.left(blank);
  const QString arguments = blank < 0 ? QString() : rest.mid(blank + 1);
  qDebug() << "Got host command:" << command << "arguments:" << arguments;

  const auto it = m_hostCommandTable.constFind(command);
  if (it == m_hostCommandTable.constEnd())
  {
    qWarning() << "No such host command:" << command;
    return;
  }

  const HostCommandTarget& target = it.value();
  // A callback takes no arguments, so any text after the command is dropped here.
  if (target.callback)
  {
    qDebug() << "Invoking anonymous function";
    target.callback();
    return;
  }

  qDebug() << "Invoking slot" << target.slot;
  QObject* receiver = target.receiver.data();
  // AutoConnection calls directly when the receiver lives in this thread and queues otherwise; a
  // queued call that returns true has only been posted.
  bool invoked = false;
  if (target.hasArgument)
    invoked = QMetaObject::invokeMethod(receiver, target.slot.constData(), Qt::AutoConnection,
                                        Q_ARG(QString, arguments));
  else
    invoked = QMetaObject::invokeMethod(receiver, target.slot.constData(), Qt::AutoConnection);

  if (!invoked)
    qCritical() << "Invoking slot" << target.slot << "failed!";
}

void InputComponent::addHostCommand(const QString& command, QObject* receiver, const char* slot)
{
  const QByteArray slotName = slot ? QByteArray(slot) : QByteArray();

  HostCommandTarget target;
  target.receiver = receiver;
  target.slot = QMetaObject::normalizedSignature(slotName.constData());
  qDebug() << "Adding host command:" << command << "mapped to" << targetName(receiver, target.slot);

  const QMetaObject* metaObject = receiver ? receiver->metaObject() : nullptr;
  const auto hasMethod = [&](const char* parameters) {
    const QByteArray signature = QMetaObject::normalizedSignature((target.slot + parameters).constData());
    return metaObject && !target.slot.isEmpty() && metaObject->indexOfMethod(signature.constData()) != -1;
  };

  if (hasMethod("(QString)"))
  {
    qDebug() << "Host command maps to method with an argument.";
    target.hasArgument = true;
  }
  else if (hasMethod("()"))
  {
    qDebug() << "Host command maps to method without arguments.";
  }
  else
  {
    // Kept registered: running it reports the failure again instead of claiming the command is unknown.
    qCritical() << "Slot for host command" << command
                << "missing, or has incorrect signature:" << qPrintable(targetName(receiver, slotName));
  }

  m_hostCommandTable.insert(command, target);
}

void InputComponent::addHostCommand(const QString& command, std::function<void()> function)
{
  qDebug() << "Adding host command:" << command << "mapped to anonymous function";
  HostCommandTarget target;
  target.callback = std::move(function);
  m_hostCommandTable.insert(command, target);
}

// Like seekTo and setRate, this stores nothing and checks no range: the signal carries the number
// as it came.
void InputComponent::setVolume(int volume)
{
  qDebug() << "InputComponent: setVolume" << volume;
  emit volumeChanged(volume);
}

void InputComponent::seekTo(qlonglong position)
{
  qDebug() << "InputComponent: seekTo" << position << "ms";
  emit positionSeek(position);
}

void InputComponent::setRate(double rate)
{
  qDebug() << "InputComponent: setRate" << rate;
  emit rateChanged(rate);
}
