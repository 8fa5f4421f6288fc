// play-and-record: a playback bin and a recording bin in one pipeline that forwards its
// children's messages; playback and recording start together once the playback side has
// prerolled.

#include <pmf/pmf.h>

#include <cstdlib>

namespace {

// Builds two source-to-sink bins inside one pipeline, pauses it, and leaves the rest to the bus
// handler. The recording side is live, so pausing returns without waiting for preroll; the handler
// watches for the playback bin's forwarded ASYNC_DONE and then sets the whole pipeline to PLAYING.
// The same main loop covers the wait and the playback, until an error or end of stream quits it.
// Results that the sequence depends on go through check, which exits the program when one differs.
GMainLoop *loop;
PmfElement *pipeline;
PmfElement *play_bin;
PmfElement *play_source;
PmfElement *play_sink;
PmfElement *rec_bin;
PmfElement *rec_source;
PmfElement *rec_sink;

// A failed precondition: says which and ends the program at once.
void check(bool condition, const char *text) {
  if (condition)
    return;
  // check is a plain function, not an assert macro, so calls such as the state changes passed to
  // it run in every build.
  g_printerr("play-and-record: check failed: %s\n", text);
  exit(1);
}

gboolean message_handler(PmfBus *, PmfMessage *message, gpointer) {
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_ERROR: {
      GError *error = nullptr;
      // The debug text is not wanted, so null is passed for it.
      pmf_message_parse_error(message, &error, nullptr);
      g_print("error: %s\n", error->message);
      g_clear_error(&error);
      g_main_loop_quit(loop);
      break;
    }
    case PMF_MESSAGE_ELEMENT: {
      const PmfStructure *structure = pmf_message_get_structure(message);
      // With message-forward on, a child's message arrives wrapped in an element message of this
      // name; other element messages are ignored.
      if (!structure || !pmf_structure_has_name(structure, "PmfBinForwarded"))
        break;
      const GValue *value = pmf_structure_get_value(structure, "message");
      check(value != nullptr && pmf_value_get_mini_object(value) != nullptr,
            "the forwarded message is there");
      // The inner message still belongs to the structure, so it is used without a reference and
      // not released.
      auto *forwarded = reinterpret_cast<PmfMessage *>(pmf_value_get_mini_object(value));
      if (PMF_MESSAGE_TYPE(forwarded) != PMF_MESSAGE_ASYNC_DONE)
        break;
      g_print("ASYNC done %s\n",
              PMF_MESSAGE_SRC(forwarded) ? PMF_MESSAGE_SRC_NAME(forwarded) : "(NULL)");
      // ASYNC_DONE from another child is printed but starts nothing; the pointer comparison picks
      // out the playback bin.
      if (PMF_MESSAGE_SRC(forwarded) == PMF_OBJECT(play_bin)) {
        g_print("prerolled, starting synchronized playback and recording\n");
        check(pmf_element_set_state(pipeline, PMF_STATE_PLAYING) == PMF_STATE_CHANGE_ASYNC,
              "going to PLAYING is ASYNC");
      }
      break;
    }
    case PMF_MESSAGE_EOS:
      g_print("EOS\n");
      g_main_loop_quit(loop);
      break;
    default:
      break;
  }
  return TRUE;
}

// A bin |name| holding |source| linked to |sink|.
PmfElement *make_bin(const char *name, PmfElement *source, PmfElement *sink) {
  PmfElement *bin = pmf_bin_new(name);
  // The bin's name doubles as the failure text, so a missing element is reported under the bin it
  // was meant for.
  check(source != nullptr && sink != nullptr, name);
  pmf_bin_add_many(PMF_BIN(bin), source, sink, NULL);
  check(pmf_element_link(source, sink), "the bin's elements link");
  return bin;
}

}  // namespace

int main() {
  pmf_init(nullptr, nullptr);
  loop = g_main_loop_new(nullptr, TRUE);

  pipeline = pmf_pipeline_new("pipeline");
  // Without this the pipeline would keep its children's ASYNC_DONE to itself, and the handler
  // would have no sign that playback has prerolled.
  g_object_set(pipeline, "message-forward", TRUE, NULL);
  play_source = pmf_element_factory_make("audiotestsrc", "play_source");
  play_sink = pmf_element_factory_make("autoaudiosink", "play_sink");
  play_bin = make_bin("play_bin", play_source, play_sink);
  rec_source = pmf_element_factory_make("autoaudiosrc", "rec_source");
  rec_sink = pmf_element_factory_make("fakesink", "rec_sink");
  rec_bin = make_bin("rec_bin", rec_source, rec_sink);
  pmf_bin_add_many(PMF_BIN(pipeline), play_bin, rec_bin, NULL);

  PmfBus *bus = pmf_element_get_bus(pipeline);
  // Installed before the change to PAUSED, so the preroll message finds its handler.
  const guint watch = pmf_bus_add_watch(bus, message_handler, nullptr);
  pmf_object_unref(bus);

  g_print("going to PAUSED\n");
  // NO_PREROLL is the answer a live source brings about; any other result means the recording side
  // is not live or failed, and the program exits.
  check(pmf_element_set_state(pipeline, PMF_STATE_PAUSED) == PMF_STATE_CHANGE_NO_PREROLL,
        "going to PAUSED is NO_PREROLL");
  g_print("waiting for playback preroll\n");
  g_main_loop_run(loop);

  g_source_remove(watch);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(pipeline);
  g_main_loop_unref(loop);
  return 0;
}
