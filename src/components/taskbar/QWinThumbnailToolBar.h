#pragma once

#include <QList>
#include <QObject>

#include "components/taskbar/QWinThumbnailToolButton.h"

// A plain stand-in for the window's thumbnail toolbar: it keeps the list of its buttons, nothing else.
class QWinThumbnailToolBar : public QObject
{
  Q_OBJECT

public:
  explicit QWinThumbnailToolBar(QObject* parent = nullptr) : QObject(parent) {}

  void addButton(QWinThumbnailToolButton* button) { m_buttons.append(button); }
  QList<QWinThumbnailToolButton*> buttons() const { return m_buttons; }

private:
  QList<QWinThumbnailToolButton*> m_buttons;
};
