// Loading a settings file that holds many keys: the settings component's start (description, both files)
// against parsing the same file into variants, the least any loader has to do. A loader that grows
// linearly keeps the ratio flat from 1 000 to 100 000 keys.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "base/paths/AppPaths.h"
#include "base/profiles/ProfileManager.h"
#include "base/common/Misc.h"
#include "settings/SettingsComponent.h"
#include "settings/SettingsSection.h"
#include "support/BenchOptions.h"

namespace
{
class BenchSettings : public SettingsComponent
{
};

// 100 MiB; 1 MiB in a smoke run.
int largeValueSize = 100 << 20;

struct Fixture
{
  QTemporaryDir root;
  QString settingsPath;
};

// A profile whose settings file holds the shipped "main" keys plus `keys` keys of the user's own.
Fixture& fixture(int keys)
{
  static QMap<int, Fixture*> fixtures;
  if (Fixture* f = fixtures.value(keys))
  {
    AppPaths::setDataDirOverride(f->root.filePath(QStringLiteral("data")));
    AppPaths::setCacheDirOverride(f->root.filePath(QStringLiteral("cache")));
    ProfileManager::instance()->setActiveProfile(*ProfileManager::findProfileByName(QStringLiteral("bench")));
    return *f;
  }
  auto* f = new Fixture;
  AppPaths::setDataDirOverride(f->root.filePath(QStringLiteral("data")));
  AppPaths::setCacheDirOverride(f->root.filePath(QStringLiteral("cache")));
  const Profile profile = ProfileManager::createProfile(QStringLiteral("bench"));
  ProfileManager::instance()->setActiveProfile(profile);
  f->settingsPath = profile.dataPath(QStringLiteral("marlowen-desktop.conf"));

  QJsonObject main;
  for (int i = 0; i < keys; ++i)
    main.insert(QStringLiteral("key%1").arg(i), QStringLiteral("value number %1").arg(i));
  const QJsonObject root{{QStringLiteral("sections"), QJsonObject{{QStringLiteral("main"), main}}},
                         {QStringLiteral("version"), 7}};
  Misc::saveFileAtomically(f->settingsPath, QJsonDocument(root).toJson(QJsonDocument::Indented));
  fixtures.insert(keys, f);
  return *f;
}

void componentLoad(benchmark::State& state)
{
  const int keys = int(state.range(0));
  fixture(keys);
  for (auto _ : state)
  {
    BenchSettings settings;
    if (!settings.initialize() ||
        !settings.findSection(QStringLiteral("main"))->contains(QStringLiteral("key%1").arg(keys - 1)))
      state.SkipWithError("the settings did not load");
  }
  state.SetComplexityN(keys);
}

void parseOnly(benchmark::State& state)
{
  const int keys = int(state.range(0));
  const Fixture& f = fixture(keys);
  for (auto _ : state)
  {
    QJsonParseError error;
    const QVariantMap map = Misc::readJsonFile(f.settingsPath, &error).object().toVariantMap();
    benchmark::DoNotOptimize(map);
  }
  state.SetComplexityN(keys);
}

// The 100 MB value goes in the native way: the page's setValue refuses a text that long.
bool storeLargeValue(SettingsComponent& settings, const QString& section, const QString& key)
{
  settings.storeValue(section, key, QString(largeValueSize, QLatin1Char('x')));
  return settings.value(section, key).toString().size() == largeValueSize;
}

// One change of main.alwaysOnTop while the settings file also holds a 100 MB value, in "main" itself
// (the section is written out once) or in "other" (kept from the last write), against serialising and
// writing the 100 MB text once.
void changeBesideLargeValue(benchmark::State& state, const char* section, const char* key)
{
  fixture(0);
  BenchSettings settings;
  settings.initialize();
  if (!storeLargeValue(settings, QString::fromLatin1(section), QString::fromLatin1(key)))
  {
    state.SkipWithError("the large value was not stored");
    return;
  }
  bool on = false;
  for (auto _ : state)
    settings.setValue(QStringLiteral("main"), QStringLiteral("alwaysOnTop"), on = !on);
}

void writeLargeValueOnce(benchmark::State& state)
{
  const Fixture& f = fixture(0);
  const QJsonObject root{{QStringLiteral("v"), QString(largeValueSize, QLatin1Char('x'))}};
  for (auto _ : state)
    Misc::saveFileAtomically(f.settingsPath + QStringLiteral(".copy"), QJsonDocument(root).toJson());
}

// A start whose settings file holds a 100 MB value, against parsing that file.
void loadLargeValue(benchmark::State& state, bool component)
{
  const Fixture& f = fixture(0);
  {
    BenchSettings settings;
    settings.initialize();
    if (!storeLargeValue(settings, QStringLiteral("other"), QStringLiteral("other_conf")))
    {
      state.SkipWithError("the large value was not stored");
      return;
    }
  }
  for (auto _ : state)
  {
    if (component)
    {
      BenchSettings settings;
      if (!settings.initialize() ||
          settings.value(QStringLiteral("other"), QStringLiteral("other_conf")).toString().size() != largeValueSize)
      {
        state.SkipWithError("the large value did not load");
        break;
      }
    }
    else
    {
      QJsonParseError error;
      benchmark::DoNotOptimize(Misc::readJsonFile(f.settingsPath, &error).object().toVariantMap());
    }
  }
  // The next benchmarks start from the small file again.
  BenchSettings settings;
  settings.initialize();
  settings.storeValue(QStringLiteral("other"), QStringLiteral("other_conf"), QString());
}

BENCHMARK_CAPTURE(loadLargeValue, parseOnly, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadLargeValue, component, true)->Unit(benchmark::kMillisecond);
BENCHMARK(writeLargeValueOnce)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(changeBesideLargeValue, sameSection, "main", "forceFSScreen")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(changeBesideLargeValue, otherSection, "other", "other_conf")->Unit(benchmark::kMillisecond);
BENCHMARK(parseOnly)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(componentLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
}

int main(int argc, char** argv)
{
  if (takeSmokeOption(argc, argv))
    largeValueSize = 1 << 20;
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
