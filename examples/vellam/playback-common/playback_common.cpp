// The playback tests' shared printers.

#include "playback_common.h"

#include <atomic>

namespace examples {

namespace {

// Gives playback programs console output: bus handlers for end of stream, errors and warnings, a
// timer callback that prints progress, a report of a decoder's streams, and printable pad names.
// add_bus_printers connects the handlers, which work once the given main loop runs. An error sets
// this flag before quitting the loop, so a program can ask bus_error_seen afterwards why the loop
// ended. The flag is not cleared again, so it covers the whole process.
std::atomic<bool> error_seen{false};

// |value| as a time into |out|, or the unknown-time dashes.
void format_time(gchar out[32], bool answered, gint64 value) {
  // The unknown time is the all-ones 64-bit value, so a -1 from a query also gives dashes. A value
  // of 1500000000 nanoseconds prints as 0:00:01.500000000, as wide as the dashes.
  if (answered && static_cast<guint64>(value) != PMF_CLOCK_TIME_NONE)
    g_snprintf(out, 32, "%" PMF_TIME_FORMAT, PMF_TIME_ARGS(static_cast<PmfClockTime>(value)));
  else
    g_snprintf(out, 32, "-:--:--.---------");
}

void eos_cb(PmfBus *, PmfMessage *, gpointer data) {
  g_print("EOS\n");
  g_main_loop_quit(static_cast<GMainLoop *>(data));
}

// Prints an error or a warning as "LABEL: message (debug)".
void print_problem(const char *label, PmfMessage *message) {
  GError *error = nullptr;
  gchar *debug = nullptr;
  // Anything but an error is parsed as a warning, so callers must pass one of these two types.
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR)
    pmf_message_parse_error(message, &error, &debug);
  else
    pmf_message_parse_warning(message, &error, &debug);
  g_printerr("%s: %s (%s)\n", label, error ? error->message : "(NULL)",
             debug ? debug : "no details");
  if (error)
    g_error_free(error);
  g_free(debug);
}

void error_cb(PmfBus *, PmfMessage *message, gpointer data) {
  print_problem("ERROR", message);
  error_seen = true;
  g_main_loop_quit(static_cast<GMainLoop *>(data));
}

// Leaves the loop running and the error flag alone.
void warning_cb(PmfBus *, PmfMessage *message, gpointer) {
  print_problem("WARNING", message);
}

}  // namespace

gboolean update_scale(gpointer data) {
  auto *player = static_cast<PmfElement *>(data);
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 position = 0, duration = 0;
  const bool have_position = pmf_element_query_position(player, &format, &position);
  // The query may write to format, so it is set again before the second one.
  format = PMF_FORMAT_TIME;
  const bool have_duration = pmf_element_query_duration(player, &format, &duration);
  gchar position_text[32], duration_text[32];
  format_time(position_text, have_position, position);
  format_time(duration_text, have_duration, duration);
  g_print("%s / %s\n", position_text, duration_text);
  // TRUE keeps the timer going; the caller stops it by ending its loop.
  return TRUE;
}

// No reference to the loop is taken, so it must outlive the handlers. The caller undoes the watch
// with pmf_bus_remove_signal_watch.
void add_bus_printers(PmfBus *bus, GMainLoop *loop) {
  pmf_bus_add_signal_watch(bus);
  g_signal_connect(bus, "message::eos", G_CALLBACK(eos_cb), loop);
  g_signal_connect(bus, "message::error", G_CALLBACK(error_cb), loop);
  g_signal_connect(bus, "message::warning", G_CALLBACK(warning_cb), nullptr);
}

bool bus_error_seen() {
  return error_seen;
}

void print_stream_report(PmfElement *decoder) {
  PmfIterator *pads = pmf_element_iterate_src_pads(decoder);
  bool done = false;
  while (!done) {
    gpointer item = nullptr;
    switch (pmf_iterator_next(pads, &item)) {
      case PMF_ITERATOR_OK: {
        auto *pad = static_cast<PmfPad *>(item);
        gchar *name = pmf_object_get_name(PMF_OBJECT(pad));
        g_print("stream %s:\n", name);
        g_free(name);
        PmfCaps *caps = pmf_pad_get_caps(pad);
        gchar *text = pmf_caps_to_string(caps);
        g_print(" caps: %s\n", text);
        g_free(text);
        pmf_caps_unref(caps);
        PmfFormat format = PMF_FORMAT_TIME;
        gint64 duration = 0;
        // A pad that cannot tell its duration simply gets no such line.
        if (pmf_pad_query_duration(pad, &format, &duration))
          g_print(" duration: %" PMF_TIME_FORMAT "\n",
                  PMF_TIME_ARGS(static_cast<PmfClockTime>(duration)));
        // The iterator hands out each pad with a reference, released once it is printed.
        pmf_object_unref(pad);
        break;
      }
      // Every result other than OK ends the walk, including the normal end of the list.
      default:
        done = true;
        break;
    }
  }
  pmf_iterator_free(pads);
}

PadName::PadName(PmfPad *pad) {
  if (!pad) {
    parent_ = g_strdup("''");
    pad_ = g_strdup("''");
    return;
  }
  PmfObject *parent = pmf_object_get_parent(PMF_OBJECT(pad));
  gchar *parent_name = parent ? pmf_object_get_name(parent) : nullptr;
  // Constants are copied too, so the destructor can free both members whichever case applied. A
  // pad without a parent gets '' here, a nameless parent (NULL).
  parent_ = parent ? g_strdup(parent_name ? parent_name : "(NULL)") : g_strdup("''");
  g_free(parent_name);
  if (parent)
    pmf_object_unref(parent);
  gchar *name = pmf_object_get_name(PMF_OBJECT(pad));
  pad_ = g_strdup(name ? name : "(NULL)");
  g_free(name);
}

PadName::~PadName() {
  g_free(parent_);
  g_free(pad_);
}

}  // namespace examples
