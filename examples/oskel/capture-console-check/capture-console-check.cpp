// capture-console-check: video from a V4L2 device shown through xvimagesink, while the console
// changes the tuner frequency, the input, the norm, the colour balance and the orientation.

#include <getopt.h>

#include <pmf/interfaces/colorbalance.h>
#include <pmf/interfaces/implementsinterface.h>
#include <pmf/interfaces/tuner.h>
#include <pmf/interfaces/videoorientation.h>
#include <pmf/pmf.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Shows camera video from a pipeline while a second thread reads menu commands from standard input
// and applies them to the source element. main fills the shared pipeline, source, sink and loop
// before it starts that thread, then runs the main loop, which delivers bus messages to
// my_bus_callback. Either side can end the program: the callback sets exit_read and quits the loop
// on end of stream or error, and the console thread quits it through stop. main then joins the
// thread and only afterwards releases the pipeline and the loop.
PmfElement *pipeline = nullptr;
PmfElement *source = nullptr;
PmfElement *sink = nullptr;
GMainLoop *loop = nullptr;
// Set by the bus watch (main thread), read by the console thread.
std::atomic<bool> exit_read{false};

// Pairs a getopt_long entry with its help text, so that the option table and the help output come
// from one list.
struct LongOption {
  struct option option;
  const char *help;
};

const LongOption kOptions[] = {
    {{"numbuffers", required_argument, nullptr, 'n'},
     "Number of buffers to output before sending EOS"},
    {{"device", required_argument, nullptr, 'd'}, "Device location. Common in /dev/video0"},
    {{"input", required_argument, nullptr, 'i'}, "input/output (channel) to switch to"},
    {{"frequency", required_argument, nullptr, 'f'}, "frequency to tune to (in Hz)"},
};

void print_help() {
  printf("Usage: capture-console-check [OPTION]...\n");
  // The carriage return goes back to the start of the line and the four tabs move to column 32,
  // which lines up the help texts whatever the length of the option name.
  for (const LongOption &o : kOptions)
    printf("-%c, --%s\r\t\t\t\t%s\n", o.option.val, o.option.name, o.help);
}

gboolean my_bus_callback(PmfBus *, PmfMessage *message, gpointer) {
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_EOS:
      printf("presse any key to exit\n");
      // The flag is set before the loop quits. The console thread may be blocked in getchar and
      // sees the flag only after the next input, and main's join waits for that, hence the request
      // to press a key.
      exit_read = true;
      g_main_loop_quit(loop);
      break;
    case PMF_MESSAGE_ERROR: {
      GError *err = nullptr;
      gchar *debug = nullptr;
      pmf_message_parse_error(message, &err, &debug);
      printf("%s error: %s\n", PMF_MESSAGE_SRC_NAME(message), err->message);
      printf("Debug: %s\n", debug ? debug : "(null)");
      g_error_free(err);
      g_free(debug);
      printf("presse <ENTER> key to exit\n");
      exit_read = true;
      g_main_loop_quit(loop);
      break;
    }
    default:
      break;
  }
  fflush(stdout);
  // TRUE keeps the watch installed for further messages.
  return TRUE;
}

// Reads an answer with |format| ("%u" or "%d"); FALSE when the reply is not a number.
template <typename T>
gboolean read_number(const char *format, T *value) {
  // Prompts end without a newline, so they could stay in the buffer while scanf already waits.
  fflush(stdout);
  // On failure |value| is left unwritten, so callers have to test the result before they read it.
  // The newline after a number stays in the input, and read_user skips it.
  return scanf(format, value) == 1;
}

void change_frequency(PmfElement *src) {
  PmfTuner *tuner = PMF_TUNER(pmf_implements_interface_cast(src, PMF_TYPE_TUNER));
  PmfTunerChannel *channel = pmf_tuner_get_channel(tuner);
  guint freq = static_cast<guint>(pmf_tuner_get_frequency(tuner, channel));
  printf("\ntype the new frequency (current = %u) (-1 to cancel): ", freq);
  // "%u" also accepts "-1" and turns it into 4294967295, which is G_MAXUINT32; that is how
  // cancelling is recognised in an unsigned value.
  const gboolean number = read_number("%u", &freq);
  if (number && freq == G_MAXUINT32)
    return;
  // A reply that is not a number sets the current frequency again.
  if (!number)
    freq = static_cast<guint>(pmf_tuner_get_frequency(tuner, channel));
  pmf_tuner_set_frequency(tuner, channel, freq);
}

void choose_channel(PmfElement *src) {
  PmfTuner *tuner = PMF_TUNER(pmf_implements_interface_cast(src, PMF_TYPE_TUNER));
  // The list is borrowed from the tuner, as its const type says, so it is not freed here.
  const GList *channels = pmf_tuner_list_channels(tuner);
  PmfTunerChannel *current = pmf_tuner_get_channel(tuner);
  printf("\nlist of inputs:\n");
  guint index = 0;
  for (const GList *l = channels; l; l = l->next, ++index) {
    auto *channel = static_cast<PmfTunerChannel *>(l->data);
    // The current input is found by comparing pointers, and gets the star.
    printf(channel == current ? " * %u - %s\n" : "   %u - %s\n", index, channel->label);
  }
  printf("\ntype the number of input you want (-1 to cancel): ");
  gint chosen;
  // The order of the two tests matters: |chosen| has a value only if the read succeeded. Any
  // negative number cancels, which also makes the unsigned cast below valid.
  if (!read_number("%d", &chosen) || chosen < 0)
    return;
  // g_list_nth_data gives null past the end, so the index is checked first: with two inputs, 0 and
  // 1 pass and 2 is refused.
  if (static_cast<guint>(chosen) >= g_list_length(const_cast<GList *>(channels))) {
    printf("Input %d not available\n", chosen);
    return;
  }
  pmf_tuner_set_channel(tuner, static_cast<PmfTunerChannel *>(g_list_nth_data(
                                   const_cast<GList *>(channels), static_cast<guint>(chosen))));
}

// Works as choose_channel does, on the tuner's norms: list them, mark the current one, then check
// the reply before it is used as an index.
void choose_norm(PmfElement *src) {
  PmfTuner *tuner = PMF_TUNER(pmf_implements_interface_cast(src, PMF_TYPE_TUNER));
  const GList *norms = pmf_tuner_list_norms(tuner);
  PmfTunerNorm *current = pmf_tuner_get_norm(tuner);
  printf("\nlist of norms:\n");
  guint index = 0;
  for (const GList *l = norms; l; l = l->next, ++index) {
    auto *norm = static_cast<PmfTunerNorm *>(l->data);
    printf(norm == current ? " * %u - %s\n" : "   %u - %s\n", index, norm->label);
  }
  printf("\ntype the number of norm you want (-1 to cancel): ");
  gint chosen;
  if (!read_number("%d", &chosen) || chosen < 0)
    return;
  if (static_cast<guint>(chosen) >= g_list_length(const_cast<GList *>(norms))) {
    printf("Norm %d not available\n", chosen);
    return;
  }
  pmf_tuner_set_norm(tuner, static_cast<PmfTunerNorm *>(g_list_nth_data(
                                const_cast<GList *>(norms), static_cast<guint>(chosen))));
}

void change_color_balance(PmfElement *src) {
  PmfColorBalance *balance =
      PMF_COLOR_BALANCE(pmf_implements_interface_cast(src, PMF_TYPE_COLOR_BALANCE));
  const GList *controls = pmf_color_balance_list_channels(balance);
  printf("\n");
  // Leaving on an empty list also guarantees that |count| is at least 1 further down, so count - 1
  // cannot wrap round.
  if (!controls) {
    printf("There is no list of colorbalance controls\n");
    return;
  }
  printf("list of controls:\n");
  guint index = 0;
  for (const GList *l = controls; l; l = l->next, ++index) {
    auto *channel = static_cast<PmfColorBalanceChannel *>(l->data);
    printf("   %u - %s (%d - %d) = %d\n", index, channel->label, channel->min_value,
           channel->max_value, pmf_color_balance_get_value(balance, channel));
  }
  printf("\ntype the number of color control you want (-1 to cancel): ");
  gint chosen;
  // Only -1 cancels here; other negative numbers go on to the choice of the last control.
  if (!read_number("%d", &chosen) || chosen == -1)
    return;
  const guint count = g_list_length(const_cast<GList *>(controls));
  // Any number out of range picks the last control.
  const guint picked =
      chosen >= 0 && static_cast<guint>(chosen) < count ? static_cast<guint>(chosen) : count - 1;
  auto *channel =
      static_cast<PmfColorBalanceChannel *>(g_list_nth_data(const_cast<GList *>(controls), picked));
  printf("   %u - %s (%d - %d) = %d, type the new value: ", picked, channel->label,
         channel->min_value, channel->max_value, pmf_color_balance_get_value(balance, channel));
  gint value;
  // -1 is reserved for cancelling, and a reply that is not a number leaves the control as it is
  // too.
  if (!read_number("%d", &value) || value == -1)
    return;
  pmf_color_balance_set_value(balance, channel, value);
}

// Toggles one flip; |what| is "horizontal" or "vertical".
void toggle_flip(PmfVideoOrientation *vidorient, const char *heading, const char *now,
                 const char *what, gboolean (*get)(PmfVideoOrientation *, gboolean *),
                 gboolean (*set)(PmfVideoOrientation *, gboolean)) {
  gboolean flip = FALSE;
  // The read doubles as the test for support: if it fails, the control is reported as missing and
  // no question is asked.
  if (!get(vidorient, &flip)) {
    // Capitalises the word by printing its first letter in upper case and then the rest of it.
    printf("%c%s flip control not available\n", g_ascii_toupper(what[0]), what + 1);
    return;
  }
  // |heading| and |now| are used as format strings, so each must hold exactly one "%s".
  printf(heading, flip ? "on" : "off");
  printf("\ntype 1 to toggle (-1 to cancel): ");
  gint answer;
  const gboolean number = read_number("%d", &answer);
  // Only a number other than 1 cancels. A reply that is not a number toggles, just as 1 does.
  if (number && answer != 1)
    return;
  // After a successful set the flip is read back, so that the message shows the state the element
  // reports.
  if (set(vidorient, !flip)) {
    get(vidorient, &flip);
    printf(now, flip ? "on" : "off");
  } else {
    printf("Error toggling %s flip\n", what);
  }
}

// Changes one centre; FALSE when the user cancelled.
gboolean change_center(PmfVideoOrientation *vidorient, const char *heading, const char *prompt,
                       const char *now, const char *what,
                       gboolean (*get)(PmfVideoOrientation *, gint *),
                       gboolean (*set)(PmfVideoOrientation *, gint)) {
  gint center = 0;
  if (!get(vidorient, &center)) {
    printf("%c%s center control not available\n", g_ascii_toupper(what[0]), what + 1);
    return TRUE;
  }
  // |heading| and |now| are format strings with one "%d" each, whereas |prompt| is printed as
  // plain text.
  printf(heading, center);
  printf("%s", prompt);
  gint answer;
  // If the reply is not a number, |center| keeps the value read above and that value is set again.
  if (read_number("%d", &answer)) {
    if (answer == -1)
      return FALSE;
    center = answer;
  }
  if (set(vidorient, center)) {
    get(vidorient, &center);
    printf(now, center);
  } else {
    printf("Error setting %s center\n", what);
  }
  return TRUE;
}

void change_orientation(PmfElement *src) {
  PmfVideoOrientation *vidorient =
      PMF_VIDEO_ORIENTATION(pmf_implements_interface_cast(src, PMF_TYPE_VIDEO_ORIENTATION));
  printf("\n");
  toggle_flip(vidorient, "Horizontal flip is %s\n", "Now horizontal flip is %s\n", "horizontal",
              pmf_video_orientation_get_hflip, pmf_video_orientation_set_hflip);
  toggle_flip(vidorient, "\nVertical flip is %s\n", "Now vertical flip is %s\n", "vertical",
              pmf_video_orientation_get_vflip, pmf_video_orientation_set_vflip);
  change_center(
      vidorient, "Horizontal center is %d\n",
      "\ntype the new horizontal center value (-1 to cancel): ", "Now horizontal center is %d\n",
      "horizontal", pmf_video_orientation_get_hcenter, pmf_video_orientation_set_hcenter);
  change_center(
      vidorient, "Vertical center is %d\n",
      "\ntype the new vertical center value (-1 to cancel): ", "Now vertical center is %d\n",
      "vertical", pmf_video_orientation_get_vcenter, pmf_video_orientation_set_vcenter);
}

void print_menu() {
  puts("\nf - to change the fequency");
  puts("i - to change the input");
  puts("n - to change the norm");
  puts("c - list color balance");
  puts("v - change video orientarion");
  puts("e - to exit");
  fflush(stdout);
}

// Runs on the console thread. Quitting the loop makes g_main_loop_run return in main, which then
// joins this thread, so the caller has to return right after this call.
void stop() {
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  g_main_loop_quit(loop);
  printf("Bye\n");
  fflush(stdout);
}

gpointer read_user(gpointer data) {
  PmfElement *src = static_cast<PmfElement *>(data);
  while (!exit_read) {
    print_menu();
    int opt = 0;
    // Skips newlines, such as the one left after a number was typed, so that the menu is not
    // printed again for each of them. The flag is tested on both sides of getchar because the
    // stream may end while it blocks.
    do {
      if (exit_read)
        break;
      opt = getchar();
      if (exit_read)
        break;
    } while (opt == '\n');
    if (exit_read)
      break;
    switch (opt) {
      case 'f':
        change_frequency(src);
        break;
      case 'i':
        choose_channel(src);
        break;
      case 'n':
        choose_norm(src);
        break;
      case 'c':
        change_color_balance(src);
        break;
      case 'v':
        change_orientation(src);
        break;
      case 'e':
        stop();
        return nullptr;
      case EOF:
        // Nobody left to type: stop as "e" does rather than show the menu for ever.
        stop();
        return nullptr;
      default:
        printf("error: invalid option %c", opt);
        break;
    }
  }
  return nullptr;
}

}  // namespace

int main(int argc, char *argv[]) {
  // The starting values mean "not given": an empty string, -1 buffers and a frequency of 0 each
  // leave the element's own default in place further down.
  char device[128] = "";
  char input[128] = "";
  gint numbuffers = -1;
  glong frequency = 0;

  // getopt_long needs an all-zero entry at the end of its table, which the extra, zero-initialised
  // element provides.
  struct option long_options[G_N_ELEMENTS(kOptions) + 1] = {};
  for (gsize i = 0; i < G_N_ELEMENTS(kOptions); ++i)
    long_options[i] = kOptions[i].option;
  for (;;) {
    int option_index = 0;
    // The long options have no flag pointer, so getopt_long returns their letter and both
    // spellings reach the same case. Help has the short form only.
    const int c = getopt_long(argc, argv, "n:d:i:f:h", long_options, &option_index);
    if (c == -1) {
      printf("tip: use -h to see help message.\n");
      break;
    }
    switch (c) {
      case 'n':
        numbuffers = static_cast<gint>(strtol(optarg, nullptr, 10));
        break;
      case 'd':
        // g_strlcpy cuts the argument to 127 characters and always terminates it.
        g_strlcpy(device, optarg, sizeof device);
        break;
      case 'i':
        g_strlcpy(input, optarg, sizeof input);
        break;
      case 'f':
        frequency = strtol(optarg, nullptr, 10);
        break;
      case 'h':
        print_help();
        exit(0);
      default:
        printf("Use -h to see help message.\n");
        break;
    }
  }
  // getopt_long moves arguments that are not options to the end, so whatever is left from |optind|
  // on belongs to no option and is just listed.
  if (optind < argc) {
    printf("Use -h to see help message.\nnon-option ARGV-elements: ");
    while (optind < argc)
      printf("%s ", argv[optind++]);
    printf("\n");
  }
  fflush(stdout);

  pmf_init(&argc, &argv);

  pipeline = pmf_pipeline_new("my_pipeline");
  if (!pipeline) {
    fprintf(stderr, "error: pmf_pipeline_new return NULL");
    return -1;
  }
  source = pmf_element_factory_make("v4l2src", nullptr);
  if (!source) {
    fprintf(stderr, "error: pmf_element_factory_make (\"v4l2src\", NULL) return NULL");
    return -1;
  }
  sink = pmf_element_factory_make("xvimagesink", nullptr);
  if (!sink) {
    fprintf(stderr, "error: pmf_element_factory_make (\"xvimagesink\", NULL) return NULL");
    return -1;
  }

  if (numbuffers > -1)
    g_object_set(source, "num-buffers", numbuffers, NULL);
  if (device[0])
    g_object_set(source, "device", device, NULL);
  if (input[0])
    g_object_set(source, "input", input, NULL);
  // g_object_set takes variable arguments, so the number has to be passed in the width that the
  // property reads.
  if (frequency)
    g_object_set(source, "frequency", static_cast<gulong>(frequency), NULL);

  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(pipeline));
  // The watch is called from the main loop, so my_bus_callback cannot run before g_main_loop_run,
  // by which time |loop| is set, even if messages are already queued.
  pmf_bus_add_watch(bus, my_bus_callback, nullptr);
  pmf_bin_add_many(PMF_BIN(pipeline), source, sink, NULL);
  PmfPad *srcpad = pmf_element_get_static_pad(source, "src");
  PmfPad *sinkpad = pmf_element_get_static_pad(sink, "sink");
  pmf_pad_link(srcpad, sinkpad);
  pmf_object_unref(srcpad);
  pmf_object_unref(sinkpad);
  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);

  loop = g_main_loop_new(nullptr, FALSE);
  // The thread gets |source| without a reference of its own. The pipeline keeps the element alive,
  // and it is released only after the join.
  GThread *input_thread = g_thread_try_new("console", read_user, source, nullptr);
  if (!input_thread) {
    fprintf(stderr, "error: g_thread_create return NULL");
    return -1;
  }
  g_main_loop_run(loop);
  // Waits for read_user to return; releasing the pipeline or the loop earlier would pull them away
  // from a command still in progress.
  g_thread_join(input_thread);

  // Needed when the bus watch ended the loop, since only stop sets the NULL state itself.
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(bus);
  pmf_object_unref(pipeline);
  g_main_loop_unref(loop);
  return 0;
}
