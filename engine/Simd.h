#pragma once

// Whether the engine's vector loops are compiled. Every vector loop has a
// scalar twin that computes the same bits (each lane does the scalar
// arithmetic in the scalar order); building with QUILLMERE_SCALAR_ONLY
// compiles the twins instead, so that the test suite can check them.
#if (defined(__SSE2__) || defined(_M_X64)) && ! defined(QUILLMERE_SCALAR_ONLY)
 #define QUILLMERE_SSE2 1
 #include <emmintrin.h>
#else
 #define QUILLMERE_SSE2 0
#endif
