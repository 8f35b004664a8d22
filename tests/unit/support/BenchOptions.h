// Options of the benches' own, taken out of the argument vector before the benchmark library reads it.
#pragma once

#include <algorithm>
#include <cstring>

// "--smoke": one short run that shows the bench still works, with small sizes and few rounds; its figures
// mean nothing.
inline bool takeSmokeOption(int& argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
  {
    if (std::strcmp(argv[i], "--smoke") == 0)
    {
      // argv[argc] is the terminating null, moved down with the rest.
      std::copy(argv + i + 1, argv + argc + 1, argv + i);
      --argc;
      return true;
    }
  }
  return false;
}
