// pmf-inspect-0.10: the signals an element emits and the action signals an application emits
// on it, each with the form of a handler.

#include "tools/inspect.h"

#include <string>
#include <vector>

namespace pmf::tools {

namespace {

// How a value of |type| reaches a handler: objects, boxed values and pointers by pointer.
std::string c_type(GType type) {
  std::string text = g_type_name(type);
  const GType fundamental = G_TYPE_FUNDAMENTAL(type);
  if (G_TYPE_IS_INSTANTIATABLE(type) || G_TYPE_IS_INTERFACE(type) || fundamental == G_TYPE_BOXED ||
      fundamental == G_TYPE_POINTER)
    text += "*";
  return text;
}

// The signals of |type| and its parents up to the element type, with or without the action
// flag.
std::vector<GSignalQuery> signals_of(GType type, bool actions) {
  std::vector<GSignalQuery> found;
  for (GType t = type; t && g_type_is_a(t, PMF_TYPE_ELEMENT); t = g_type_parent(t)) {
    guint count = 0;
    guint *ids = g_signal_list_ids(t, &count);
    for (guint i = 0; i < count; ++i) {
      GSignalQuery query;
      g_signal_query(ids[i], &query);
      if (((query.signal_flags & G_SIGNAL_ACTION) != 0) == actions)
        found.push_back(query);
    }
    g_free(ids);
  }
  return found;
}

// "name" :  void user_function (PmfElement* object,
//                               PmfPad* arg0,
//                               gpointer user_data);
void print_signal_list(const gchar *title, GType type, bool actions) {
  std::vector<GSignalQuery> queries = signals_of(type, actions);
  if (queries.empty())
    return;
  g_print("%s:\n", title);
  for (const GSignalQuery &query : queries) {
    const std::string head = "  \"" + std::string(query.signal_name) +
                             "\" :  " + c_type(query.return_type) + " " +
                             (actions ? "action_function" : "user_function") + " (";
    const int indent = static_cast<int>(head.size());
    g_print("%s%s object", head.c_str(), c_type(type).c_str());
    for (guint i = 0; i < query.n_params; ++i) {
      const GType param = query.param_types[i] & ~G_SIGNAL_TYPE_STATIC_SCOPE;
      g_print(",\n%*s%s arg%u", indent, "", c_type(param).c_str(), i);
    }
    if (!actions)
      g_print(",\n%*sgpointer user_data", indent, "");
    g_print(");\n");
  }
  g_print("\n");
}

}  // namespace

void print_signals(GType type) {
  print_signal_list("Element Signals", type, false);
  print_signal_list("Element Actions", type, true);
}

}  // namespace pmf::tools
