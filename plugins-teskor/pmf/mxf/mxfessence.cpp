// The essence handler and writer registries.
#include "plugins-teskor/pmf/mxf/mxfessence.h"

namespace {

// Newest first.
GSList *handlers = nullptr;
// Holds borrowed pointers, newest first, so its order is the reverse of the templates array:
// registering A then B gives B, A here and A, B there.
GList *writers = nullptr;
// The writers' templates in registration order, with a NULL terminator once listed.
GPtrArray *templates = nullptr;

}  // namespace

void mxf_essence_element_handler_register(const MXFEssenceElementHandler *handler) {
  handlers = g_slist_prepend(handlers, const_cast<MXFEssenceElementHandler *>(handler));
}

// Every handler is asked, newest first; the last that says yes is the earliest registered.
const MXFEssenceElementHandler *mxf_essence_element_handler_find(
    const MXFMetadataTimelineTrack *track) {
  const MXFEssenceElementHandler *found = nullptr;
  for (GSList *walk = handlers; walk; walk = walk->next) {
    const auto *handler = static_cast<const MXFEssenceElementHandler *>(walk->data);
    // No break on a match: the walk must reach the tail for an older handler to override a newer
    // one.
    if (handler->handles_track(track))
      found = handler;
  }
  return found;
}

void mxf_essence_element_writer_register(const MXFEssenceElementWriter *writer) {
  writers = g_list_prepend(writers, const_cast<MXFEssenceElementWriter *>(writer));
  if (templates == nullptr)
    templates = g_ptr_array_new();
  // A listing may have left a NULL at the end; unless it goes first, the new template would sit
  // behind it, where a reader stopping at NULL misses it.
  if (templates->len > 0 && g_ptr_array_index(templates, templates->len - 1) == nullptr)
    g_ptr_array_remove_index(templates, templates->len - 1);
  g_ptr_array_add(templates, writer->pad_template);
}

const PmfPadTemplate **mxf_essence_element_writer_get_pad_templates(void) {
  if (templates == nullptr || templates->len == 0)
    return nullptr;
  // Terminates only once, so repeated calls don't grow the array: A, B becomes A, B, NULL and
  // stays at length 3 until the next registration.
  if (g_ptr_array_index(templates, templates->len - 1) != nullptr)
    g_ptr_array_add(templates, nullptr);
  return const_cast<const PmfPadTemplate **>(reinterpret_cast<PmfPadTemplate **>(templates->pdata));
}

const MXFEssenceElementWriter *mxf_essence_element_writer_find(const PmfPadTemplate *templ) {
  for (GList *walk = writers; walk; walk = walk->next) {
    const auto *writer = static_cast<const MXFEssenceElementWriter *>(walk->data);
    // Compares addresses, so an equal template built separately finds nothing.
    if (writer->pad_template == templ)
      return writer;
  }
  return nullptr;
}
