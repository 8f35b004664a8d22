#pragma once

#include <QObject>

// A plain stand-in for the taskbar button of the window: it holds its progress child and shows nothing.
class QWinTaskbarButton : public QObject
{
  Q_OBJECT

public:
  explicit QWinTaskbarButton(QObject* parent = nullptr) : QObject(parent) {}
};
