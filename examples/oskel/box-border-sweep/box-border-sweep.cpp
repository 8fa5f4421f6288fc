// box-border-sweep: the four borders of a "videobox" move between padding and cropping, one
// step every 50 ms, while video plays.

#include "../border-sweep/border_sweep.h"

int main(int argc, char **argv) {
  const examples::BorderSweep sweep = {
      "videotestsrc ! videobox name=box ! xvimagesink",
      "box",
      "box",
      {{"top", -10, 49, -50},
       {"bottom", -10, 39, -60},
       {"left", 10, 59, -80},
       {"right", 10, 79, -90}},
  };
  return examples::run_border_sweep(sweep, argc, argv);
}
