// crop-border-sweep: the four edges of a "videocrop" move back and forth, one step every
// 50 ms, while video plays.

#include "../border-sweep/border_sweep.h"

int main(int argc, char **argv) {
  const examples::BorderSweep sweep = {
      "videotestsrc ! videocrop name=crop ! xvimagesink",
      "crop",
      "crop",
      {{"top", 10, 79, 10}, {"bottom", 10, 59, 10}, {"left", 10, 99, 10}, {"right", 10, 79, 10}},
  };
  return examples::run_border_sweep(sweep, argc, argv);
}
