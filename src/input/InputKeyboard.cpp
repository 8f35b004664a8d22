/*
 * Passes each reported key on through receivedInput under the fixed source name "Keyboard".
 */
#include "input/InputKeyboard.h"

InputKeyboard* InputKeyboard::instance()
{
  static InputKeyboard keyboard;
  return &keyboard;
}

void InputKeyboard::reportKey(const QString& keycode, InputkeyState state)
{
  emit receivedInput(QStringLiteral("Keyboard"), keycode, state);
}
