#include "base/app/ArgumentVector.h"

#include <cstring>

const QStringList chromiumSwitches = {
  QStringLiteral("--enable-gpu-rasterization"),
  QStringLiteral("--disable-features=MediaSessionService"),
};

namespace
{
// The vector lives as long as the process, by design; held here (volatile: the store is never read), a
// leak check at exit still reaches it.
char** volatile lastVector = nullptr;
}

char** appendChromiumSwitches(int argc, char** argv, const QStringList& switches)
{
  char** vector = new char*[size_t(argc) + size_t(switches.size()) + 1];
  for (int i = 0; i < argc; ++i)
    vector[i] = argv[i];
  for (int i = 0; i < switches.size(); ++i)
  {
    const QByteArray utf8 = switches.at(i).toUtf8();
    vector[argc + i] = new char[size_t(utf8.size()) + 1];
    std::memcpy(vector[argc + i], utf8.constData(), size_t(utf8.size()) + 1);
  }
  vector[argc + switches.size()] = nullptr;
  lastVector = vector;
  return vector;
}
