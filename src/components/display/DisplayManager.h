#pragma once

#include <QMap>
#include <QObject>
#include <QPoint>

#include "components/display/DisplayInfo.h"
#include "components/display/VideoMode.h"

// What the rate matching is asked: the video's frame rate and the wanted scan.
struct ModeMatchRequest
{
  float refreshRate = 0.0f;
  bool interlaced = false;
};

// The connected displays and their modes, with the rule that picks the mode best fitting a frame rate.
// The operations that need the operating system are the back-end's; ids are valid until the next scan.
class DisplayManager : public QObject
{
  Q_OBJECT

public:
  explicit DisplayManager(QObject* parent = nullptr) : QObject(parent) {}

  // Logs what the model holds; a back-end enumerates first and calls this last.
  virtual bool scanDisplays();
  virtual bool applyMode(int display, int mode) = 0;
  virtual int currentModeOf(int display) = 0;
  virtual int primaryDisplay() = 0;
  virtual int displayAt(int x, int y) = 0;

  int displayAt(const QPoint& point) { return displayAt(point.x(), point.y()); }
  bool isValidDisplay(int display) const { return displays.contains(display); }
  bool modeExists(int display, int mode) const;
  VideoModePtr currentVideoMode(int display);
  int scoreModesForRate(int display, const ModeMatchRequest& request);
  int findLargestMode(int display) const;

  static bool rateIsMultiple(float frameRate, float modeRate, bool exact);

  QMap<int, DisplayInfoPtr> displays;
};
