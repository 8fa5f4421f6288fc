// tag-reader: prerolls each file named on the command line in a fresh decoding pipeline and
// prints the tags the pipeline posted meanwhile.

#include <pmf/pmf.h>

#include <clocale>

namespace {

// Reads the tags of several files, one pipeline after another. make_pipeline fills the shared
// pipeline and source pointers, main sets the file name on source and brings the pipeline to
// PAUSED, and collect_tags drains the bus into one list for print_tag. Between files the pipeline
// goes to NULL and is replaced, so messages and stream state of one file do not reach the next.
PmfElement *pipeline = nullptr;
// Borrowed from pipeline, so it is good only until the next make_pipeline.
PmfElement *source = nullptr;
const gchar *filename = nullptr;

// A new pipeline "filesrc ! decodebin" in place of the previous one.
void make_pipeline() {
  // Callers have already taken the old pipeline to NULL when they get here.
  if (pipeline)
    pmf_object_unref(pipeline);
  pipeline = pmf_pipeline_new(nullptr);
  source = pmf_element_factory_make("filesrc", "source");
  g_assert(PMF_IS_ELEMENT(source));
  PmfElement *decodebin = pmf_element_factory_make("decodebin", "decodebin");
  g_assert(PMF_IS_ELEMENT(decodebin));
  pmf_bin_add_many(PMF_BIN(pipeline), source, decodebin, NULL);
  pmf_element_link(source, decodebin);
}

void print_tag(const PmfTagList *list, const gchar *tag, gpointer) {
  const guint count = pmf_tag_list_get_tag_size(list, tag);
  for (guint i = 0; i < count; ++i) {
    gchar *text;
    // Both branches leave a newly allocated string in text, so one g_free serves either.
    if (pmf_tag_get_type(tag) == G_TYPE_STRING) {
      const gboolean ok = pmf_tag_list_get_string_index(list, tag, i, &text);
      g_assert(ok);
    } else {
      text = g_strdup_value_contents(pmf_tag_list_get_value_index(list, tag, i));
    }
    if (i == 0)
      g_print("  %15s: %s\n", pmf_tag_get_nick(tag), text);
    else
      g_print("                 : %s\n", text);
    g_free(text);
  }
}

// The tags of the messages queued on the bus, up to the end of the stream or an error; NULL
// when there were none.
PmfTagList *collect_tags(PmfBus *bus) {
  PmfTagList *tags = nullptr;
  // The pop does not wait: the loop ends as soon as the queue is empty, which is enough because
  // main calls this after the preroll.
  while (PmfMessage *message = pmf_bus_pop(bus)) {
    // Saved now because the message is released before the type is tested again.
    const PmfMessageType type = PMF_MESSAGE_TYPE(message);
    if (type == PMF_MESSAGE_TAG) {
      PmfTagList *new_tags = nullptr;
      pmf_message_parse_tag(message, &new_tags);
      if (tags) {
        // The merge makes a new list, so both inputs are freed. KEEP gives precedence to the tags
        // collected earlier.
        PmfTagList *merged = pmf_tag_list_merge(tags, new_tags, PMF_TAG_MERGE_KEEP);
        pmf_tag_list_free(tags);
        pmf_tag_list_free(new_tags);
        tags = merged;
      } else {
        tags = new_tags;
      }
    }
    pmf_message_unref(message);
    if (type == PMF_MESSAGE_EOS || type == PMF_MESSAGE_ERROR)
      break;
  }
  return tags;
}

}  // namespace

int main(int argc, char *argv[]) {
  // Takes the user's locale, so that g_print can convert UTF-8 tag text to the terminal's
  // character set.
  setlocale(LC_ALL, "");
  pmf_init(&argc, &argv);
  if (argc < 2) {
    g_print("Please give filenames to read metadata from\n\n");
    return 1;
  }

  make_pipeline();
  for (int i = 1; i < argc; ++i) {
    filename = argv[i];
    g_object_set(source, "location", filename, NULL);
    PMF_DEBUG("Starting reading for %s", filename);

    const PmfStateChangeReturn ret = pmf_element_set_state(pipeline, PMF_STATE_PAUSED);
    if (ret == PMF_STATE_CHANGE_ASYNC) {
      // The preroll goes on in other threads, so wait for it, at most five seconds. A timeout or
      // failure here ends the whole run, while a file refused at once is only skipped.
      if (pmf_element_get_state(pipeline, nullptr, nullptr, 5 * PMF_SECOND) !=
          PMF_STATE_CHANGE_SUCCESS) {
        g_print("State change failed for %s. Aborting\n", filename);
        break;
      }
    } else if (ret != PMF_STATE_CHANGE_SUCCESS) {
      g_print("%s - Could not read file\n", filename);
      pmf_element_set_state(pipeline, PMF_STATE_NULL);
      make_pipeline();
      continue;
    }

    PmfBus *bus = pmf_element_get_bus(pipeline);
    if (!bus) {
      g_critical("bus != NULL");
      g_print("Failed in message reading for %s\n", filename);
    } else if (PmfTagList *tags = collect_tags(bus)) {
      g_print("Metadata for %s:\n", filename);
      pmf_tag_list_foreach(tags, print_tag, nullptr);
      pmf_tag_list_free(tags);
    } else {
      g_print("No metadata found for %s\n", filename);
    }
    if (bus)
      pmf_object_unref(bus);

    if (pmf_element_set_state(pipeline, PMF_STATE_NULL) != PMF_STATE_CHANGE_SUCCESS) {
      g_print("State change failed. Aborting\n");
      break;
    }
    make_pipeline();
  }

  // Reached after the last file and after either abort, so the pipeline may already be in NULL.
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(pipeline);
  return 0;
}
