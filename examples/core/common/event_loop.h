// The examples' standard event loop: waits on a pipeline's bus and prints errors and warnings
// until an error or the end of the stream.
#pragma once

#include <pmf/pmf.h>

namespace examples {

// Polls |pipeline|'s bus without time limit; an error (printed with its source) or the end of
// the stream ends the loop, a warning is printed and the loop goes on.
void event_loop(PmfElement *pipeline);

}  // namespace examples
