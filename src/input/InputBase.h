#pragma once

#include <QObject>
#include <QString>

// Base of the input back-ends: each reports raw key events as a source id, a key id and a key state.
class InputBase : public QObject
{
  Q_OBJECT

public:
  enum InputkeyState
  {
    KeyDown = 0,
    KeyUp = 1,
    KeyPressed = 2 // a press that no release will follow
  };
  Q_ENUM(InputkeyState)

  explicit InputBase(QObject* parent = nullptr);

  virtual bool startBackend() = 0;
  virtual const char* backendName() = 0;

Q_SIGNALS:
  void receivedInput(const QString& source, const QString& keycode, InputBase::InputkeyState keystate);
};

Q_DECLARE_METATYPE(InputBase::InputkeyState)
