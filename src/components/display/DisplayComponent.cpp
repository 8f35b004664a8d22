/*
 * Links the host window to the display modes: it finds the display the window is on, switches it
 * for a video's frame rate or on a typed command, and can return to the earlier mode. The display
 * manager does the scanning, scoring and applying, and display and mode numbers are indexes into
 * its current model. The methods that switch therefore scan again before they look anything up.
 * The remembered display and mode are set by the first automatic switch and cleared by a restore
 * or a manual switch.
 */
#include "components/display/DisplayComponent.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

#include "components/display/DisplayManagerWin.h"
#include "input/InputComponent.h"

DisplayComponent* DisplayComponent::instance()
{
  static DisplayComponent component;
  return &component;
}

bool DisplayComponent::initialize()
{
  m_manager = new DisplayManagerWin(this);
  // A failed scan makes the whole component fail, and ComponentManager then leaves it out.
  if (!initializeDisplayManager())
    return false;

  // Screens exist only for a GUI application.
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // Without a GUI application the component still counts as initialised; it just isn't told of
  // screen changes.
  if (!app)
    return true;
  connect(app, SIGNAL(screenAdded(QScreen*)), this, SLOT(monitorChange()));
  connect(app, SIGNAL(screenRemoved(QScreen*)), this, SLOT(monitorChange()));
  for (QScreen* screen : QGuiApplication::screens())
  {
    connect(screen, SIGNAL(refreshRateChanged(qreal)), this, SLOT(monitorChange()));
    connect(screen, SIGNAL(geometryChanged(QRect)), this, SLOT(monitorChange()));
  }
  return true;
}

void DisplayComponent::postInitialize()
{
  // The method is named by a string, so the compiler won't notice if switchCommand is renamed.
  InputComponent::instance()->addHostCommand(QStringLiteral("switch"), this, "switchCommand");
}

bool DisplayComponent::initializeDisplayManager()
{
  // Clears the pending mark, so the next monitor change can schedule a scan again. The signal
  // below goes out even when the scan fails, since the rate may then read as 0.
  m_rescanTimer.setSingleShot(false);
  const bool result = m_manager && m_manager->scanDisplays();
  emit refreshRateChanged();
  return result;
}

void DisplayComponent::monitorChange()
{
  qInfo() << "Monitor change detected.";
  // Gathers a burst of changes into one scan. With changes at 0, 200 and 900 ms, the first sets
  // the mark and the timer, the other two return here, and a single scan runs at about 1000 ms.
  if (m_rescanTimer.isSingleShot())
    return;
  m_rescanTimer.setSingleShot(true);
  QTimer::singleShot(1000, this, SLOT(initializeDisplayManager()));
}

int DisplayComponent::windowDisplay(bool silent) const
{
  int display = -1;
  if (m_hostWindow && m_manager)
  {
    const QRect geometry = m_hostWindow->geometry();
    // The centre decides when the window spans two displays. Without a window or manager the
    // answer stays -1.
    const QPoint center = geometry.center();
    if (!silent)
      qInfo() << "Looking for a display at:" << geometry << "(center:" << center << ")";
    display = m_manager->displayAt(center);
  }
  if (!silent)
    qInfo() << "Display index:" << display;
  return display;
}

double DisplayComponent::refreshRateNow() const
{
  if (!m_manager)
    return 0.0;
  const int display = windowDisplay(false);
  if (display < 0)
    return 0.0;
  const VideoModePtr mode = m_manager->currentVideoMode(display);
  return mode ? double(mode->refreshRate) : 0.0;
}

bool DisplayComponent::switchForFrameRate(float frameRate)
{
  // Mode numbers may be out of date after a monitor change still waiting for its scan, so the
  // model is refreshed first.
  initializeDisplayManager();
  if (!m_manager)
    return false;

  const int display = windowDisplay(false);
  if (display < 0)
  {
    qInfo() << "Not switching rate - current display not found.";
    return false;
  }

  const int current = m_manager->currentModeOf(display);
  // The mode to go back to is the one before the first of a series of switches.
  if (m_lastVideoMode < 0)
  {
    m_lastVideoMode = current;
    m_lastDisplay = display;
  }
  qDebug() << "Current display:" << display << "mode:" << current;

  const int best = m_manager->scoreModesForRate(display, ModeMatchRequest{frameRate, false});
  // Also the way out when the current mode can't be determined, as scoring needs it for
  // comparison.
  if (best < 0)
  {
    qDebug() << "No video mode found as better match.";
    return false;
  }
  // Staying in the current mode answers false: the result says whether a switch took place, not
  // whether the mode fits.
  if (best == current)
  {
    qInfo() << "No better video mode than the currently active one found.";
    return false;
  }

  qDebug() << "Best video matching mode is " << m_manager->displays.value(display)->modes.value(best)->text()
           << "on display" << display;
  if (m_manager->applyMode(display, best))
    return true;
  qInfo() << "Mode switching failed.";
  return false;
}

bool DisplayComponent::restorePreviousVideoMode()
{
  initializeDisplayManager();
  // With nothing remembered both numbers are -1, which modeExists turns down. If the display has
  // gone, the remembered numbers are kept for a later try.
  if (!m_manager || !m_manager->modeExists(m_lastDisplay, m_lastVideoMode))
    return false;

  bool result = true;
  // Already being in the remembered mode counts as success, without applying it again.
  if (m_manager->currentModeOf(m_lastDisplay) != m_lastVideoMode)
  {
    qDebug() << "Restoring VideoMode to"
             << m_manager->displays.value(m_lastDisplay)->modes.value(m_lastVideoMode)->text() << "on display"
             << m_lastDisplay;
    result = m_manager->applyMode(m_lastDisplay, m_lastVideoMode);
  }

  // Forgotten even when applying failed, so the next switchForFrameRate notes its starting mode
  // afresh.
  m_lastVideoMode = -1;
  m_lastDisplay = -1;
  return result;
}

void DisplayComponent::switchCommand(QString command)
{
  if (!m_manager)
  {
    qCritical() << "Display manager not set";
    return;
  }
  if (!initializeDisplayManager())
  {
    qCritical() << "Could not reinitialize display manager";
    return;
  }
  const int display = windowDisplay(false);
  if (display < 0)
  {
    qCritical() << "Current display not found";
    return;
  }
  const int current = m_manager->currentModeOf(display);
  if (current < 0)
  {
    qCritical() << "Current mode not found";
    return;
  }

  // A reference into the manager's model, not a copy: the entry in displays keeps it alive, so
  // don't scan again while it is in use.
  const QMap<int, VideoModePtr>& modes = m_manager->displays.value(display)->modes;
  // A copy of the current mode, so whatever the command leaves out stays as it is. From 1920x1080
  // at 60 Hz, "50hz" asks for 1920x1080 at 50 Hz.
  VideoMode requested = *modes.value(current);
  int explicitMode = -1;

  // Pieces may come in any order and unknown ones are ignored; when a kind is repeated, the last
  // valid one counts. "1280x720 50hz p" sets size, rate and progressive scan. Matching is
  // case-sensitive, so "50Hz" has no effect.
  for (QString piece : command.split(QLatin1Char(' ')))
  {
    piece = piece.trimmed();
    bool ok = false;
    if (piece == QLatin1String("p"))
    {
      requested.interlaced = false;
    }
    else if (piece == QLatin1String("i"))
    {
      requested.interlaced = true;
    }
    else if (piece.endsWith(QLatin1String("hz")))
    {
      const float rate = piece.chopped(2).toFloat(&ok);
      if (ok)
        requested.refreshRate = rate;
    }
    else if (piece.startsWith(QLatin1String("mode=")))
    {
      const int mode = piece.mid(5).toInt(&ok);
      // A mode number that doesn't exist is ignored and the other pieces decide. One that does
      // exist overrides them all.
      if (ok && m_manager->modeExists(display, mode))
        explicitMode = mode;
    }
    else if (piece.contains(QLatin1Char('x')))
    {
      const QStringList size = piece.split(QLatin1Char('x'));
      bool widthOk = false;
      bool heightOk = false;
      // Needs exactly two parts: "1280x720x2" leaves both flags false, and the size stays
      // unchanged.
      const int width = size.size() == 2 ? size.at(0).toInt(&widthOk) : 0;
      const int height = size.size() == 2 ? size.at(1).toInt(&heightOk) : 0;
      if (widthOk && heightOk)
      {
        requested.width = width;
        requested.height = height;
      }
    }
  }

  qInfo() << "Current mode:" << modes.value(current)->text();

  int chosen = explicitMode;
  if (chosen < 0)
  {
    qInfo() << "Mode requested by command:" << requested.text();
    float closest = -1.0f;
    for (const VideoModePtr& mode : modes)
    {
      const float distance = mode->refreshDistance(requested);
      // A negative distance rules a mode out. The comparison is strict and the map runs by
      // ascending number, so of two equally close modes the lower number wins.
      if (distance >= 0.0f && (chosen < 0 || distance < closest))
      {
        chosen = mode->id;
        closest = distance;
      }
    }
    if (chosen < 0)
    {
      qInfo() << "Requested mode not found.";
      return;
    }
  }

  qInfo() << "Found mode to switch to:" << modes.value(chosen)->text();
  if (m_manager->applyMode(display, chosen))
  {
    // A later restore must not undo what was asked for by hand.
    m_lastVideoMode = -1;
    m_lastDisplay = -1;
  }
  else
  {
    qInfo() << "Switching failed.";
  }
}

QString DisplayComponent::displayName(int display) const
{
  if (display < 0)
    return QStringLiteral("(not found)");
  const QString name = m_manager && m_manager->isValidDisplay(display) ? m_manager->displays.value(display)->name
                                                                       : QStringLiteral("(not valid)");
  return QStringLiteral("#%1 ").arg(display) + name;
}

QString DisplayComponent::modeName(int display, int mode) const
{
  if (mode < 0)
    return QStringLiteral("(not found)");
  const QString text = m_manager && m_manager->modeExists(display, mode)
                         ? m_manager->displays.value(display)->modes.value(mode)->text()
                         : QStringLiteral("(not valid)");
  return QStringLiteral("#%1 ").arg(mode) + text;
}

QString DisplayComponent::debugInformation()
{
  QString text = QStringLiteral("Display\n");
  if (!m_manager)
  {
    text += QStringLiteral("  (no DisplayManager initialized)\n");
  }
  else
  {
    // Silent, so that building the debug text doesn't itself write to the log.
    const int display = windowDisplay(true);
    text += QStringLiteral("  Current screen: ") + displayName(display) + QLatin1Char('\n');
    if (display >= 0)
      text += QStringLiteral("  Current mode: ") + modeName(display, m_manager->currentModeOf(display)) +
              QLatin1Char('\n');
    // Shown only while there is a mode to go back to; after a restore or a manual switch these
    // lines are absent.
    if (m_manager->modeExists(m_lastDisplay, m_lastVideoMode))
    {
      text += QStringLiteral("  Switch back on screen: ") + displayName(m_lastDisplay) + QLatin1Char('\n');
      text += QStringLiteral("  Switch back to mode: ") + modeName(m_lastDisplay, m_lastVideoMode) + QLatin1Char('\n');
    }
  }
  return text + QLatin1Char('\n');
}
