// pmf-launch-0.10: what it prints for the messages of the bus.

#include "tools/launch.h"

#include <pmf/cxx/ref.h>

namespace pmf::tools {

namespace {

// Turns bus messages into text for the terminal. The printers name the source of the message, by
// name or by path, and put a fixed word in its place when there is none. Errors and warnings go to
// standard error, the rest to standard output. print_tags() walks its list through print_tag(),
// one call for each tag, and the messages themselves stay the caller's.
const gchar *kind_of(PmfObject *object) {
  if (PMF_IS_ELEMENT(object))
    return "element";
  if (PMF_IS_PAD(object))
    return "pad";
  return "object";
}

// A tag can hold several values. Only the first line carries the nick, or the tag's own name
// without one; with two values, the second line has 16 spaces before its colon.
void print_tag(const PmfTagList *list, const gchar *tag, gpointer) {
  const guint count = pmf_tag_list_get_tag_size(list, tag);
  for (guint i = 0; i < count; ++i) {
    const GValue *value = pmf_tag_list_get_value_index(list, tag, i);
    // Dates, images and other boxed values by their text form, not their address.
    GCharPtr text(G_VALUE_HOLDS_STRING(value) ? g_value_dup_string(value)
                  : G_VALUE_HOLDS_BOXED(value) || PMF_VALUE_HOLDS_MINI_OBJECT(value)
                      ? pmf_value_serialize(value)
                      : nullptr);
    // Numbers and other plain values arrive here without text, as does a value that could not be
    // serialized; GLib's descriptive form of the contents stands in.
    if (!text)
      text.reset(g_strdup_value_contents(value));
    const gchar *nick = pmf_tag_get_nick(tag);
    g_print("%16s: %s\n", i == 0 ? (nick ? nick : tag) : "", text ? text.get() : "");
  }
}

}  // namespace

void print_message(PmfMessage *message) {
  PmfObject *src = PMF_MESSAGE_SRC(message);
  GCharPtr name(src ? pmf_object_get_name(src) : nullptr);
  const PmfStructure *structure = pmf_message_get_structure(message);
  GCharPtr details(structure ? pmf_structure_to_string(structure) : nullptr);
  g_print("Got message #%u from %s \"%s\" (%s): %s\n", pmf_message_get_seqnum(message),
          src ? kind_of(src) : "object", name ? name.get() : "(NULL)",
          PMF_MESSAGE_TYPE_NAME(message), details ? details.get() : "no message details");
}

void print_tags(PmfMessage *message) {
  PmfTagList *tags = nullptr;
  pmf_message_parse_tag(message, &tags);
  PmfObject *src = PMF_MESSAGE_SRC(message);
  GCharPtr name(src ? pmf_object_get_name(src) : nullptr);
  g_print("FOUND TAG      : found by %s \"%s\".\n", src ? kind_of(src) : "object",
          name ? name.get() : "(NULL)");
  // The parsed list belongs to this function, so it is freed once the walk is over.
  if (tags) {
    pmf_tag_list_foreach(tags, print_tag, nullptr);
    pmf_tag_list_free(tags);
  }
}

void print_report(PmfMessage *message) {
  using Parse = void (*)(PmfMessage *, GError **, gchar **);
  using Print = void (*)(const gchar *, ...);
  Parse parse;
  Print print;
  const gchar *label;
  // Picks the parser and the output stream together. Other message types return at once, before
  // the three uninitialized variables could be read.
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_ERROR:
      parse = pmf_message_parse_error, print = g_printerr, label = "ERROR";
      break;
    case PMF_MESSAGE_WARNING:
      parse = pmf_message_parse_warning, print = g_printerr, label = "WARNING";
      break;
    case PMF_MESSAGE_INFO:
      parse = pmf_message_parse_info, print = g_print, label = "INFO";
      break;
    default:
      return;
  }
  GError *error = nullptr;
  gchar *debug = nullptr;
  parse(message, &error, &debug);
  PmfObject *src = PMF_MESSAGE_SRC(message);
  GCharPtr path(src ? pmf_object_get_path_string(src) : nullptr);
  print("%s: from element %s: %s\n", label, path ? path.get() : "(unknown)",
        error ? error->message : "unknown error");
  if (debug)
    print("Additional debug info:\n%s\n", debug);
  // Either may still be NULL here, which both calls accept.
  g_clear_error(&error);
  g_free(debug);
}

}  // namespace pmf::tools
