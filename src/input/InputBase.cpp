#include "input/InputBase.h"

InputBase::InputBase(QObject* parent) : QObject(parent)
{
  // Lets receivedInput cross threads through a queued connection.
  qRegisterMetaType<InputBase::InputkeyState>("InputkeyState");
}
