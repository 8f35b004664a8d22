#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>
#include <functional>

class QScreen;
class QTimer;
class QWindow;
class SettingsSection;

// Restores the main window's size, position, screen and maximised state, and keeps them in the storage
// section "state" per screen layout; the storage file follows 30 s after the last change and at quit.
class WindowGeometry : public QObject
{
  Q_OBJECT

public:
  static constexpr int defaultWidth = 1280;
  static constexpr int defaultHeight = 720;
  static constexpr int minimumWidth = 213;
  static constexpr int minimumHeight = 120;
  static constexpr int saveDelayMs = 30000;

  explicit WindowGeometry(QObject* parent = nullptr);

  // Answers whether the window was maximised.
  bool loadGeometry(QWindow* window);
  QRect loadGeometryRect() const;
  QScreen* findLastUsedScreen() const;

  // Connects the window's geometry signals and the quit; currentScreen names the screen the window is on.
  void watchWindow(std::function<QString()> currentScreen);

  void saveWindowSize();
  void saveWindowPosition();
  void saveGeometry();

  static QString keyPrefix();
  static QString sizeWidthKey() { return keyPrefix() + QStringLiteral("Width"); }
  static QString sizeHeightKey() { return keyPrefix() + QStringLiteral("Height"); }
  static QString positionXKey() { return keyPrefix() + QStringLiteral("XPosition"); }
  static QString positionYKey() { return keyPrefix() + QStringLiteral("YPosition"); }
  static QString maximizedKey() { return keyPrefix() + QStringLiteral("Window-Maximized"); }

  QRect windowedGeometry() const { return m_windowedGeometry; }
  QTimer* saveTimer() const { return m_saveTimer; }

public Q_SLOTS:
  void saveGeometrySlot();

private:
  static SettingsSection* stateSection();
  static QVariant stateValue(const QString& key);
  static int stateInt(const QString& key);
  static bool stateBool(const QString& key);
  void sizeChanged();
  void positionChanged();

  QPointer<QWindow> m_window;
  QRect m_windowedGeometry;
  QSize m_initialSize;
  QSize m_initialScreenSize;
  QTimer* m_saveTimer = nullptr;
  std::function<QString()> m_currentScreen;
};
