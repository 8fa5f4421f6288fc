// The DirectFB examples' guard of a DirectFB call: a failed call names the program and the line
// on standard error, and DirectFBErrorFatal reports the call's text and result and ends the
// program.
#pragma once

#include <directfb.h>

#include <cstdio>

inline void dfb_check(DFBResult result, const char *program, int line, const char *call) {
  if (result == DFB_OK)
    return;
  std::fprintf(stderr, "%s <%d>:\n\t", program, line);
  DirectFBErrorFatal(call, result);
}
