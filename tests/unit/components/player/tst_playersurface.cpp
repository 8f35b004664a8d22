/*
 * Flattens the player class's static meta-object into a list of text lines and compares it with a
 * fixed list, so a change in what Qt exposes to the page shows up as a test failure. The surface
 * function walks methods, properties and enumerations in index order, using methodType and access
 * to spell out each method's kind and visibility. The test first logs the lines that exist on one
 * side only, then requires both lists to be equal, order included. Only static meta data is read,
 * so no player is created and nothing has to be initialised.
 */
#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QTest>

#include "components/player/PlayerComponent.h"

// What the page sees of the player over the web channel: every method, signal and slot with its
// kind, access and types, every property and enumeration above QObject's own. The page is written
// against this list, so moving work out of the class must leave it as it is.

namespace
{
// Turns the kind into the first word of a method line. The switch has no default label, so a
// compiler that warns about unhandled enumerators can point out a kind added later.
QString methodType(QMetaMethod::MethodType type)
{
  switch (type)
  {
    case QMetaMethod::Method:
      return QStringLiteral("method");
    case QMetaMethod::Signal:
      return QStringLiteral("signal");
    case QMetaMethod::Slot:
      return QStringLiteral("slot");
    case QMetaMethod::Constructor:
      return QStringLiteral("constructor");
  }
  // Reached only for a value outside the cases above. The question mark then lands in the line and
  // cannot match an expected one, so the test fails visibly.
  return QStringLiteral("?");
}

// Gives the second word of a method line. Private slots are part of the meta-object too, which is
// why handleMpvEvents and three others stand in the expected list as "slot private".
QString access(QMetaMethod::Access access)
{
  switch (access)
  {
    case QMetaMethod::Private:
      return QStringLiteral("private");
    case QMetaMethod::Protected:
      return QStringLiteral("protected");
    case QMetaMethod::Public:
      return QStringLiteral("public");
  }
  return QStringLiteral("?");
}

// Builds one line per entry, in the order methods, properties, enumerations. Meta-object indexes
// run on from the base class, so starting at QObject's own counts leaves out inherited entries
// such as destroyed or deleteLater. Entries from a class between QObject and the given one would
// still be listed.
QStringList surface(const QMetaObject& meta)
{
  const QMetaObject& base = QObject::staticMetaObject;
  QStringList lines;
  for (int i = base.methodCount(); i < meta.methodCount(); ++i)
  {
    const QMetaMethod method = meta.method(i);
    // The parts are kind, access, return type and normalised signature, for example "slot public
    // int volume()". A parameter with a default value makes moc record a further, shorter
    // signature, so one declaration can yield several lines.
    lines << methodType(method.methodType()) + QLatin1Char(' ') + access(method.access()) + QLatin1Char(' ') +
               QString::fromLatin1(method.typeName()) + QLatin1Char(' ') +
               QString::fromLatin1(method.methodSignature());
  }
  for (int i = base.propertyCount(); i < meta.propertyCount(); ++i)
  {
    const QMetaProperty property = meta.property(i);
    // A property line holds type and name only; whether it is writable or has a notify signal is
    // not compared. The expected list has no such line, so the first property added to the class
    // fails the test.
    lines << QStringLiteral("property ") + QString::fromLatin1(property.typeName()) + QLatin1Char(' ') +
               QString::fromLatin1(property.name());
  }
  for (int i = base.enumeratorCount(); i < meta.enumeratorCount(); ++i)
  {
    const QMetaEnum enumerator = meta.enumerator(i);
    QStringList keys;
    // Each key is written with its number, because a page may hold plain numbers: swapping two
    // enumerators keeps the names but changes the values. State gives "finished=0,canceled=1" and
    // so on, joined by commas into a single line.
    for (int k = 0; k < enumerator.keyCount(); ++k)
      keys << QString::fromLatin1(enumerator.key(k)) + QLatin1Char('=') + QString::number(enumerator.value(k));
    lines << QStringLiteral("enum ") + QString::fromLatin1(enumerator.name()) + QLatin1Char(' ') +
               keys.join(QLatin1Char(','));
  }
  return lines;
}

// In meta-object order: a signal or slot that moves changes the page's method indexes too.
const QStringList expected{
  "signal public void playing()",
  "signal public void buffering(float)",
  "signal public void paused()",
  "signal public void finished()",
  "signal public void canceled()",
  "signal public void error(QString)",
  "signal public void stopped()",
  "signal public void stateChanged(PlayerComponent::State,PlayerComponent::State)",
  "signal public void videoPlaybackActive(bool)",
  "signal public void windowVisible(bool)",
  "signal public void updateDuration(qlonglong)",
  "signal public void positionUpdate(qulonglong)",
  "signal public void bufferedRangesUpdated(QVariantList)",
  "signal public void onMetaData(QVariantMap,QUrl)",
  "signal public void playbackRateChanged(double)",
  "signal public void onVideoRecangleChanged()",
  "signal public void webPlaylistChanged(QVariantList,QString)",
  "signal public void shuffleChanged(bool)",
  "signal public void repeatChanged(QString)",
  "signal public void fullscreenChanged(bool)",
  "signal public void rateChanged(double)",
  "signal public void queueChanged(bool,bool)",
  "signal public void playbackStopped(bool)",
  "signal public void durationChanged(qlonglong)",
  "signal public void playbackStateChanged(QString)",
  "signal public void positionChanged(qlonglong)",
  "signal public void seekPerformed(qlonglong)",
  "signal public void metadataChanged(QVariantMap)",
  "signal public void volumeChanged(double)",
  "signal public void onMpvEvents()",
  "slot public void seekTo(qlonglong)",
  "slot public void stop()",
  "slot public void streamSwitch()",
  "slot public void pause()",
  "slot public void play()",
  "slot public void setVolume(int)",
  "slot public int volume()",
  "slot public void setMuted(bool)",
  "slot public bool muted()",
  "slot public QVariant getAudioDeviceList()",
  "slot public void setAudioDevice(QString)",
  "slot public void setAudioStream(QVariant)",
  "slot public void setSubtitleStream(QVariant)",
  "slot public void setAudioDelay(qlonglong)",
  "slot public void setSubtitleDelay(qlonglong)",
  "slot public void setVideoOnlyMode(bool)",
  "slot public void attachMainWindow(QQuickWindow*)",
  "slot public void userCommand(QString)",
  "slot public void updateAudioDeviceList()",
  "slot public void setAudioConfiguration()",
  "slot public void setSubtitleConfiguration()",
  "slot public void setVideoConfiguration()",
  "slot public void setOtherConfiguration()",
  "slot public void updateAudioConfiguration()",
  "slot public void updateSubtitleConfiguration()",
  "slot public void updateVideoConfiguration()",
  "slot public void updateConfiguration()",
  "slot private void handleMpvEvents()",
  "slot private void onRestoreDisplay()",
  "slot private void onRefreshRateChange()",
  "slot private void updateAudioDevice()",
  "method public bool load(QString,QVariantMap,QVariantMap,QVariant,QVariant)",
  "method public bool load(QString,QVariantMap,QVariantMap,QVariant)",
  "method public bool load(QString,QVariantMap,QVariantMap)",
  "method public void queueMedia(QString,QVariantMap,QVariantMap,QVariant,QVariant)",
  "method public void clearQueue()",
  "method public void notifyShuffleChange(bool)",
  "method public void notifyRepeatChange(QString)",
  "method public void notifyFullscreenChange(bool)",
  "method public void notifyRateChange(double)",
  "method public void notifyQueueChange(bool,bool)",
  "method public void notifyPlaybackStop(bool)",
  "method public void notifyDurationChange(qlonglong)",
  "method public void notifyPlaybackState(QString)",
  "method public void notifyPosition(qlonglong)",
  "method public void notifySeek(qlonglong)",
  "method public void notifyMetadata(QVariantMap)",
  "method public void notifyVolumeChange(double)",
  "method public void setVideoRectangle(int,int,int,int)",
  "method public void setPlaybackRate(int)",
  "method public qlonglong getPosition()",
  "method public qlonglong getDuration()",
  "method public QVariantList getWebPlaylist()",
  "method public QString getCurrentWebPlaylistItemId()",
  "method public void setWebPlaylist(QVariantList,QString)",
  "enum State finished=0,canceled=1,error=2,paused=3,playing=4,buffering=5",
};
} // namespace

// Holds a single test, which relies on the two file-local lists alone. When the class is changed
// on purpose, the lines logged as new or gone show which entries of the expected list need
// editing.
class TestPlayerSurface : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void surfaceIsUnchanged()
  {
    const QStringList actual = surface(PlayerComponent::staticMetaObject);
    // These two loops are for diagnosis only. QCOMPARE on lists reports just the first differing
    // position, and one inserted line shifts everything behind it, so the real additions and
    // removals are logged beforehand.
    for (const QString& line : actual)
    {
      if (!expected.contains(line))
        qWarning().noquote() << "new:" << line;
    }
    for (const QString& line : expected)
    {
      if (!actual.contains(line))
        qWarning().noquote() << "gone:" << line;
    }
    // The deciding check. It also catches what the loops cannot see, since contains ignores
    // position and repetition: two swapped signals log nothing above and still fail here.
    QCOMPARE(actual, expected);
  }
};

// A core application without a GUI is enough, as no window or player object is made.
QTEST_GUILESS_MAIN(TestPlayerSurface)
#include "tst_playersurface.moc"
