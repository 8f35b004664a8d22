#pragma once

#include <QMap>
#include <QSharedPointer>
#include <QString>

#include "components/display/VideoMode.h"

// One display: its number from the back-end, its description and its modes by id (0 to count-1).
class DisplayInfo
{
public:
  int id = 0;
  QString name;
  QMap<int, VideoModePtr> modes;
};

using DisplayInfoPtr = QSharedPointer<DisplayInfo>;
