#pragma once

#include "input/InputBase.h"

// The keyboard back-end: the main window's event filter reports its keys through the one instance.
class InputKeyboard : public InputBase
{
  Q_OBJECT

public:
  static InputKeyboard* instance();

  bool startBackend() override { return true; }
  const char* backendName() override { return "Keyboard"; }

  void reportKey(const QString& keycode, InputkeyState state);

private:
  InputKeyboard() = default;
};
