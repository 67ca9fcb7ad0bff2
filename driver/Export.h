// Marks a definition as one of the library's exported functions; everything
// else the driver defines stays hidden. On Windows the definitions take the
// calling convention of their declarations in Varnel.h (_VI_FUNC).
#pragma once

#ifdef _WIN32
#define VARNEL_API extern "C" __declspec(dllexport)
#else
#define VARNEL_API extern "C" __attribute__((visibility("default")))
#endif
