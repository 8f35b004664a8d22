#include "components/window/WindowGeometry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <limits>

#include "settings/SettingsComponent.h"
#include "settings/SettingsSection.h"
#include "components/window/WindowManager.h"

namespace
{
// The largest window coordinate the window systems accept; a stored size beyond it is not a usable size.
constexpr int maximumWindowSize = 32767;

QRect centred(const QRect& area, const QSize& size)
{
  return QRect(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
               size.width(), size.height());
}

bool onAnyScreen(const QRect& rect)
{
  // Qt would normalise a negative size and find an overlap; such a rectangle is on no screen.
  if (!rect.isValid())
    return false;
  for (QScreen* screen : QGuiApplication::screens())
  {
    if (screen->geometry().intersects(rect))
      return true;
  }
  return false;
}

bool onWayland()
{
  return WindowManager::instance()->isWayland();
}
}

WindowGeometry::WindowGeometry(QObject* parent) : QObject(parent)
{
}

SettingsSection* WindowGeometry::stateSection()
{
  return SettingsComponent::instance()->findSection(QStringLiteral("state"));
}

QVariant WindowGeometry::stateValue(const QString& key)
{
  // Geometry keys are dynamic: a missing one is the normal first start, not a fault worth a warning.
  SettingsSection* section = stateSection();
  return section && section->contains(key) ? section->value(key) : QVariant();
}

int WindowGeometry::stateInt(const QString& key)
{
  // Only numbers count: a text or a bool left in the file by hand reads as missing.
  const QVariant value = stateValue(key);
  switch (value.typeId())
  {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    {
      const double number = value.toDouble();
      if (!std::isfinite(number) || number < std::numeric_limits<int>::min() ||
          number > std::numeric_limits<int>::max())
        return 0;
      return int(number);
    }
    default:
      return 0;
  }
}

bool WindowGeometry::stateBool(const QString& key)
{
  const QVariant value = stateValue(key);
  return value.typeId() == QMetaType::Bool && value.toBool();
}

QString WindowGeometry::keyPrefix()
{
  const QList<QScreen*> screens = QGuiApplication::screens();
  QScreen* primary = QGuiApplication::primaryScreen();
  if (screens.size() == 1 && primary)
  {
    const QSize size = primary->geometry().size();
    return QStringLiteral("%1x%2 screen: ").arg(size.width()).arg(size.height());
  }
  return QStringLiteral("%1 screens: ").arg(screens.size());
}

QRect WindowGeometry::loadGeometryRect() const
{
  const QString widthKey = sizeWidthKey();
  const QString heightKey = sizeHeightKey();
  const int width = stateInt(widthKey);
  const int height = stateInt(heightKey);
  qDebug() << "loadGeometryRect: read width=" << width << "height=" << height << "from keys" << widthKey << heightKey;

  if (width <= 0 || height <= 0)
  {
    const QString legacy = stateValue(QStringLiteral("geometry")).toString();
    qDebug() << "loadGeometryRect: falling back to legacy geometry=" << legacy;
    const QStringList parts = legacy.split(QLatin1Char(','));
    if (!legacy.isEmpty() && parts.size() == 4)
      return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
    qDebug() << "loadGeometryRect: no saved geometry, returning invalid rect";
    return QRect();
  }

  int x = 0;
  int y = 0;
  if (!onWayland())
  {
    x = stateInt(positionXKey());
    y = stateInt(positionYKey());
  }
  const QRect rect(x, y, width, height);
  qDebug() << "loadGeometryRect: returning" << rect;
  return rect;
}

QScreen* WindowGeometry::findLastUsedScreen() const
{
  const QString name = stateValue(QStringLiteral("lastusedscreen")).toString();
  if (name.isEmpty())
    return QGuiApplication::primaryScreen();

  for (QScreen* screen : QGuiApplication::screens())
  {
    if (screen->name() == name)
    {
      qDebug() << "Restored to last screen:" << name;
      return screen;
    }
  }
  qDebug() << "Last screen not found:" << name << "using primary";
  return QGuiApplication::primaryScreen();
}

bool WindowGeometry::loadGeometry(QWindow* window)
{
  m_window = window;
  if (!m_window)
    return false;

  qDebug() << "loadGeometry: loading...";
  qDebug() << "loadGeometry: sizeWidthKey=" << sizeWidthKey() << "sizeHeightKey=" << sizeHeightKey()
           << "maximizedKey=" << maximizedKey();

  QRect rect = loadGeometryRect();
  qDebug() << "loadGeometry: loadGeometryRect returned" << rect;

  QScreen* primary = QGuiApplication::primaryScreen();
  if (rect.width() > maximumWindowSize || rect.height() > maximumWindowSize)
  {
    qDebug() << "loadGeometry: stored size" << rect.size() << "is beyond any screen, using the default";
    rect = QRect();
  }
  const bool useDefault = !onAnyScreen(rect);
  if (useDefault)
  {
    const QSize size(defaultWidth, defaultHeight);
    rect = primary ? centred(primary->geometry(), size) : QRect(QPoint(0, 0), size);
  }
  rect.setWidth(qMax(rect.width(), minimumWidth));
  rect.setHeight(qMax(rect.height(), minimumHeight));
  if (onWayland() && primary)
    rect = centred(primary->geometry(), rect.size());

  m_window->resize(rect.size());
  m_windowedGeometry = rect;
  // Only the default size is dropped again when it is left as it was; a restored size is the user's own
  // and stays stored for every later start.
  m_initialSize = useDefault ? rect.size() : QSize();
  if (primary)
    m_initialScreenSize = primary->geometry().size();

  if (QScreen* screen = findLastUsedScreen())
    m_window->setScreen(screen);
  if (!onWayland())
    m_window->setPosition(rect.topLeft());

  const bool maximized = stateBool(maximizedKey()) || stateBool(QStringLiteral("maximized"));
  if (maximized)
    m_window->setWindowStates(Qt::WindowMaximized);
  return maximized;
}

void WindowGeometry::watchWindow(std::function<QString()> currentScreen)
{
  if (!m_window)
    return;
  m_currentScreen = std::move(currentScreen);

  m_saveTimer = new QTimer(this);
  m_saveTimer->setSingleShot(true);
  m_saveTimer->setInterval(saveDelayMs);
  connect(m_saveTimer, &QTimer::timeout, SettingsComponent::instance(), &SettingsComponent::saveStorage);

  connect(m_window, &QWindow::windowStateChanged, this, &WindowGeometry::sizeChanged);
  connect(m_window, &QWindow::widthChanged, this, &WindowGeometry::sizeChanged);
  connect(m_window, &QWindow::heightChanged, this, &WindowGeometry::sizeChanged);
  if (!onWayland())
  {
    connect(m_window, &QWindow::xChanged, this, &WindowGeometry::positionChanged);
    connect(m_window, &QWindow::yChanged, this, &WindowGeometry::positionChanged);
  }
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &WindowGeometry::saveGeometrySlot);
}

void WindowGeometry::sizeChanged()
{
  // A drag changes width and height many times a second: memory follows each, the file only the timer.
  QTimer::singleShot(0, this, [this] {
    if (!m_window)
      return;
    saveWindowSize();
    m_saveTimer->start();
  });
}

void WindowGeometry::positionChanged()
{
  QTimer::singleShot(0, this, [this] {
    if (!m_window)
      return;
    saveWindowPosition();
    m_saveTimer->start();
  });
}

void WindowGeometry::saveWindowSize()
{
  SettingsSection* section = stateSection();
  if (!m_window || !section)
    return;

  const Qt::WindowStates state = m_window->windowStates();
  const bool maximized = state.testFlag(Qt::WindowMaximized);
  const bool fullScreen = state.testFlag(Qt::WindowFullScreen);
  const QSize size = m_window->size();
  qDebug() << "saveWindowSize: windowState=" << state << "isMaximized=" << maximized << "isFullScreen=" << fullScreen
           << "currentSize=" << size << "m_windowedGeometry=" << m_windowedGeometry;

  if (maximized || fullScreen)
  {
    qDebug() << "saveWindowSize: IS maximized/fullscreen, NOT saving size, preserving m_windowedGeometry="
             << m_windowedGeometry;
    if (fullScreen)
    {
      qDebug() << "saveWindowSize: in fullscreen, not changing maximized key";
      return;
    }
    qDebug() << "saveWindowSize: setting maximized=true, key=" << maximizedKey();
    section->setValue(maximizedKey(), true);
    return;
  }

  m_windowedGeometry.setSize(size);
  QScreen* primary = QGuiApplication::primaryScreen();
  const QSize screenSize = primary ? primary->geometry().size() : QSize();
  const bool sizeUnchanged = size == m_initialSize && screenSize == m_initialScreenSize;
  qDebug() << "saveWindowSize: NOT maximized, saving size=" << size << "sizeUnchanged=" << sizeUnchanged
           << "m_initialSize=" << m_initialSize;

  const QString widthKey = sizeWidthKey();
  const QString heightKey = sizeHeightKey();
  if (sizeUnchanged)
  {
    qDebug() << "saveWindowSize: reverting to default (size unchanged)";
    section->resetValue(widthKey);
    section->resetValue(heightKey);
  }
  else
  {
    qDebug() << "saveWindowSize: writing" << widthKey << "=" << size.width() << heightKey << "=" << size.height();
    section->setValue(widthKey, size.width());
    section->setValue(heightKey, size.height());
  }
  qDebug() << "saveWindowSize: resetting maximized key";
  section->resetValue(maximizedKey());
}

void WindowGeometry::saveWindowPosition()
{
  SettingsSection* section = stateSection();
  if (!m_window || onWayland() || m_window->windowStates().testFlag(Qt::WindowMaximized) || !section)
    return;

  m_windowedGeometry.moveTopLeft(m_window->position());
  section->setValue(positionXKey(), m_window->x());
  section->setValue(positionYKey(), m_window->y());
  section->setValue(QStringLiteral("lastusedscreen"), m_currentScreen ? m_currentScreen() : QString());
}

void WindowGeometry::saveGeometry()
{
  saveWindowSize();
  saveWindowPosition();
}

void WindowGeometry::saveGeometrySlot()
{
  qDebug() << "saveGeometrySlot: called (app shutdown)";
  if (m_saveTimer && m_saveTimer->isActive())
  {
    qDebug() << "saveGeometrySlot: stopping pending timer";
    m_saveTimer->stop();
  }
  saveGeometry();
  qDebug() << "saveGeometrySlot: calling saveStorage()";
  SettingsComponent::instance()->saveStorage();
}
