// Cost of turning one key event into its actions over the built-in maps, with the matchers' caches
// (the path every key event takes) and without them (what each lookup would cost if nothing were kept).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStringList>

#include "input/InputMapping.h"

namespace
{
struct Event
{
  QString source;
  QString key;
};

QList<Event> keyboardEvents()
{
  QList<Event> events;
  for (const char* key :
       {"Left",       "Right",   "Up",     "Down",       "Return",     "Esc", "Backspace", "Space",
        "A",          "Shift+A", "Ctrl+P", "F11",        "Media Play", "7",   "PgDown",    "Ctrl+Shift+A",
        "Alt+Return", "=",       "Back",   "Meta+Ctrl+F"})
    events.append({QStringLiteral("Keyboard"), QString::fromLatin1(key)});
  return events;
}

QList<Event> controllerEvents()
{
  QList<Event> events;
  const QStringList sources = {"XInput Gamepad", "Xbox One", "XBOX360 pad", "PS4 Controller"};
  QStringList keys;
  for (int button = 0; button <= 14; ++button)
    keys.append(QStringLiteral("KEY_BUTTON_%1").arg(button));
  for (const char* key : {"KEY_AXIS_0_UP", "KEY_AXIS_1_DOWN", "KEY_AXIS_3_UP", "KEY_HAT_LEFT", "KEY_HAT_UP"})
    keys.append(QString::fromLatin1(key));
  for (const QString& source : sources)
  {
    for (const QString& key : keys)
      events.append({source, key});
  }
  return events;
}

InputMapping& builtinMaps()
{
  // No active profile: only the built-in maps load and nothing is written.
  static InputMapping* mapping = [] {
    auto* m = new InputMapping;
    m->reloadAllMaps();
    return m;
  }();
  return *mapping;
}

template <bool Cached>
void runLookups(benchmark::State& state, const QList<Event>& events)
{
  InputMapping& mapping = builtinMaps();
  qsizetype index = 0;
  for (auto _ : state)
  {
    const Event& event = events.at(index);
    if constexpr (Cached)
      benchmark::DoNotOptimize(mapping.actionsFor(event.source, event.key));
    else
      benchmark::DoNotOptimize(mapping.actionsForUncached(event.source, event.key));
    if (++index == events.size())
      index = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_KeyboardCached(benchmark::State& state)
{
  runLookups<true>(state, keyboardEvents());
}
void BM_KeyboardUncached(benchmark::State& state)
{
  runLookups<false>(state, keyboardEvents());
}
void BM_ControllerCached(benchmark::State& state)
{
  runLookups<true>(state, controllerEvents());
}
void BM_ControllerUncached(benchmark::State& state)
{
  runLookups<false>(state, controllerEvents());
}

void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
  // Lookups log at debug level; keep the figures readable but let real problems through.
  if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
    fprintf(stderr, "%s\n", qPrintable(message));
}
}

BENCHMARK(BM_KeyboardCached);
BENCHMARK(BM_KeyboardUncached);
BENCHMARK(BM_ControllerCached);
BENCHMARK(BM_ControllerUncached);

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  qInstallMessageHandler(quietHandler);
  QCoreApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
