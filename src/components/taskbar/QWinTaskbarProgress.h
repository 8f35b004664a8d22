#pragma once

#include <QObject>

// A plain stand-in for the taskbar button's progress indicator; it shows nothing.
class QWinTaskbarProgress : public QObject
{
  Q_OBJECT

public:
  explicit QWinTaskbarProgress(QObject* parent = nullptr) : QObject(parent) {}
};
