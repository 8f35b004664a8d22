#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <functional>

#include "base/components/ComponentBase.h"
#include "input/InputBase.h"

class InputMapping;

// The hub of remote-style input: raw key events become actions for the page or host commands.
class InputComponent : public ComponentBase
{
  Q_OBJECT

public:
  static InputComponent* instance();

  bool initialize() override;
  const char* name() override { return "input"; }
  bool exportToWebChannel() override { return true; }

  void addHostCommand(const QString& command, QObject* receiver, const char* slot);
  void addHostCommand(const QString& command, std::function<void()> function);

  // Straight to the page: no map, no repeat, no native handling. Safe from any thread.
  void sendAction(const QString& action);
  void stopAutoRepeat();
  bool attachInputBackend(InputBase* backend);
  void runAction(const QString& action);

  InputMapping* mappings() const { return m_mappings; }

  // Monotonic milliseconds; the long-press timing reads this so that tests can drive the clock.
  using Clock = std::function<qint64()>;
  void setClock(Clock clock) { m_clock = std::move(clock); }

  // Whether the page's input plugin has said hello; handed in by whoever wires the components,
  // so that input does not depend on the system component. Unset means "not connected".
  using ConnectedQuery = std::function<bool()>;
  void setWebClientConnectedQuery(ConnectedQuery query) { m_webClientConnected = std::move(query); }

  // The page's road to host commands; native input runs its actions through runAction.
  Q_INVOKABLE void executeActions(const QStringList& actions);
  // True while executeActions runs, so that a host command can hold the page to the page's limits.
  bool runningPageActions() const { return m_pageActionDepth > 0; }
  Q_INVOKABLE void setVolume(int volume);
  Q_INVOKABLE void seekTo(qlonglong position);
  Q_INVOKABLE void setRate(double rate);

Q_SIGNALS:
  void receivedInput();
  void hostInput(const QStringList& actions);
  void volumeChanged(int volume);
  void positionSeek(qlonglong position);
  void rateChanged(double rate);

protected:
  InputComponent();

private Q_SLOTS:
  void remapInput(const QString& source, const QString& keycode, InputBase::InputkeyState keyState);

private:
  struct HostCommandTarget
  {
    std::function<void()> callback;
    QPointer<QObject> receiver; // a receiver deleted since makes the command fail, not crash
    QByteArray slot;
    bool hasArgument = false;
  };

  void repeatActiveActions();
  void routeActions(const QStringList& actions);
  bool repeatEnabled() const;

  QHash<QString, HostCommandTarget> m_hostCommandTable;
  QList<InputBase*> m_inputs;
  InputMapping* m_mappings;
  QTimer* m_repeatTimer = nullptr;
  QStringList m_activeActions;
  QVariantMap m_pendingLongPressAction;
  qint64 m_pressStartedAt = 0;

  QElapsedTimer m_monotonic;
  Clock m_clock;
  ConnectedQuery m_webClientConnected;
  int m_pageActionDepth = 0;
};
