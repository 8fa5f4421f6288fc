/*
 * Supplies the shared pieces with which decoding bins choose elements: a cached, ranked factory
 * list, the signals that let an application steer the choice, and their default handlers. A bin
 * installs the signals with its own class offsets, answers "autoplug-factories" from
 * FactoryCache::filter, and turns the resulting array into referenced factories with factories_of.
 * The accumulators decide which handler's answer counts and when an emission stops. Only the cache
 * has mutable state, guarded by its own lock.
 */
#include "plugins-vellam/pmf/playback/autoplug.h"

#include <pmf/cxx/lock.h>

namespace pmf::playback {

PmfCaps *default_raw_caps() {
  return pmf_caps_from_string(kDefaultRawCaps);
}

FactoryCache::FactoryCache() = default;

// Takes no lock, so no other thread may still be using the cache.
FactoryCache::~FactoryCache() {
  pmf_plugin_feature_list_free(factories_);
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

GValueArray *FactoryCache::filter(const PmfCaps *caps) {
  GList *filtered;
  {
    // Held through the filtering as well, because another caller could otherwise free factories_
    // while it is being walked. The filtered list is separate, so the array is built after the
    // lock is released.
    pmf::MutexGuard guard(&lock_);
    // Read before the list is fetched. If the cookie is 7 here and the registry moves to 8 during
    // the fetch, 7 is stored, and the next call sees the difference and rebuilds.
    const guint32 cookie = pmf_registry_get_feature_list_cookie(pmf_registry_get_default());
    if (!factories_ || cookie != cookie_) {
      pmf_plugin_feature_list_free(factories_);
      // Candidates are tried in order, so the best ranked come first.
      factories_ = g_list_sort(pmf_element_factory_list_get_elements(
                                   PMF_ELEMENT_FACTORY_TYPE_DECODABLE, PMF_RANK_MARGINAL),
                               pmf_plugin_feature_rank_compare_func);
      cookie_ = cookie;
    }
    filtered = pmf_element_factory_list_filter(factories_, caps, PMF_PAD_SINK, FALSE);
  }
  // With no match the length is 0 and the caller gets an empty array, not NULL.
  GValueArray *array = g_value_array_new(g_list_length(filtered));
  // One value serves every entry: setting it drops the previous factory's reference, and appending
  // stores a copy.
  GValue item = G_VALUE_INIT;
  g_value_init(&item, PMF_TYPE_ELEMENT_FACTORY);
  for (GList *l = filtered; l; l = l->next) {
    g_value_set_object(&item, l->data);
    g_value_array_append(array, &item);
  }
  g_value_unset(&item);
  pmf_plugin_feature_list_free(filtered);
  return array;
}

GType value_array_type() {
  return g_value_array_get_type();
}

std::vector<PmfElementFactory *> factories_of(const GValueArray *array) {
  std::vector<PmfElementFactory *> factories;
  if (!array)
    return factories;
  for (guint i = 0; i < array->n_values; ++i) {
    const GValue *value = g_value_array_get_nth(const_cast<GValueArray *>(array), i);
    // Signal handlers can supply these arrays, so entries of another type or without an object are
    // skipped. The caller must unref each factory returned.
    if (G_VALUE_HOLDS(value, PMF_TYPE_ELEMENT_FACTORY) && g_value_get_object(value))
      factories.push_back(PMF_ELEMENT_FACTORY(g_value_dup_object(value)));
  }
  return factories;
}

void value_array_free(GValueArray *array) {
  // g_value_array_free does not accept NULL, which an emission may well leave behind.
  if (array)
    g_value_array_free(array);
}

G_GNUC_END_IGNORE_DEPRECATIONS

namespace {
// In the cleanup stage a handler's return value would overwrite the answer already chosen, so the
// accumulators below store nothing then.
bool storing(const GSignalInvocationHint *hint) {
  return !(hint->run_type & G_SIGNAL_RUN_CLEANUP);
}
}  // namespace

// The return value tells GLib whether to go on. With answers TRUE then FALSE, the result is FALSE
// and later handlers, including the class default, do not run.
gboolean boolean_accumulator(GSignalInvocationHint *hint, GValue *result, const GValue *handler,
                             gpointer) noexcept {
  const gboolean value = g_value_get_boolean(handler);
  if (storing(hint))
    g_value_set_boolean(result, value);
  return value;
}

// Stops after one handler even if it answered NULL, so an application handler connected the normal
// way replaces the class handler entirely.
gboolean array_accumulator(GSignalInvocationHint *hint, GValue *result, const GValue *handler,
                           gpointer) noexcept {
  if (storing(hint))
    g_value_set_boxed(result, g_value_get_boxed(handler));
  return FALSE;
}

// With answers NULL then an array, the array is the result and the emission ends there; if all
// answer NULL, the result stays NULL.
gboolean array_hasvalue_accumulator(GSignalInvocationHint *hint, GValue *result,
                                    const GValue *handler, gpointer) noexcept {
  gpointer array = g_value_get_boxed(handler);
  if (storing(hint))
    g_value_set_boxed(result, array);
  return array == nullptr;
}

gboolean select_accumulator(GSignalInvocationHint *hint, GValue *result, const GValue *handler,
                            gpointer) noexcept {
  if (storing(hint))
    g_value_set_enum(result, g_value_get_enum(handler));
  return FALSE;
}

// Run-last puts the class handler after normally connected ones, making it the fallback. The two
// signals without a return value need no accumulator.
AutoplugSignals install_autoplug_signals(GType type, const AutoplugSlots &slots) {
  AutoplugSignals ids;
  ids.unknown_type =
      g_signal_new("unknown-type", type, G_SIGNAL_RUN_LAST, slots.unknown_type, nullptr, nullptr,
                   nullptr, G_TYPE_NONE, 2, PMF_TYPE_PAD, PMF_TYPE_CAPS);
  ids.autoplug_continue = g_signal_new("autoplug-continue", type, G_SIGNAL_RUN_LAST,
                                       slots.autoplug_continue, boolean_accumulator, nullptr,
                                       nullptr, G_TYPE_BOOLEAN, 2, PMF_TYPE_PAD, PMF_TYPE_CAPS);
  ids.autoplug_factories = g_signal_new(
      "autoplug-factories", type, G_SIGNAL_RUN_LAST, slots.autoplug_factories, array_accumulator,
      nullptr, nullptr, value_array_type(), 2, PMF_TYPE_PAD, PMF_TYPE_CAPS);
  ids.autoplug_sort = g_signal_new("autoplug-sort", type, G_SIGNAL_RUN_LAST, slots.autoplug_sort,
                                   array_hasvalue_accumulator, nullptr, nullptr, value_array_type(),
                                   3, PMF_TYPE_PAD, PMF_TYPE_CAPS, value_array_type());
  ids.autoplug_select =
      g_signal_new("autoplug-select", type, G_SIGNAL_RUN_LAST, slots.autoplug_select,
                   select_accumulator, nullptr, nullptr, PMF_TYPE_AUTOPLUG_SELECT_RESULT, 3,
                   PMF_TYPE_PAD, PMF_TYPE_CAPS, PMF_TYPE_ELEMENT_FACTORY);
  ids.drained = g_signal_new("drained", type, G_SIGNAL_RUN_LAST, slots.drained, nullptr, nullptr,
                             nullptr, G_TYPE_NONE, 0);
  return ids;
}

GParamSpec *subtitle_encoding_param_spec() {
  return g_param_spec_string(
      "subtitle-encoding", "subtitle encoding",
      "Encoding to assume if input subtitles are not in UTF-8 encoding. If not set, the "
      "PMF_SUBTITLE_ENCODING environment variable will be checked for an encoding to use. If "
      "that is not set either, ISO-8859-15 will be assumed.",
      nullptr, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
}

GParamSpec *expose_all_streams_param_spec() {
  return g_param_spec_boolean("expose-all-streams", "Expose All Streams",
                              "Expose all streams, including those of unknown type or that "
                              "don't match the 'caps' property",
                              TRUE, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
}

gboolean autoplug_continue_default(PmfElement *, PmfPad *, PmfCaps *) noexcept {
  return TRUE;
}

// NULL means no reordering: the decoding bin then uses the unsorted factories.
GValueArray *autoplug_sort_default(PmfElement *, PmfPad *, PmfCaps *, GValueArray *) noexcept {
  return nullptr;
}

PmfAutoplugSelectResult autoplug_select_default(PmfElement *, PmfPad *, PmfCaps *,
                                                PmfElementFactory *) noexcept {
  return PMF_AUTOPLUG_SELECT_TRY;
}

}  // namespace pmf::playback
