/*
 * Formats a mode for the logs and compares two modes, for equality or by the gap between their
 * rates.
 */
#include "components/display/VideoMode.h"

#include <cmath>

QString VideoMode::text() const
{
  return QStringLiteral("%1 x%2%3")
           .arg(width, 5)
           .arg(height, 5)
           .arg(interlaced ? QStringLiteral("i") : QStringLiteral(" ")) +
         QStringLiteral("x %1bpp @%2Hz").arg(bitsPerPixel, 2).arg(QString::number(refreshRate, 'g', 6));
}

bool VideoMode::sameMode(const VideoMode& other) const
{
  // Neighbouring float values near 24 or 60 lie much further apart than 1e-9, so 59.94 does not
  // match 60.
  return width == other.width && height == other.height && bitsPerPixel == other.bitsPerPixel &&
         interlaced == other.interlaced && std::fabs(double(refreshRate) - double(other.refreshRate)) < 1e-9;
}

float VideoMode::refreshDistance(const VideoMode& other) const
{
  // A search for the smallest distance has to drop this negative result first.
  if (width != other.width || height != other.height || bitsPerPixel != other.bitsPerPixel ||
      interlaced != other.interlaced)
    return -1.0f;
  return std::fabs(refreshRate - other.refreshRate);
}
