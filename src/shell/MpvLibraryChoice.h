#pragma once

// Picks the libmpv build for this processor before libmpv is first loaded: without AVX2, a fallback build
// shipped beside the executable replaces the primary one.
void selectMpvLibrary();
