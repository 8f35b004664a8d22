#pragma once

#include <QSharedPointer>
#include <QString>

// One display mode as the back-end enumerated it; id is its position in its display's mode list.
class VideoMode
{
public:
  int id = 0;
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  float refreshRate = 0.0f;
  bool interlaced = false;

  // The form every log line and debug text uses, e.g. " 1920 x 1080 x 32bpp @23.976Hz".
  QString text() const;
  // Same resolution, depth, scan and rate; the id does not count.
  bool sameMode(const VideoMode& other) const;
  // How far the rates lie apart when everything else is equal, else -1.
  float refreshDistance(const VideoMode& other) const;
};

using VideoModePtr = QSharedPointer<VideoMode>;
