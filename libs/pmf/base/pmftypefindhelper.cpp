// The type-find helpers: the registered type finders run over a buffer, over ranges pulled
// from a function or a source pad, and looked up by file extension.

#include <pmf/base/pmftypefindhelper.h>

#include <pmf/base/typefind_session.h>

#include <pmf/pmfinfo.h>
#include <pmf/pmfpad.h>
#include <pmf/pmftypefindfactory.h>

namespace {

using pmf::base::TypeFindSession;

// Created on the first call; C++ runs the initialiser of a local static once even when several
// threads arrive together.
PmfDebugCategory *category() {
  static PmfDebugCategory *const helper_category =
      _pmf_debug_category_new("typefindhelper", 0, "type find helpers");
  return helper_category;
}

// Every type finder of the registry, the highest rank first (transfer full).
GList *ranked_type_finders() {
  // g_list_sort is stable, so finders that compare equal keep the order the registry gave them.
  return g_list_sort(pmf_type_find_factory_get_list(), pmf_plugin_feature_rank_compare_func);
}

// Runs the type finders over |source| until one is certain; the best suggestion.
PmfCaps *run_type_finders(PmfObject *obj, pmf::base::ByteSource &source,
                          PmfTypeFindProbability *prob) {
  // The session refers to the source without owning it, so the callers keep the source on their
  // stack until this returns.
  TypeFindSession session(source);
  GList *factories = ranked_type_finders();
  // Certainty is tested before each finder, so one certain suggestion spares the lower ranks.
  // Short of that the whole list runs: suggestions of 50, 80 and 80 leave the caps that came with
  // the first 80.
  for (GList *item = factories; item && !session.certain(); item = item->next) {
    auto *factory = PMF_TYPE_FIND_FACTORY(item->data);
    PMF_CAT_LOG_OBJECT(category(), obj, "trying type finder %s",
                       pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(factory)));
    pmf_type_find_factory_call_function(factory, session.find());
  }
  // The session took its own reference to the suggested caps, so they outlive the factories
  // released here.
  pmf_plugin_feature_list_free(factories);

  PmfTypeFindProbability probability;
  PmfCaps *caps = session.take_caps(&probability);
  PMF_CAT_DEBUG_OBJECT(category(), obj, "found caps %" PMF_PTR_FORMAT ", probability %u", caps,
                       static_cast<guint>(probability));
  if (prob)
    *prob = probability;
  return caps;
}

// Fits a pad to the get-range signature. The cast back holds because pmf_type_find_helper passes
// the pad itself as the object.
PmfFlowReturn pad_get_range(PmfObject *obj, guint64 offset, guint length,
                            PmfBuffer **buffer) noexcept {
  return pmf_pad_get_range(PMF_PAD(obj), offset, length, buffer);
}

bool lists_extension(PmfTypeFindFactory *factory, const gchar *extension) {
  gchar **extensions = pmf_type_find_factory_get_extensions(factory);
  for (gchar **candidate = extensions; candidate && *candidate; ++candidate) {
    if (g_ascii_strcasecmp(*candidate, extension) == 0)
      return true;
  }
  return false;
}

}  // namespace

PmfCaps *pmf_type_find_helper_get_range(PmfObject *obj, PmfTypeFindHelperGetRangeFunction func,
                                        guint64 size, PmfTypeFindProbability *prob) {
  // Unlike in the buffer variant, NULL is refused here, because the object is also what the
  // function reads from.
  g_return_val_if_fail(PMF_IS_OBJECT(obj), nullptr);
  g_return_val_if_fail(func != nullptr, nullptr);
  pmf::base::RangeSource source(obj, func, size);
  return run_type_finders(obj, source, prob);
}

PmfCaps *pmf_type_find_helper(PmfPad *src, guint64 size) {
  g_return_val_if_fail(PMF_IS_PAD(src), nullptr);
  g_return_val_if_fail(PMF_PAD_IS_SRC(src), nullptr);
  return pmf_type_find_helper_get_range(PMF_OBJECT(src), pad_get_range, size, nullptr);
}

PmfCaps *pmf_type_find_helper_for_buffer(PmfObject *obj, PmfBuffer *buf,
                                         PmfTypeFindProbability *prob) {
  g_return_val_if_fail(obj == nullptr || PMF_IS_OBJECT(obj), nullptr);
  g_return_val_if_fail(PMF_IS_BUFFER(buf), nullptr);
  // The source only borrows the buffer and reports length 0, so a finder that peeks from the end
  // of the stream gets NULL.
  pmf::base::BufferSource source(buf);
  return run_type_finders(obj, source, prob);
}

PmfCaps *pmf_type_find_helper_for_extension(PmfObject *obj, const gchar *extension) {
  g_return_val_if_fail(obj == nullptr || PMF_IS_OBJECT(obj), nullptr);
  g_return_val_if_fail(extension != nullptr, nullptr);
  PmfCaps *result = nullptr;
  GList *factories = ranked_type_finders();
  for (GList *item = factories; item && !result; item = item->next) {
    auto *factory = PMF_TYPE_FIND_FACTORY(item->data);
    PmfCaps *caps = pmf_type_find_factory_get_caps(factory);
    // A factory that lists the extension but has no caps is passed over and the search goes on.
    // The reference is taken before the factory list is freed below.
    if (caps && lists_extension(factory, extension))
      result = pmf_caps_ref(caps);
  }
  pmf_plugin_feature_list_free(factories);
  PMF_CAT_DEBUG_OBJECT(category(), obj, "extension %s: caps %" PMF_PTR_FORMAT, extension, result);
  return result;
}
