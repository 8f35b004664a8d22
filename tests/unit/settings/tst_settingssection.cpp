/*
 * Tests a settings section and its values without the rest of the program: what each way of
 * writing does to the stored value, to a value held only in memory, and to the update signals of
 * the section and of its owner. Most tests build the same four-value section on a fresh owner,
 * attach signal spies, act, and then compare signal counts and payloads with what the section
 * returns. The spies are attached or cleared after any preparing writes, so that they count just
 * the step under test. The remaining tests cover lookups of unknown keys and the descriptions made
 * for the settings screen.
 */
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include "SettingsFixture.h"

class TestSettingsSection : public QObject
{
  Q_OBJECT

private:
  // A small section: a bool, a number with choices, a text hidden from the screen, an "oe"-only value.
  SettingsSection* makeSection()
  {
    auto* section = new SettingsSection(QStringLiteral("sec"), 63, 3, m_owner.get());
    // A new value starts hidden, without a description and at index 0, so the helper must set all
    // of these before the value can show up in descriptions(). It returns the value so that the
    // caller can add choices or hide it again.
    auto add = [section](const QString& key, const QVariant& def, quint8 mask, int index) {
      auto* v = new SettingsValue(key, def, mask);
      v->setHasDescription(true);
      v->setHidden(false);
      v->setIndex(index);
      v->setDisplayName(key.toUpper());
      section->addDescribedValue(v);
      return v;
    };
    add(QStringLiteral("flag"), false, 63, 0);
    SettingsValue* number = add(QStringLiteral("number"), 75, 63, 1);
    number->addPossibleValue(10, QStringLiteral("Ten"));
    number->addPossibleValue(75, QStringLiteral("Seventy-five"));
    add(QStringLiteral("text"), QStringLiteral("abc"), 63, 2)->setHidden(true);
    // Mask 12 shares only part of the bits of 63. On the platform the tests run on, that keeps
    // this value out of descriptions(), while it can still be read and stored.
    add(QStringLiteral("oeOnly"), true, 12, 3);
    return section;
  }

  std::unique_ptr<TestSettings> m_owner;

private Q_SLOTS:
  // Runs before every test function and every data row, so no value or signal connection carries
  // over from one to the next.
  void init() { m_owner = std::make_unique<TestSettings>(); }
  void cleanup() { m_owner.reset(); }

  void newValueDefaults()
  {
    SettingsValue v(QStringLiteral("k"), 5, 7);
    QVERIFY(v.isHidden());
    QCOMPARE(v.index(), 0);
    QVERIFY(!v.hasDescription());
    // Nothing is stored yet, so value() falls back to the default 5. Later tests use the same
    // difference to tell "never stored" from "stored and equal to the default".
    QVERIFY(!v.storedValue().isValid());
    QCOMPARE(v.value(), QVariant(5));
    QVERIFY(v.possibleValues().isEmpty());
  }

  void sameValue_data()
  {
    QTest::addColumn<QVariant>("a");
    QTest::addColumn<QVariant>("b");
    QTest::addColumn<bool>("same");
    // Numbers are compared by value across types, so 1 and 1.0 are the same. Text is not
    // converted: "1" differs from 1, and "true" differs from true.
    QTest::newRow("int and double") << QVariant(1) << QVariant(1.0) << true;
    QTest::newRow("int and longlong") << QVariant(3) << QVariant(qlonglong(3)) << true;
    QTest::newRow("different numbers") << QVariant(3) << QVariant(4) << false;
    QTest::newRow("text and number") << QVariant(QStringLiteral("1")) << QVariant(1) << false;
    QTest::newRow("text and bool") << QVariant(QStringLiteral("true")) << QVariant(true) << false;
    QTest::newRow("same text") << QVariant(QStringLiteral("a")) << QVariant(QStringLiteral("a")) << true;
    QTest::newRow("bools") << QVariant(false) << QVariant(false) << true;
  }

  void sameValue()
  {
    QFETCH(QVariant, a);
    QFETCH(QVariant, b);
    QFETCH(bool, same);
    QCOMPARE(SettingsValue::sameValue(a, b), same);
    // The result must not depend on which side holds which type, so each row is checked in both
    // orders.
    QCOMPARE(SettingsValue::sameValue(b, a), same);
  }

  void setValueEqualToDefaultStoresNothing()
  {
    SettingsSection* section = makeSection();
    QSignalSpy local(section, &SettingsSection::valuesUpdated);
    QSignalSpy page(m_owner.get(), &SettingsComponent::sectionValueUpdate);

    // The double 75.0 is the same as the int default 75. The call still returns true, so true
    // means that the key was accepted, not that something changed.
    QVERIFY(section->setValue(QStringLiteral("number"), 75.0));
    QCOMPARE(local.count(), 0);
    QCOMPARE(page.count(), 0);
    QVERIFY(!section->entry(QStringLiteral("number"))->storedValue().isValid());
  }

  void setValueChangesAndAnnounces()
  {
    SettingsSection* section = makeSection();
    QSignalSpy local(section, &SettingsSection::valuesUpdated);
    QSignalSpy page(m_owner.get(), &SettingsComponent::sectionValueUpdate);

    QVERIFY(section->setValue(QStringLiteral("flag"), true));
    QCOMPARE(section->value(QStringLiteral("flag")), QVariant(true));
    QCOMPARE(local.count(), 1);
    // The payload holds just the changed key. The owner's signal carries the same map, with the
    // section's key in front of it.
    QCOMPARE(local.at(0).at(0).toMap(), (QVariantMap{{QStringLiteral("flag"), true}}));
    QCOMPARE(page.count(), 1);
    QCOMPARE(page.at(0).at(0).toString(), QStringLiteral("sec"));
    QCOMPARE(page.at(0).at(1).toMap(), (QVariantMap{{QStringLiteral("flag"), true}}));

    // A text is never the same as a number, so this is a change.
    QVERIFY(section->setValue(QStringLiteral("number"), QStringLiteral("75")));
    QCOMPARE(local.count(), 2);
    QCOMPARE(section->value(QStringLiteral("number")), QVariant(QStringLiteral("75")));
  }

  void setValueIndexRefused()
  {
    SettingsSection* section = makeSection();
    QSignalSpy local(section, &SettingsSection::valuesUpdated);
    // "index" is a reserved key. It is refused with false and, unlike other unknown keys, does not
    // become a dynamic value.
    QVERIFY(!section->setValue(QStringLiteral("index"), 1));
    QCOMPARE(local.count(), 0);
    QVERIFY(!section->contains(QStringLiteral("index")));
  }

  void setValueOfUnknownKeyCreatesDynamicValue()
  {
    SettingsSection* section = makeSection();
    QSignalSpy local(section, &SettingsSection::valuesUpdated);
    QSignalSpy page(m_owner.get(), &SettingsComponent::sectionValueUpdate);

    QVERIFY(section->setValue(QStringLiteral("extra"), QStringLiteral("x")));
    QCOMPARE(local.count(), 1);
    QCOMPARE(local.at(0).at(0).toMap(), (QVariantMap{{QStringLiteral("extra"), QStringLiteral("x")}}));
    QCOMPARE(page.count(), 1);

    SettingsValue* extra = section->entry(QStringLiteral("extra"));
    QVERIFY(extra);
    // A dynamic value keeps the state of a new one: hidden and without a description. It has no
    // default either, so there is nothing a reset could return it to.
    QVERIFY(extra->isHidden());
    QVERIFY(!extra->hasDescription());
    QCOMPARE(extra->platforms(), quint8(63));
    QVERIFY(!extra->defaultValue().isValid());
    QCOMPARE(section->allValues().value(QStringLiteral("extra")), QVariant(QStringLiteral("x")));
    // Dynamic values never reach the settings screen.
    const QVariantList shown = section->descriptions().value(QStringLiteral("settings")).toList();
    for (const QVariant& entry : shown)
      QVERIFY(entry.toMap().value(QStringLiteral("key")).toString() != QLatin1String("extra"));
  }

  void setValuesMakesSectionHoldExactlyTheMap()
  {
    SettingsSection* section = makeSection();
    section->setValue(QStringLiteral("flag"), true);
    section->setValue(QStringLiteral("number"), 10);
    section->setValue(QStringLiteral("dyn"), 1);
    // QPointer turns null when the object is destroyed, which lets the end of the test see the
    // deletion without touching freed memory.
    QPointer<SettingsValue> dyn = section->entry(QStringLiteral("dyn"));

    QSignalSpy local(section, &SettingsSection::valuesUpdated);
    QSignalSpy page(m_owner.get(), &SettingsComponent::sectionValueUpdate);
    // Before the call flag is true, number is 10 and dyn is 1. The map leaves number as it is,
    // changes text, and lacks flag and dyn. So flag goes back to its default false, dyn is
    // removed, and the entry with the empty key is ignored.
    section->setValues(
      QVariantMap{{QStringLiteral("number"), 10}, {QStringLiteral("text"), QStringLiteral("new")}, {QString(), 5}});

    // One signal covers the whole replacement. number is absent because it did not change, and the
    // removal of dyn is not announced.
    const QVariantMap expected{{QStringLiteral("flag"), false}, {QStringLiteral("text"), QStringLiteral("new")}};
    QCOMPARE(local.count(), 1);
    QCOMPARE(local.at(0).at(0).toMap(), expected);
    QCOMPARE(page.count(), 1);
    QCOMPARE(page.at(0).at(1).toMap(), expected);

    QVERIFY(!section->contains(QStringLiteral("dyn")));
    QVERIFY(!section->contains(QString()));
    QCOMPARE(section->value(QStringLiteral("number")), QVariant(10));
    // The four values of makeSection are left: flag, number, text and oeOnly.
    QCOMPARE(section->allValues().size(), 4);
    // The removed value is deleted through a deferred delete event. No event loop handles it
    // during the test, so it is delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dyn.isNull());
  }

  void setValuesEqualToCurrentEmitsNothing()
  {
    SettingsSection* section = makeSection();
    section->setValue(QStringLiteral("flag"), true);
    QSignalSpy local(section, &SettingsSection::valuesUpdated);
    QSignalSpy page(m_owner.get(), &SettingsComponent::sectionValueUpdate);
    // Writing a section's own values back must be silent, or a receiver that answers an update
    // with the full map would set off another update.
    section->setValues(section->allValues());
    QCOMPARE(local.count(), 0);
    QCOMPARE(page.count(), 0);
  }

  void resets()
  {
    SettingsSection* section = makeSection();
    QSignalSpy local(section, &SettingsSection::valuesUpdated);
    QSignalSpy page(m_owner.get(), &SettingsComponent::sectionValueUpdate);

    // Every value still has its default, so there is nothing to announce.
    section->resetAll();
    QCOMPARE(local.count(), 0);

    section->setValue(QStringLiteral("flag"), true);
    section->setValue(QStringLiteral("number"), 10);
    section->setValue(QStringLiteral("dyn"), 1);
    local.clear();
    page.clear();

    // flag goes from true to false, and the section announces the default it went back to.
    section->resetValue(QStringLiteral("flag"));
    QCOMPARE(local.count(), 1);
    QCOMPARE(local.at(0).at(0).toMap(), (QVariantMap{{QStringLiteral("flag"), false}}));
    // A reset of a described value stores the default itself.
    QCOMPARE(section->entry(QStringLiteral("flag"))->storedValue(), QVariant(false));

    // A dynamic value has no default to return to, so a reset removes it, without a signal.
    // Resetting an unknown key does nothing.
    section->resetValue(QStringLiteral("dyn"));
    QCOMPARE(local.count(), 1);
    QVERIFY(!section->contains(QStringLiteral("dyn")));
    section->resetValue(QStringLiteral("missing"));
    QCOMPARE(local.count(), 1);

    section->resetAll();
    QCOMPARE(local.count(), 2);
    // flag is already back at its default and dyn is gone, so number, going from 10 to 75, is the
    // only change left to announce.
    QCOMPARE(local.at(1).at(0).toMap(), (QVariantMap{{QStringLiteral("number"), 75}}));
    // The spy was cleared before the first of these resets, so this covers them all: resets are
    // announced by the section's own signal and not by the owner's.
    QCOMPARE(page.count(), 0);
  }

  void setExistingValue()
  {
    SettingsSection* section = makeSection();
    QSignalSpy local(section, &SettingsSection::valuesUpdated);
    QSignalSpy page(m_owner.get(), &SettingsComponent::sectionValueUpdate);

    // Three calls that must do nothing: an unknown key, which setValue would have created, the
    // reserved key, and a value equal to the current one.
    section->setExistingValue(QStringLiteral("missing"), 1);
    section->setExistingValue(QStringLiteral("index"), 1);
    section->setExistingValue(QStringLiteral("flag"), false);
    QCOMPARE(local.count(), 0);
    QVERIFY(!section->contains(QStringLiteral("missing")));

    section->setValue(QStringLiteral("number"), 10);
    local.clear();
    page.clear();
    section->setExistingValue(QStringLiteral("flag"), true);
    QCOMPARE(local.count(), 1);
    QCOMPARE(local.at(0).at(0).toMap(), (QVariantMap{{QStringLiteral("flag"), true}}));
    QCOMPARE(page.count(), 1);
    // Other keys are left alone, unlike setValues.
    QCOMPARE(section->value(QStringLiteral("number")), QVariant(10));
  }

  void valueInMemoryIsNotStored()
  {
    SettingsSection* section = makeSection();
    QSignalSpy local(section, &SettingsSection::valuesUpdated);
    QSignalSpy page(m_owner.get(), &SettingsComponent::sectionValueUpdate);

    section->setValueInMemory(QStringLiteral("missing"), true);
    // flag already reads false, so no memory value is needed and nothing is announced. The unknown
    // key before it is ignored as well.
    section->setValueInMemory(QStringLiteral("flag"), false);
    QCOMPARE(local.count(), 0);

    // A memory value lies on top of the stored one. value() and allValues() show it and both
    // signals announce it, while persistentValues() keeps giving the stored value or default, here
    // false.
    section->setValueInMemory(QStringLiteral("flag"), true);
    QCOMPARE(local.count(), 1);
    QCOMPARE(local.at(0).at(0).toMap(), (QVariantMap{{QStringLiteral("flag"), true}}));
    QCOMPARE(page.count(), 1);
    QCOMPARE(section->value(QStringLiteral("flag")), QVariant(true));
    QCOMPARE(section->allValues().value(QStringLiteral("flag")), QVariant(true));
    QCOMPARE(section->persistentValues().value(QStringLiteral("flag")), QVariant(false));

    // A change of another key, alone or as the whole section, leaves both as they are.
    section->setValue(QStringLiteral("number"), 10);
    // allValues() gives flag as true, from memory, so the map passed back to setValues contains
    // the memory value. It equals what the section already shows and must not be stored by this
    // detour: persistentValues() still has to say false.
    QVariantMap all = section->allValues();
    all.insert(QStringLiteral("text"), QStringLiteral("xyz"));
    section->setValues(all);
    QCOMPARE(section->value(QStringLiteral("flag")), QVariant(true));
    QCOMPARE(section->persistentValues().value(QStringLiteral("flag")), QVariant(false));
    QCOMPARE(section->persistentValues().value(QStringLiteral("number")), QVariant(10));
    QCOMPARE(section->persistentValues().value(QStringLiteral("text")), QVariant(QStringLiteral("xyz")));

    // Back to the stored value: nothing is held any more.
    section->setValueInMemory(QStringLiteral("flag"), false);
    QVERIFY(!section->entry(QStringLiteral("flag"))->hasMemoryValue());
  }

  void storingReplacesTheValueInMemory_data()
  {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QVariant>("effective");
    QTest::addColumn<QVariant>("persistent");

    // flag is stored as `stored`, then shown in memory as its opposite.
    QTest::newRow("a stored change") << QVariant() << "setValue false" << QVariant(false) << QVariant(false);
    // Memory already shows true, yet this is not a write without effect. The stored side still
    // stands at false and has to become true.
    QTest::newRow("storing what memory shows") << QVariant() << "setValue true" << QVariant(true) << QVariant(true);
    QTest::newRow("a reset") << QVariant() << "resetValue" << QVariant(false) << QVariant(false);
    // Stored is true and memory shows false, which is also the default. A reset that looked only
    // at the visible value would find nothing to do and leave the stored true behind.
    QTest::newRow("a reset under a default in memory")
      << QVariant(true) << "resetValue" << QVariant(false) << QVariant(false);
    // The map holds number alone, so flag falls back to its default, and both the stored true and
    // the memory value are replaced.
    QTest::newRow("a whole section without the key")
      << QVariant(true) << "setValues" << QVariant(false) << QVariant(false);
  }

  void storingReplacesTheValueInMemory()
  {
    QFETCH(QVariant, stored);
    QFETCH(QString, operation);
    QFETCH(QVariant, effective);
    QFETCH(QVariant, persistent);

    SettingsSection* section = makeSection();
    const QString key = QStringLiteral("flag");
    // An invalid variant means that nothing is stored beforehand, so the default false applies and
    // memory then shows true.
    if (stored.isValid())
      section->setValue(key, stored);
    section->setValueInMemory(key, !section->value(key).toBool());

    if (operation == QLatin1String("setValue false"))
      section->setValue(key, false);
    else if (operation == QLatin1String("setValue true"))
      section->setValue(key, true);
    else if (operation == QLatin1String("resetValue"))
      section->resetValue(key);
    else
      section->setValues(QVariantMap{{QStringLiteral("number"), 75}});

    QCOMPARE(section->value(key), effective);
    QCOMPARE(section->persistentValues().value(key), persistent);
    // Whatever the operation, the memory value must be gone. Otherwise it would go on covering
    // what was just stored.
    QVERIFY(!section->entry(key)->hasMemoryValue());
  }

  void missingKeyLookups()
  {
    SettingsSection* section = makeSection();
    // The text has to match exactly, and the test fails if the expected warning does not come.
    QTest::ignoreMessage(QtWarningMsg, "Looking for value: \"nope\" in section: \"sec\" but it can't be found");
    QVERIFY(!section->value(QStringLiteral("nope")).isValid());
    QTest::ignoreMessage(QtWarningMsg, "Looking for defaultValue: \"nope\" in section: \"sec\" but it can't be found");
    QVERIFY(!section->defaultValue(QStringLiteral("nope")).isValid());
    // From here to the end of this test any warning is a failure, which shows that
    // possibleValues() is silent for an unknown key, unlike the two lookups above.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    QVERIFY(section->possibleValues(QStringLiteral("nope")).isEmpty());
  }

  void descriptionsFollowIndexAndPlatform()
  {
    SettingsSection* section = makeSection();
    // flag was added first with index 0. Moving it to 9 puts it behind number with index 1, so the
    // order below can only come from the index and not from the order of adding.
    section->entry(QStringLiteral("flag"))->setIndex(9);
    section->entry(QStringLiteral("number"))->setInputType(QStringLiteral("textarea"));

    const QVariantMap descriptions = section->descriptions();
    QCOMPARE(descriptions.value(QStringLiteral("key")).toString(), QStringLiteral("sec"));
    const QVariantList settings = descriptions.value(QStringLiteral("settings")).toList();
    // "text" is hidden and "oeOnly" is not offered on this platform.
    QCOMPARE(settings.size(), 2);
    const QVariantMap number = settings.at(0).toMap();
    const QVariantMap flag = settings.at(1).toMap();
    QCOMPARE(number.value(QStringLiteral("key")).toString(), QStringLiteral("number"));
    QCOMPARE(number.value(QStringLiteral("displayName")).toString(), QStringLiteral("NUMBER"));
    QCOMPARE(number.value(QStringLiteral("inputType")).toString(), QStringLiteral("textarea"));
    QCOMPARE(number.value(QStringLiteral("options")).toList().size(), 2);
    QCOMPARE(flag.value(QStringLiteral("key")).toString(), QStringLiteral("flag"));
    // options and inputType appear only for values that have them, whereas help is present
    // although makeSection never sets one.
    QVERIFY(!flag.contains(QStringLiteral("options")));
    QVERIFY(!flag.contains(QStringLiteral("inputType")));
    QVERIFY(flag.contains(QStringLiteral("help")));

    // Excluded from the screen, still stored and readable.
    QCOMPARE(section->allValues().value(QStringLiteral("oeOnly")), QVariant(true));
    QCOMPARE(section->value(QStringLiteral("oeOnly")), QVariant(true));
    // The order 3 is the number given to the section's constructor in makeSection.
    QCOMPARE(section->orderIndex(),
             (QVariantMap{{QStringLiteral("key"), QStringLiteral("sec")}, {QStringLiteral("order"), 3}}));
  }

  void replacePossibleValues()
  {
    SettingsSection* section = makeSection();
    QSignalSpy group(m_owner.get(), &SettingsComponent::groupUpdate);

    const QVariantMap before = section->descriptions();
    // An unknown key changes nothing, but the group update is still sent, with the same
    // descriptions as before.
    section->replacePossibleValues(QStringLiteral("nope"), {QVariantMap{{QStringLiteral("value"), 1}}});
    QCOMPARE(group.count(), 1);
    QCOMPARE(group.at(0).at(0).toString(), QStringLiteral("sec"));
    QCOMPARE(group.at(0).at(1).toMap(), before);

    const QVariantList choices{
      QVariantMap{{QStringLiteral("value"), 1}, {QStringLiteral("title"), QStringLiteral("One")}}};
    section->replacePossibleValues(QStringLiteral("flag"), choices);
    QCOMPARE(group.count(), 2);
    // The list comes back in the form it was given, as maps with value and title. The signal then
    // carries descriptions that already include the new choices.
    QCOMPARE(section->possibleValues(QStringLiteral("flag")), choices);
    QCOMPARE(group.at(1).at(1).toMap(), section->descriptions());
  }

  void duplicateKeyKeepsTheFirst()
  {
    SettingsSection* section = makeSection();
    auto* second = new SettingsValue(QStringLiteral("flag"), true, 63);
    QTest::ignoreMessage(QtWarningMsg, "Trying to register sec.flag multiple times");
    section->addDescribedValue(second);
    // The second value has the default true, so a default of false proves that the first
    // registration is still the one in use.
    QCOMPARE(section->defaultValue(QStringLiteral("flag")), QVariant(false));
    QVERIFY(section->entry(QStringLiteral("flag")) != second);
  }

  void entryHiddenAndSectionHidden()
  {
    SettingsSection* section = makeSection();
    section->setEntryHidden(QStringLiteral("text"), false);
    section->setEntryHidden(QStringLiteral("nope"), false);
    // flag, number and text are shown now. oeOnly stays out because of its mask, and the unknown
    // key had no effect.
    QCOMPARE(section->descriptions().value(QStringLiteral("settings")).toList().size(), 3);

    QVERIFY(!section->isHidden());
    section->setHidden(true);
    QVERIFY(section->isHidden());
    // Never hidden by a call: the mask alone hides the section, as it does for the single value
    // oeOnly.
    SettingsSection oeSection(QStringLiteral("oe"), 12, 1);
    QVERIFY(oeSection.isHidden());
  }
};

QTEST_GUILESS_MAIN(TestSettingsSection)
#include "tst_settingssection.moc"
