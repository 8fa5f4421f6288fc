// pmf-inspect-0.10 without an argument, or with a plug-in's name: plug-ins and their
// features, one line a feature.

#include "tools/inspect.h"

#include <pmf/cxx/ref.h>

#include <string>

namespace pmf::tools {

namespace {

// Lists plug-ins and their features in name order from the default registry, then totals them.
// print_registry sorts the plug-ins and walks the features of those not blacklisted, while
// print_plugin prints one plug-in's details and a breakdown by kind. Both take a sorted list from
// features_of, which they must free, and a description from feature_summary, so a feature reads
// the same in either listing.
gint compare_plugin_names(gconstpointer a, gconstpointer b) {
  return g_strcmp0(pmf_plugin_get_name(PMF_PLUGIN(const_cast<gpointer>(a))),
                   pmf_plugin_get_name(PMF_PLUGIN(const_cast<gpointer>(b))));
}

// g_list_sort passes the items themselves, not pointers to them; the const is cast away to suit
// the cast macro. g_strcmp0 accepts null and sorts it first.
gint compare_feature_names(gconstpointer a, gconstpointer b) {
  return g_strcmp0(pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(const_cast<gpointer>(a))),
                   pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(const_cast<gpointer>(b))));
}

// The features of |plugin| by name (free with pmf_plugin_feature_list_free).
GList *features_of(PmfPlugin *plugin) {
  GList *features = pmf_registry_get_feature_list_by_plugin(pmf_registry_get_default(),
                                                            pmf_plugin_get_name(plugin));
  // Sorting relinks the list and may change its head, so the returned pointer is the one to keep
  // and free.
  return g_list_sort(features, compare_feature_names);
}

// What a feature is, in a few words: an element's long name, a type finder's file
// extensions, an index kind's description.
std::string feature_summary(PmfPluginFeature *feature) {
  if (PMF_IS_ELEMENT_FACTORY(feature))
    return pmf_element_factory_get_longname(PMF_ELEMENT_FACTORY(feature));
  if (PMF_IS_TYPE_FIND_FACTORY(feature)) {
    gchar **extensions = pmf_type_find_factory_get_extensions(PMF_TYPE_FIND_FACTORY(feature));
    // Covers a missing array and one holding just its terminator, so the join below has at least
    // one extension.
    if (!extensions || !*extensions)
      return "no extensions";
    GCharPtr joined(g_strjoinv(", ", extensions));
    // Copied into the returned string before |joined| frees its buffer.
    return joined.get();
  }
  if (PMF_IS_INDEX_FACTORY(feature))
    return pmf_index_factory_get_longdesc(PMF_INDEX_FACTORY(feature));
  return G_OBJECT_TYPE_NAME(feature);
}

const gchar *plural(guint count, const gchar *one, const gchar *more) {
  return count == 1 ? one : more;
}

}  // namespace

void print_registry() {
  GList *plugins = pmf_registry_get_plugin_list(pmf_registry_get_default());
  plugins = g_list_sort(plugins, compare_plugin_names);
  guint plugin_count = 0, feature_count = 0, failed_count = 0;
  for (GList *item = plugins; item; item = item->next) {
    auto *plugin = PMF_PLUGIN(item->data);
    // Blacklisted plug-ins are counted apart and their features skipped: with 10 plug-ins, 2 of
    // them blacklisted, the total reads "8 plugins (2 failed to load, not shown)".
    if (PMF_OBJECT_FLAG_IS_SET(plugin, PMF_PLUGIN_FLAG_BLACKLISTED)) {
      ++failed_count;
      continue;
    }
    ++plugin_count;
    GList *features = features_of(plugin);
    for (GList *f = features; f; f = f->next, ++feature_count) {
      auto *feature = PMF_PLUGIN_FEATURE(f->data);
      g_print("%s:  %s: %s\n", pmf_plugin_get_name(plugin), pmf_plugin_feature_get_name(feature),
              feature_summary(feature).c_str());
    }
    pmf_plugin_feature_list_free(features);
  }
  pmf_plugin_list_free(plugins);

  g_print("\nTotal count: %u %s", plugin_count, plural(plugin_count, "plugin", "plugins"));
  if (failed_count)
    g_print(" (%u failed to load, not shown)", failed_count);
  g_print(", %u %s\n", feature_count, plural(feature_count, "feature", "features"));
}

void print_plugin(PmfPlugin *plugin) {
  print_plugin_details(plugin);
  g_print("\n");

  // A feature lands in exactly one of these counters, so the four add up to |total|; a kind with a
  // zero count gets no line.
  guint elements = 0, type_finders = 0, indexes = 0, others = 0;
  GList *features = features_of(plugin);
  for (GList *f = features; f; f = f->next) {
    auto *feature = PMF_PLUGIN_FEATURE(f->data);
    g_print("  %s: %s\n", pmf_plugin_feature_get_name(feature), feature_summary(feature).c_str());
    if (PMF_IS_ELEMENT_FACTORY(feature))
      ++elements;
    else if (PMF_IS_TYPE_FIND_FACTORY(feature))
      ++type_finders;
    else if (PMF_IS_INDEX_FACTORY(feature))
      ++indexes;
    else
      ++others;
  }
  // Must be taken while the list still exists, as it is freed on the next line.
  const guint total = g_list_length(features);
  pmf_plugin_feature_list_free(features);

  g_print("\n  %u %s:\n", total, plural(total, "feature", "features"));
  if (elements)
    g_print("  +-- %u %s\n", elements, plural(elements, "element", "elements"));
  if (type_finders)
    g_print("  +-- %u %s\n", type_finders, plural(type_finders, "type finder", "type finders"));
  if (indexes)
    g_print("  +-- %u %s\n", indexes, plural(indexes, "index kind", "index kinds"));
  if (others)
    g_print("  +-- %u other %s\n", others, plural(others, "feature", "features"));
}

}  // namespace pmf::tools
