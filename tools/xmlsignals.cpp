// pmf-xmlinspect: the signals an element's own type defines (not those of its parent types),
// split into those an element emits and the actions an application emits on it.

#include "tools/xmlinspect.h"
#include "tools/xmlprint.h"

namespace pmf::tools {

namespace {

void print_signal(const GSignalQuery &query, GType type) {
  xml::open(2, "signal");
  xml::text(3, "name", query.signal_name);
  xml::text(3, "return-type", g_type_name(query.return_type));
  xml::text(3, "object-type", g_type_name(type));
  xml::open(3, "params");
  for (guint i = 0; i < query.n_params; ++i)
    xml::text(4, "type", g_type_name(query.param_types[i] & ~G_SIGNAL_TYPE_STATIC_SCOPE));
  xml::close(3, "params");
  xml::close(2, "signal");
}

void print_signal_block(const gchar *tag, GType type, bool actions) {
  xml::open(1, tag);
  guint count = 0;
  guint *ids = g_signal_list_ids(type, &count);
  for (guint i = 0; i < count; ++i) {
    GSignalQuery query;
    g_signal_query(ids[i], &query);
    if (((query.signal_flags & G_SIGNAL_ACTION) != 0) == actions)
      print_signal(query, type);
  }
  g_free(ids);
  xml::close(1, tag);
}

}  // namespace

void print_signals(GType type) {
  print_signal_block("element-signals", type, false);
  print_signal_block("element-actions", type, true);
}

}  // namespace pmf::tools
