#pragma once

#include <QObject>

// A plain stand-in for a button of the window's thumbnail toolbar; nothing emits its clicked().
class QWinThumbnailToolButton : public QObject
{
  Q_OBJECT

public:
  explicit QWinThumbnailToolButton(QObject* parent = nullptr) : QObject(parent) {}

Q_SIGNALS:
  void clicked();
};
