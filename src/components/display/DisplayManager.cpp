/*
 * Holds the platform-independent part of display handling: it logs the known displays, checks mode
 * numbers and picks the mode that suits a frame rate. It works on the displays map and relies on
 * primaryDisplay and currentModeOf for the live state. The lookups take mode ids to run from 0 to
 * count-1 without gaps, so whoever fills the map has to number them that way. Failures come back
 * as -1 or a null pointer.
 */
#include "components/display/DisplayManager.h"

#include <QDebug>
#include <cmath>

#include "settings/SettingsComponent.h"

// Only reports what the map already holds. A missing primary display or current mode is logged but
// doesn't make the scan fail.
bool DisplayManager::scanDisplays()
{
  qInfo().noquote() << QStringLiteral("DisplayManager found %1 Display(s).").arg(displays.size());
  for (const DisplayInfoPtr& display : std::as_const(displays))
  {
    qInfo().noquote() << QStringLiteral("Available modes for Display #%1 (%2)").arg(display->id).arg(display->name);
    for (int i = 0; i < display->modes.size(); ++i)
      qInfo().noquote() << QStringLiteral("Mode %1: %2").arg(i, 2).arg(display->modes.value(i)->text());
  }

  const int primary = primaryDisplay();
  if (primary < 0)
  {
    qCritical() << "DisplayManager : unable to retrieve main display";
  }
  else
  {
    const int current = currentModeOf(primary);
    if (current < 0)
      qCritical() << "DisplayManager : unable to retrieve current video mode";
    else
      qInfo().noquote() << QStringLiteral("DisplayManager : Current Display Mode on Display #%1 is %2")
                             .arg(primary)
                             .arg(displays.value(primary)->modes.value(current)->text());
  }
  return true;
}

bool DisplayManager::modeExists(int display, int mode) const
{
  return isValidDisplay(display) && mode >= 0 && mode < displays.value(display)->modes.size();
}

VideoModePtr DisplayManager::currentVideoMode(int display)
{
  // A failed query gives a negative mode, which modeExists catches, so callers get a null pointer
  // they have to test.
  const int mode = currentModeOf(display);
  if (!modeExists(display, mode))
    return VideoModePtr();
  return displays.value(display)->modes.value(mode);
}

int DisplayManager::scoreModesForRate(int display, const ModeMatchRequest& request)
{
  const bool avoid25And30 = SettingsComponent::instance()
                              ->value(QStringLiteral("video"), QStringLiteral("refreshrate.avoid_25hz_30hz"))
                              .toBool();

  const VideoModePtr current = currentVideoMode(display);
  if (!current)
    return -1;

  QMap<int, float> weights;
  for (const VideoModePtr& mode : std::as_const(displays.value(display)->modes))
  {
    const float rate = mode->refreshRate;
    // Takes in near rates too, so 29.97 is left out along with 30. The current mode isn't exempt
    // and can drop out of the choice as well.
    if (avoid25And30 && (std::fabs(rate - 30.0f) < 0.5f || std::fabs(rate - 25.0f) < 0.5f))
    {
      qInfo() << "DisplayManager RefreshMatch : skipping rate " << rate << "as requested";
      continue;
    }

    const float difference = std::fabs(rate - request.refreshRate);
    float weight = 0.0f;
    // Size and depth outweigh everything else: the other weights add up to 365 at most. For 23.976
    // fps on a 60 Hz progressive display, a 24 Hz mode of the same size gets 1000+50+25+10 = 1085,
    // the current mode 1000+10+5 = 1015, and an exact 23.976 Hz mode 1360.
    if (mode->width == current->width && mode->height == current->height && mode->bitsPerPixel == current->bitsPerPixel)
      weight += 1000.0f;
    if (difference <= 0.01f)
      weight += 200.0f;
    if (rateIsMultiple(request.refreshRate, rate, true))
      weight += 75.0f;
    if (difference <= 0.5f)
      weight += 50.0f;
    if (rateIsMultiple(request.refreshRate, rate, false))
      weight += 25.0f;
    if (mode->interlaced == request.interlaced)
      weight += 10.0f;
    if (mode->id == current->id)
      weight += 5.0f;
    weights.insert(mode->id, weight);
  }

  int best = -1;
  float bestWeight = 0.0f;
  for (auto it = weights.cbegin(); it != weights.cend(); ++it)
  {
    qDebug() << "Mode " << it.key() << "(" << displays.value(display)->modes.value(it.key())->text() << ") has weight "
             << it.value();
    // Strictly greater, so on a tie the lowest mode id stays.
    if (it.value() > bestWeight)
    {
      best = it.key();
      bestWeight = it.value();
    }
  }

  // More than 1000 is reachable only with the current size and depth plus at least one further
  // match, so a switch never changes the resolution.
  if (best >= 0 && bestWeight > 1000.0f)
  {
    qInfo() << "DisplayManager RefreshMatch : found a suitable mode : "
            << displays.value(display)->modes.value(best)->text();
    return best;
  }
  qInfo() << "DisplayManager RefreshMatch : found no suitable videomode";
  return -1;
}

bool DisplayManager::rateIsMultiple(float frameRate, float modeRate, bool exact)
{
  // Halves go to the even neighbour.
  const int k = int(std::nearbyint(frameRate));
  // Guards the division below; a frame rate such as 0.4 rounds to 0.
  if (k == 0)
    return false;
  // Whole-number division gives how often a frame is repeated. For 23.976 fps at 119.88 Hz, 120 /
  // 24 = 5 and 5 * 23.976 = 119.88, a match. For 25 fps at 60 Hz, 60 / 25 = 2 gives 50, which is
  // 10 off. A mode slower than the video gives 0 and is turned down below.
  const int n = int(std::nearbyint(modeRate)) / k;
  const float m = float(n) * frameRate;
  if (m < 1.0f)
    return false;
  // The exact tolerance grows with the multiple, as an error in the frame rate is multiplied too:
  // 0.05 Hz at five repeats. The loose check allows just under 1 Hz.
  const float tolerance = exact ? float(n) * 0.01f : 1.0f;
  return std::fabs(m - modeRate) < tolerance;
}

int DisplayManager::findLargestMode(int display) const
{
  if (!isValidDisplay(display))
    return -1;
  VideoModePtr candidate;
  for (const VideoModePtr& mode : std::as_const(displays.value(display)->modes))
  {
    if (!candidate)
    {
      candidate = mode;
      continue;
    }
    // Once a progressive mode is the candidate, an interlaced one can't replace it.
    if (!candidate->interlaced && mode->interlaced)
      continue;
    // A mode takes over only if it is at least equal in depth, width, height and rate. Being
    // larger in one and smaller in another isn't enough, so the order of ids matters; among equals
    // the later one wins.
    if (mode->bitsPerPixel < candidate->bitsPerPixel || mode->width < candidate->width ||
        mode->height < candidate->height || mode->refreshRate < candidate->refreshRate)
      continue;
    candidate = mode;
  }
  return candidate ? candidate->id : -1;
}
