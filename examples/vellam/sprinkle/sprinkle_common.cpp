// The output chain, the bus handlers and the timer step of the sprinkle programs.

#include "examples/vellam/sprinkle/sprinkle_common.h"

namespace examples {

// Keeps an output chain playing while a 100 ms timer adds and removes source branches at its
// mixer. sprinkle_main builds the chain and runs the loop, do_sprinkle drives the add and remove
// callbacks of the calling program, and the bus handlers print messages and end the loop.
// |pipeline| and |adder| are shared with those callbacks, so both are set before the timer starts
// and stay valid until the last branch is removed.
PmfElement *pipeline;
PmfElement *adder;

namespace {

GMainLoop *loop;

struct SprinkleState {
  // Borrowed from the caller of sprinkle_main, which must keep it alive until that function
  // returns.
  const SprinkleBranches *branches;
  guint count;        // branches added so far
  gpointer infos[3];  // the live branches, newest first
};

void message_received(PmfBus *, PmfMessage *message, gpointer) {
  print_message(message);
}

// Only the end of the stream quits the loop; errors and warnings are just printed.
void eos_message_received(PmfBus *, PmfMessage *message, gpointer) {
  print_message(message);
  g_main_loop_quit(loop);
}

// Moves the branches one slot along at each tick. A branch added at tick 1 is in slot 1 after tick
// 2, in slot 2 after tick 3, and is removed at tick 4, so at most three are live. The oldest is
// removed first, as its slot is overwritten next. Once |total| is reached, nulls move in and the
// slots drain within three ticks.
gboolean do_sprinkle(gpointer data) {
  SprinkleState *state = static_cast<SprinkleState *>(data);
  if (state->infos[2])
    state->branches->remove(state->infos[2]);
  state->infos[2] = state->infos[1];
  state->infos[1] = state->infos[0];
  if (state->count < state->branches->total)
    state->infos[0] = state->branches->add(state->count++);
  else
    state->infos[0] = nullptr;
  if (state->branches->after_tick)
    state->branches->after_tick();
  return TRUE;
}

}  // namespace

void print_message(PmfMessage *message) {
  PmfObject *source = PMF_MESSAGE_SRC(message);
  g_print("message from \"%s\" (%s): ", source ? PMF_OBJECT_NAME(source) : "(NULL)",
          pmf_message_type_get_name(PMF_MESSAGE_TYPE(message)));
  if (const PmfStructure *s = pmf_message_get_structure(message)) {
    gchar *text = pmf_structure_to_string(s);
    g_print("%s\n", text);
    g_free(text);
  } else {
    g_print("no message details\n");
  }
}

int sprinkle_main(int argc, char *argv[], const SprinkleBranches &branches) {
  pmf_init(&argc, &argv);
  loop = g_main_loop_new(nullptr, TRUE);

  pipeline = pmf_pipeline_new("pipeline");
  adder = pmf_element_factory_make("adder", "adder");
  PmfElement *filter = pmf_element_factory_make("capsfilter", "filter");
  PmfCaps *caps =
      pmf_caps_new_simple("audio/x-raw-int", "endianness", G_TYPE_INT, 1234, "channels", G_TYPE_INT,
                          branches.channels, "width", G_TYPE_INT, 16, "depth", G_TYPE_INT, 16,
                          "rate", G_TYPE_INT, 44100, "signed", G_TYPE_BOOLEAN, TRUE, NULL);
  g_object_set(filter, "caps", caps, NULL);
  pmf_caps_unref(caps);
  PmfElement *convert = pmf_element_factory_make("audioconvert", "convert");
  PmfElement *sink = pmf_element_factory_make("autoaudiosink", "sink");
  pmf_bin_add_many(PMF_BIN(pipeline), adder, filter, convert, sink, NULL);
  // Linked outside the assertion, so that it still happens in a build with g_assert disabled.
  const gboolean res = pmf_element_link_many(adder, filter, convert, sink, NULL);
  g_assert(res);

  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(pipeline));
  // Above the priority of the timer, so pending bus messages are handled before the next tick.
  pmf_bus_add_signal_watch_full(bus, G_PRIORITY_HIGH);
  g_signal_connect(bus, "message::error", G_CALLBACK(message_received), nullptr);
  g_signal_connect(bus, "message::warning", G_CALLBACK(message_received), nullptr);
  g_signal_connect(bus, "message::eos", G_CALLBACK(eos_message_received), nullptr);

  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);

  SprinkleState *state = g_new0(SprinkleState, 1);
  state->branches = &branches;
  const guint timer = g_timeout_add(100, do_sprinkle, state);

  g_main_loop_run(loop);

  // The timer uses |state|, so it must be gone before that is freed.
  g_source_remove(timer);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  // The loop can end with branches still live. They are removed while |pipeline| and |adder| still
  // exist, since the callbacks use both.
  for (gpointer info : state->infos) {
    if (info)
      branches.remove(info);
  }
  g_free(state);
  pmf_bus_remove_signal_watch(bus);
  pmf_object_unref(bus);
  pmf_object_unref(pipeline);
  g_main_loop_unref(loop);
  return 0;
}

}  // namespace examples
