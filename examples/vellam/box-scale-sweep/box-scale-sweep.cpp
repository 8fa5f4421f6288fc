// box-scale-sweep: the four borders of a "videobox" in front of a scaler change every 50 ms,
// between cropping (negative) and padding (positive).

#include <pmf/pmf.h>

#include <cstdlib>

namespace {

const char *const kDescription =
    "videotestsrc !  capsfilter caps=\"video/x-raw-yuv, format=(fourcc)I420, width=(int)640, "
    "height=(int)480\"  ! videobox name=box ! videoscale !  capsfilter caps=\"video/x-raw-yuv, "
    "format=(fourcc)I420, width=(int)640, height=(int)480\"  ! ffmpegcolorspace ! ximagesink";

// A border's value and step; the step turns at the bounds.
struct Border {
  const char *property;
  gint upper;  // the step becomes -10 above this
  gint lower;  // the step becomes +10 at this or below
  gint value;
  gint step;
};

void run_test(int test) {
  PmfElement *pipeline = pmf_parse_launch(kDescription, nullptr);
  g_print("created test %d: \"%s\"\n", test, kDescription);
  if (!pipeline)
    exit(0);
  PmfElement *filter = pmf_bin_get_by_name(PMF_BIN(pipeline), "box");
  g_assert(filter);
  PmfBus *bus = pmf_element_get_bus(pipeline);

  Border borders[] = {
      {"left", 39, -31, 0, -10},
      {"right", 29, -21, 0, -10},
      {"top", 19, -31, 0, -10},
      {"bottom", 59, -41, 0, -10},
  };
  for (int i = 0; i < 100; ++i) {
    g_print("box to %dx%d %dx%d (%d/%d)   \r", borders[0].value, borders[1].value, borders[2].value,
            borders[3].value, i, 100);
    for (const Border &border : borders)
      g_object_set(filter, border.property, border.value, NULL);
    if (i == 0)
      pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
    for (Border &border : borders) {
      border.value += border.step;
      if (border.value > border.upper)
        border.step = -10;
      else if (border.value <= border.lower)
        border.step = 10;
    }
    if (PmfMessage *message = pmf_bus_poll(bus, PMF_MESSAGE_ERROR, 50 * PMF_MSECOND)) {
      g_print("got error                                 \n");
      pmf_message_unref(message);
    }
  }
  g_print("test %d done                    \n", test);
  pmf_object_unref(bus);
  pmf_object_unref(filter);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(pipeline);
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  const int test = argc > 1 ? atoi(argv[1]) : 0;
  if (test == 0)
    run_test(0);
  return 0;
}
