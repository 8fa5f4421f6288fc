// pmfintertest: a producer pipeline feeds test video and audio into the inter sinks, a consumer
// pipeline takes them from the inter sources and plays them; the first pipeline that ends
// ends the program.

#include <pmf/pmf.h>

#include <cstdlib>

namespace {

// Runs two pipelines on one main loop, each described by its own record and driven by the messages
// on its bus. Starting a pipeline only asks for READY; the message handler then answers each
// reported state change by asking for the next, up to PLAYING. End of stream or an error sends the
// pipeline to NULL, and the message about that last change quits the shared loop. The handler runs
// only inside the loop, so nothing goes past the first request until main enters it.
struct PmfInterTest {
  PmfElement *pipeline;
  PmfBus *bus;
  // Shared by both records and set by main after the pipelines are started. That is early enough,
  // as messages are dispatched only once the loop runs.
  GMainLoop *main_loop;
  PmfElement *source_element;
  PmfElement *sink_element;
  // TRUE between a buffering message below 100 and the one at 100; it keeps the state handler from
  // going on to PLAYING in between.
  gboolean paused_for_buffering;
  // The id of the one-second timer, or 0 when there is none.
  guint timer_id;
};

// Written by the option parser through the entry below.
gboolean verbose;

const GOptionEntry entries[] = {
    {"verbose", 'v', 0, G_OPTION_ARG_NONE, &verbose, "Be verbose", nullptr},
    {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
};

// The zeroed memory matters: a null pipeline means "not created" and a timer id of 0 "no timer".
PmfInterTest *pmf_inter_test_new() {
  return g_new0(PmfInterTest, 1);
}

void pmf_inter_test_stop(PmfInterTest *intertest) {
  // The loop is not quit here but when the handler sees the change from READY to NULL.
  pmf_element_set_state(intertest->pipeline, PMF_STATE_NULL);
  // Clearing the id makes a second call harmless, for instance when an error is followed by
  // another: a source is removed only once.
  if (intertest->timer_id) {
    g_source_remove(intertest->timer_id);
    intertest->timer_id = 0;
  }
}

gboolean pmf_inter_test_handle_message(PmfBus *, PmfMessage *message, gpointer data) {
  auto *intertest = static_cast<PmfInterTest *>(data);
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_EOS:
      pmf_inter_test_stop(intertest);
      break;
    case PMF_MESSAGE_ERROR: {
      GError *error = nullptr;
      gchar *debug = nullptr;
      // The error and the debug text are handed over as copies, so each of these cases frees both.
      pmf_message_parse_error(message, &error, &debug);
      g_print("error: %s\n", error->message);
      g_clear_error(&error);
      g_free(debug);
      pmf_inter_test_stop(intertest);
      break;
    }
    case PMF_MESSAGE_WARNING: {
      GError *error = nullptr;
      gchar *debug = nullptr;
      pmf_message_parse_warning(message, &error, &debug);
      g_print("warning: %s\n", error->message);
      g_clear_error(&error);
      g_free(debug);
      break;
    }
    case PMF_MESSAGE_INFO: {
      GError *error = nullptr;
      gchar *debug = nullptr;
      pmf_message_parse_info(message, &error, &debug);
      g_print("info: %s\n", error->message);
      g_clear_error(&error);
      g_free(debug);
      break;
    }
    case PMF_MESSAGE_TAG: {
      PmfTagList *tag_list = nullptr;
      pmf_message_parse_tag(message, &tag_list);
      if (verbose)
        g_print("tag\n");
      pmf_tag_list_free(tag_list);
      break;
    }
    case PMF_MESSAGE_BUFFERING: {
      int percent = 0;
      pmf_message_parse_buffering(message, &percent);
      // The flag lets only the first low value and the final 100 act: 40, 60, 100 pauses, does
      // nothing, then resumes. A 100 without a pause before it is ignored.
      if (intertest->paused_for_buffering && percent == 100) {
        g_print("unpausing for buffing\n");
        intertest->paused_for_buffering = FALSE;
        pmf_element_set_state(intertest->pipeline, PMF_STATE_PLAYING);
      } else if (!intertest->paused_for_buffering && percent < 100) {
        g_print("pausing for buffing\n");
        intertest->paused_for_buffering = TRUE;
        pmf_element_set_state(intertest->pipeline, PMF_STATE_PAUSED);
      }
      break;
    }
    case PMF_MESSAGE_STATE_CHANGED: {
      // The elements inside the pipeline report their changes on the same bus. Without this test,
      // one of them reaching NULL would end the program.
      if (PMF_MESSAGE_SRC(message) != PMF_OBJECT(intertest->pipeline))
        break;
      PmfState oldstate, newstate, pending;
      pmf_message_parse_state_changed(message, &oldstate, &newstate, &pending);
      if (verbose)
        g_print("state change from %s to %s\n", pmf_element_state_get_name(oldstate),
                pmf_element_state_get_name(newstate));
      if (oldstate == PMF_STATE_NULL && newstate == PMF_STATE_READY) {
        pmf_element_set_state(intertest->pipeline, PMF_STATE_PAUSED);
      } else if (oldstate == PMF_STATE_READY && newstate == PMF_STATE_PAUSED) {
        // When buffering has paused the pipeline, the step to PLAYING is left to the buffering
        // case above.
        if (!intertest->paused_for_buffering)
          pmf_element_set_state(intertest->pipeline, PMF_STATE_PLAYING);
      } else if (oldstate == PMF_STATE_READY && newstate == PMF_STATE_NULL) {
        g_main_loop_quit(intertest->main_loop);
      } else if ((oldstate == PMF_STATE_PAUSED && newstate == PMF_STATE_READY) ||
                 (oldstate == PMF_STATE_PAUSED && newstate == PMF_STATE_PLAYING) ||
                 (oldstate == PMF_STATE_PLAYING && newstate == PMF_STATE_PAUSED)) {
        // Nothing to do.
      } else if (verbose) {
        g_print("unknown state change from %s to %s\n", pmf_element_state_get_name(oldstate),
                pmf_element_state_get_name(newstate));
      }
      break;
    }
    case PMF_MESSAGE_STATE_DIRTY:
    case PMF_MESSAGE_CLOCK_PROVIDE:
    case PMF_MESSAGE_CLOCK_LOST:
    case PMF_MESSAGE_NEW_CLOCK:
    case PMF_MESSAGE_STRUCTURE_CHANGE:
    case PMF_MESSAGE_STREAM_STATUS:
    case PMF_MESSAGE_QOS:
      break;
    default:
      if (verbose)
        g_print("message: %s\n", PMF_MESSAGE_TYPE_NAME(message));
      break;
  }
  // TRUE keeps the watch installed; FALSE would remove it after one message.
  return TRUE;
}

void create_pipeline(PmfInterTest *intertest, const char *description) {
  if (verbose)
    g_print("pipeline: %s\n", description);
  GError *error = nullptr;
  PmfElement *pipeline = pmf_parse_launch(description, &error);
  if (error) {
    g_print("pipeline parsing error: %s\n", error->message);
    g_error_free(error);
    // The parser can report an error and still return a partly built pipeline. It is dropped and
    // the record's pipeline stays null, which makes pmf_inter_test_start() do nothing.
    if (pipeline)
      pmf_object_unref(pipeline);
    return;
  }
  intertest->pipeline = pipeline;
  // By default a pipeline discards its waiting messages on the way to NULL. The one about READY to
  // NULL must survive, because it is what quits the loop.
  pmf_pipeline_set_auto_flush_bus(PMF_PIPELINE(pipeline), FALSE);
  intertest->bus = pmf_pipeline_get_bus(PMF_PIPELINE(pipeline));
  pmf_bus_add_watch(intertest->bus, pmf_inter_test_handle_message, intertest);
  // Looks the elements up by the names in the description and returns new references, or null for
  // a name not used, such as "source" in the server pipeline.
  intertest->source_element = pmf_bin_get_by_name(PMF_BIN(pipeline), "source");
  intertest->sink_element = pmf_bin_get_by_name(PMF_BIN(pipeline), "sink");
}

void pmf_inter_test_create_pipeline_vts(PmfInterTest *intertest) {
  GString *pipe_desc = g_string_new("");
  // Each piece ends in a space, so that the joined text still parses as separate words.
  g_string_append(pipe_desc, "videotestsrc name=source num-buffers=10000 ! ");
  g_string_append(pipe_desc, "video/x-raw-yuv,format=(fourcc)I420,width=320,height=240 ! ");
  g_string_append(pipe_desc, "timeoverlay ! ");
  g_string_append(pipe_desc, "intervideosink name=sink sync=true ");
  // No "!" stands before this element, so it begins a second, separate chain in the same pipeline.
  // It makes 100 buffers of 1600 samples, 160,000 in all.
  g_string_append(pipe_desc, "audiotestsrc samplesperbuffer=1600 num-buffers=100 ! ");
  g_string_append(pipe_desc, "interaudiosink ");
  create_pipeline(intertest, pipe_desc->str);
  g_string_free(pipe_desc, TRUE);
}

void pmf_inter_test_create_pipeline_server(PmfInterTest *intertest) {
  GString *pipe_desc = g_string_new("");
  // Two chains again, video and audio. The queue in each lets its source and its sink run in
  // different threads.
  g_string_append(pipe_desc, "intervideosrc ! queue ! ");
  g_string_append(pipe_desc, "xvimagesink name=sink ");
  g_string_append(pipe_desc, "interaudiosrc ! queue ! ");
  g_string_append(pipe_desc, "alsasink latency-time=100000000 ");
  create_pipeline(intertest, pipe_desc->str);
  // The text is freed here, which is possible because create_pipeline() only prints and parses it.
  g_string_free(pipe_desc, TRUE);
}

void pmf_inter_test_create_pipeline_playbin(PmfInterTest *intertest, const char *uri) {
  // Without a URI the test pipeline is built instead; main passes null and so takes this way.
  if (!uri) {
    pmf_inter_test_create_pipeline_vts(intertest);
    return;
  }
  PmfElement *pipeline = pmf_pipeline_new(nullptr);
  PmfElement *playbin = pmf_element_factory_make("playbin2", "source");
  pmf_bin_add(PMF_BIN(pipeline), playbin);
  intertest->pipeline = pipeline;
  // The same bus set-up as in create_pipeline(), since this pipeline is put together by hand and
  // doesn't go through it.
  pmf_pipeline_set_auto_flush_bus(PMF_PIPELINE(pipeline), FALSE);
  intertest->bus = pmf_pipeline_get_bus(PMF_PIPELINE(pipeline));
  pmf_bus_add_watch(intertest->bus, pmf_inter_test_handle_message, intertest);
  intertest->source_element = pmf_bin_get_by_name(PMF_BIN(pipeline), "source");
  g_print("source_element is %p\n", static_cast<void *>(intertest->source_element));
  g_print("setting uri to %s\n", uri);
  g_object_set(intertest->source_element, "uri", uri, NULL);
}

gboolean onesecond_timer(gpointer) {
  g_print(".\n");
  // TRUE keeps the timer repeating until pmf_inter_test_stop() removes it.
  return TRUE;
}

void pmf_inter_test_start(PmfInterTest *intertest) {
  if (!intertest->pipeline)
    return;
  // Only the first step: the handler asks for PAUSED and PLAYING as the changes are reported.
  pmf_element_set_state(intertest->pipeline, PMF_STATE_READY);
  intertest->timer_id = g_timeout_add(1000, onesecond_timer, intertest);
}

}  // namespace

int main(int argc, char *argv[]) {
  GOptionContext *context = g_option_context_new("- FIXME");
  g_option_context_add_main_entries(context, entries, "pmf-plugins-teskor-0.10");
  // With this group, parsing the options also initialises the media library, so no pipeline may be
  // created before the parse below.
  g_option_context_add_group(context, pmf_init_get_option_group());
  GError *error = nullptr;
  if (!g_option_context_parse(context, &argc, &argv, &error)) {
    g_print("option parsing failed: %s\n", error->message);
    exit(1);
  }
  g_option_context_free(context);

  // The consumer is started before the producer. Both share the loop, so whichever reaches NULL
  // first ends the program for the two.
  PmfInterTest *intertest1 = pmf_inter_test_new();
  pmf_inter_test_create_pipeline_server(intertest1);
  pmf_inter_test_start(intertest1);

  PmfInterTest *intertest2 = pmf_inter_test_new();
  pmf_inter_test_create_pipeline_playbin(intertest2, nullptr);
  pmf_inter_test_start(intertest2);

  GMainLoop *main_loop = g_main_loop_new(nullptr, TRUE);
  intertest1->main_loop = main_loop;
  intertest2->main_loop = main_loop;
  g_main_loop_run(main_loop);
  exit(0);
}
