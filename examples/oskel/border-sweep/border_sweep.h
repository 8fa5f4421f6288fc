// What box-border-sweep and crop-border-sweep share: one pipeline whose element's four edges
// move back and forth between bounds for 500 steps.
#pragma once

#include <pmf/pmf.h>

namespace examples {

// One edge: its property, first step and the bounds beyond which the step turns round.
struct Edge {
  const char *property;
  gint step;
  gint upper;  // the step becomes -10 when the value is above this
  gint lower;  // the step becomes +10 when the value is below this
};

struct BorderSweep {
  const char *description;  // the pipeline
  const char *element;      // the name of the element whose edges move
  const char *verb;         // "box" or "crop", the start of each progress line
  Edge edges[4];            // top, bottom, left, right
};

// Runs test 0 of |sweep| when the command line asks for it (no number or 0); returns the
// program's status.
int run_border_sweep(const BorderSweep &sweep, int argc, char **argv);

}  // namespace examples
