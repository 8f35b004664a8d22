/*
 * Drives ComponentManager with fake components and checks the order of start-up, what ends up in
 * its maps and on the web channel, and what happens on failure or a repeated name. accessorsFor
 * turns a table of names and results into accessors that build a FakeComponent when called. Each
 * fake appends what happens to it to the shared g_events list, which the tests compare with the
 * expected sequence; init() empties that list before each test. The last test uses the
 * process-wide manager and the real components instead.
 */
#include <QSignalSpy>
#include <QTest>
#include <QWebChannel>

#include "base/components/ComponentBase.h"
#include "components/ComponentManager.h"

namespace
{
// Entries read "construct:name", "init:name" and "post:name", in the order the calls were made.
QStringList g_events;

class FakeComponent : public ComponentBase
{
public:
  // The name is kept as a pointer, not copied, so the text must outlive the component; the tests
  // pass string literals.
  FakeComponent(const char* name, bool initializes, bool exported = true)
    : m_name(name), m_initializes(initializes), m_exported(exported)
  {
    g_events << QStringLiteral("construct:") + QString::fromLatin1(name);
  }

  bool initialize() override
  {
    g_events << QStringLiteral("init:") + QString::fromLatin1(m_name);
    // The event is logged before the result is given, so a failing component still leaves an
    // "init:" entry.
    return m_initializes;
  }
  const char* name() override { return m_name; }
  bool exportToWebChannel() override { return m_exported; }
  void postInitialize() override { g_events << QStringLiteral("post:") + QString::fromLatin1(m_name); }

private:
  const char* m_name;
  bool m_initializes;
  bool m_exported;
};

// The real manager is a process singleton; tests get fresh ones.
class TestManager : public ComponentManager
{
public:
  TestManager() = default;
};

// The accessors keep a reference to owned, so that list must outlive them. It stays empty until
// the manager calls an accessor; afterwards the test deletes what it holds.
QList<ComponentManager::Accessor> accessorsFor(const QList<QPair<const char*, bool>>& components,
                                               QList<FakeComponent*>& owned)
{
  QList<ComponentManager::Accessor> accessors;
  for (const auto& [name, initializes] : components)
  {
    // Structured bindings cannot be captured by a lambda before C++20, so plain copies are
    // captured instead.
    const char* n = name;
    const bool ok = initializes;
    accessors << [n, ok, &owned]() -> ComponentBase* {
      owned << new FakeComponent(n, ok);
      return owned.last();
    };
  }
  return accessors;
}

// The order deliberately differs from the alphabetical one ("settings" first here, "display" first
// by name), so a mix-up of the two orders shows. Index 3 is "display", which the failure test
// relies on.
const QList<QPair<const char*, bool>> kCreationOrder = {
  {"settings", true}, {"input", true}, {"system", true},  {"display", true},
  {"player", true},   {"power", true}, {"taskbar", true}, {"window", true},
};
}

class TestComponentManager : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void init() { g_events.clear(); }

  void constructionFollowsOrderAndPostInitFollowsNames()
  {
    TestManager manager;
    QList<FakeComponent*> owned;
    manager.initialize(accessorsFor(kCreationOrder, owned));

    // Each component is built and initialised before the next one is even fetched.
    QStringList expectedStart;
    for (const auto& [name, ok] : kCreationOrder)
      expectedStart << QStringLiteral("construct:%1").arg(QLatin1String(name))
                    << QStringLiteral("init:%1").arg(QLatin1String(name));
    // Eight components with two events each fill the first 16 entries; everything from index 16 on
    // must be a "post:" event.
    QCOMPARE(g_events.mid(0, expectedStart.size()), expectedStart);

    const QStringList post = g_events.mid(expectedStart.size());
    QCOMPARE(post, QStringList({"post:display", "post:input", "post:player", "post:power", "post:settings",
                                "post:system", "post:taskbar", "post:window"}));
    qDeleteAll(owned);
  }

  void failingComponentIsLeftOutEverywhere()
  {
    QList<QPair<const char*, bool>> components = kCreationOrder;
    components[3].second = false; // display fails to initialise
    TestManager manager;
    QList<FakeComponent*> owned;
    // Has to come before the call that logs it. The test also fails if the message never arrives.
    QTest::ignoreMessage(QtCriticalMsg, "Failed to init component: display");
    manager.initialize(accessorsFor(components, owned));

    QVERIFY(!manager.componentMap().contains("display"));
    QCOMPARE(manager.componentMap().size(), 7);
    QVERIFY(!manager.qmlPropertyMap().contains("display"));
    QVERIFY(manager.qmlPropertyMap().contains("player"));
    QVERIFY(!g_events.contains("post:display"));
    QVERIFY(g_events.contains("post:window"));

    QWebChannel channel;
    manager.publishOnWebChannel(&channel);
    const QHash<QString, QObject*> registered = channel.registeredObjects();
    QCOMPARE(registered.size(), 7);
    QVERIFY(!registered.contains("display"));
    // The accessors run in table order, so owned.at(0) is "settings". The failed "display" is in
    // owned too and is deleted with the rest.
    QCOMPARE(registered.value("settings"), owned.at(0));
    qDeleteAll(owned);
  }

  void qmlMapHoldsTheComponentObjects()
  {
    TestManager manager;
    FakeComponent system("system", true);
    manager.addComponent(&system);
    QObject* fromMap = manager.qmlPropertyMap().value("system").value<QObject*>();
    QCOMPARE(fromMap, &system);
  }

  void secondRegistrationUnderSameNameIsRefused()
  {
    TestManager manager;
    FakeComponent first("input", true);
    FakeComponent second("input", true);
    manager.addComponent(&first);
    // Drops the events of both constructors and the first registration, so only what the second
    // addComponent does can show.
    g_events.clear();
    QTest::ignoreMessage(QtCriticalMsg, "Component input already registered!");
    manager.addComponent(&second);
    QVERIFY(g_events.isEmpty()); // initialize is not called again
    QCOMPARE(manager.componentMap().value("input"), &first);
  }

  void componentNotExportedStaysOffTheChannel()
  {
    TestManager manager;
    FakeComponent shown("power", true, true);
    FakeComponent hidden("taskbar", true, false);
    manager.addComponent(&shown);
    manager.addComponent(&hidden);
    QWebChannel channel;
    manager.publishOnWebChannel(&channel);
    // Both components are registered with the manager; exportToWebChannel alone keeps "taskbar"
    // away from the page.
    QCOMPARE(channel.registeredObjects().keys(), QStringList({"power"}));
  }

  void realComponentsAnswerTheirNames()
  {
    // The real registry publishes the eight components under these names, in name order.
    ComponentManager* manager = ComponentManager::instance();
    manager->initialize();
    QCOMPARE(manager->componentMap().keys(),
             QStringList({"display", "input", "player", "power", "settings", "system", "taskbar", "window"}));
  }
};

QTEST_MAIN(TestComponentManager)
#include "tst_componentmanager.moc"
