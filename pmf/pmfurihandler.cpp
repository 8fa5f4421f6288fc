// PmfURIHandler: the interface, and making elements from URIs through the registry.

#include <pmf/pmfurihandler.h>

#include <pmf/cxx/ref.h>
#include <pmf/pmfelementfactory.h>
#include <pmf/pmfregistry.h>

namespace {

// Forwards calls on a URI handler to its interface slots and makes elements for URIs through the
// registry. To make an element, the URI's protocol and direction select factories by what these
// state about themselves; the matches are sorted by rank and tried in turn until an element
// accepts the URI. The same filter tells whether a protocol is supported, without creating an
// element.
enum { SIGNAL_NEW_URI, LAST_SIGNAL };
guint signals[LAST_SIGNAL];

PmfURIType uri_type_of(PmfURIHandler *handler) {
  PmfURIHandlerInterface *iface = PMF_URI_HANDLER_GET_INTERFACE(handler);
  // The full variant wins when both are set; it is given the instance's GType, so one function can
  // answer for several classes.
  if (iface->get_type_full)
    return iface->get_type_full(G_OBJECT_TYPE(handler));
  return iface->get_type ? iface->get_type() : PMF_URI_UNKNOWN;
}

// Lives on the stack of factories_for and borrows the protocol string, so it is good only during
// the filter call.
struct UriSearch {
  PmfURIType type;
  const gchar *protocol;
};

// Whether |feature| is an element factory handling the search's protocol in its direction.
gboolean handles_protocol(PmfPluginFeature *feature, gpointer data) noexcept {
  if (!PMF_IS_ELEMENT_FACTORY(feature))
    return FALSE;
  auto *factory = PMF_ELEMENT_FACTORY_CAST(feature);
  auto *search = static_cast<const UriSearch *>(data);
  // Reads the factory's own fields, so no element has to be created to find out. A factory without
  // a protocol list never matches.
  if (factory->uri_type != static_cast<guint>(search->type) || !factory->uri_protocols)
    return FALSE;
  for (gchar **protocol = factory->uri_protocols; *protocol; ++protocol) {
    if (g_ascii_strcasecmp(*protocol, search->protocol) == 0)
      return TRUE;
  }
  return FALSE;
}

GList *factories_for(PmfURIType type, const gchar *protocol, gboolean first) {
  UriSearch search{type, protocol};
  return pmf_registry_feature_filter(pmf_registry_get_default(), handles_protocol, first, &search);
}

}  // namespace

G_DEFINE_INTERFACE(PmfURIHandler, pmf_uri_handler, G_TYPE_OBJECT)

static void pmf_uri_handler_default_init(PmfURIHandlerInterface *iface) {
  // The interface's new_uri slot is the default handler; with RUN_LAST it runs after handlers
  // connected the ordinary way.
  signals[SIGNAL_NEW_URI] = g_signal_new("new-uri", G_TYPE_FROM_INTERFACE(iface), G_SIGNAL_RUN_LAST,
                                         G_STRUCT_OFFSET(PmfURIHandlerInterface, new_uri), nullptr,
                                         nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_STRING);
}

guint pmf_uri_handler_get_uri_type(PmfURIHandler *handler) {
  g_return_val_if_fail(PMF_IS_URI_HANDLER(handler), PMF_URI_UNKNOWN);
  return uri_type_of(handler);
}

gchar **pmf_uri_handler_get_protocols(PmfURIHandler *handler) {
  g_return_val_if_fail(PMF_IS_URI_HANDLER(handler), nullptr);
  PmfURIHandlerInterface *iface = PMF_URI_HANDLER_GET_INTERFACE(handler);
  if (iface->get_protocols_full)
    return iface->get_protocols_full(G_OBJECT_TYPE(handler));
  return iface->get_protocols ? iface->get_protocols() : nullptr;
}

const gchar *pmf_uri_handler_get_uri(PmfURIHandler *handler) {
  g_return_val_if_fail(PMF_IS_URI_HANDLER(handler), nullptr);
  PmfURIHandlerInterface *iface = PMF_URI_HANDLER_GET_INTERFACE(handler);
  return iface->get_uri ? iface->get_uri(handler) : nullptr;
}

gboolean pmf_uri_handler_set_uri(PmfURIHandler *handler, const gchar *uri) {
  g_return_val_if_fail(PMF_IS_URI_HANDLER(handler), FALSE);
  g_return_val_if_fail(uri != nullptr, FALSE);
  PmfURIHandlerInterface *iface = PMF_URI_HANDLER_GET_INTERFACE(handler);
  if (!iface->set_uri)
    return FALSE;
  // A URI without a valid protocol is refused here, before the handler's set_uri sees it.
  pmf::GCharPtr protocol(pmf_uri_get_protocol(uri));
  if (!protocol)
    return FALSE;
  bool supported = false;
  // The protocol must also be in the handler's own list, whatever its case; a NULL or empty list
  // refuses every URI.
  for (gchar **p = pmf_uri_handler_get_protocols(handler); p && *p && !supported; ++p)
    supported = g_ascii_strcasecmp(*p, protocol.get()) == 0;
  return supported && iface->set_uri(handler, uri);
}

void pmf_uri_handler_new_uri(PmfURIHandler *handler, const gchar *uri) {
  g_return_if_fail(PMF_IS_URI_HANDLER(handler));
  g_signal_emit(handler, signals[SIGNAL_NEW_URI], 0, uri);
}

gboolean pmf_uri_protocol_is_supported(PmfURIType type, const gchar *protocol) {
  g_return_val_if_fail(protocol != nullptr, FALSE);
  // One match is enough for the answer, hence TRUE for |first|; pmf_element_make_from_uri passes
  // FALSE to have further candidates to fall back on.
  GList *found = factories_for(type, protocol, TRUE);
  pmf_plugin_feature_list_free(found);
  return found != nullptr;
}

PmfElement *pmf_element_make_from_uri(PmfURIType type, const gchar *uri, const gchar *elementname) {
  g_return_val_if_fail(PMF_URI_TYPE_IS_VALID(type), nullptr);
  g_return_val_if_fail(uri != nullptr, nullptr);
  pmf::GCharPtr protocol(pmf_uri_get_protocol(uri));
  if (!protocol)
    return nullptr;
  // Sorting may change the head of the list, so the sorted result is the one kept and freed.
  GList *factories =
      g_list_sort(factories_for(type, protocol.get(), FALSE), pmf_plugin_feature_rank_compare_func);
  PmfElement *element = nullptr;
  // Stops at the first element that takes the URI. If the first factory creates nothing and the
  // second one's element refuses, the third is tried; when the list runs out the result is NULL.
  for (GList *item = factories; item && !element; item = item->next) {
    element = pmf_element_factory_create(PMF_ELEMENT_FACTORY_CAST(item->data), elementname);
    if (!element)
      continue;
    // The element keeps its floating reference unless it refuses the URI.
    if (!PMF_IS_URI_HANDLER(element) || !pmf_uri_handler_set_uri(PMF_URI_HANDLER(element), uri)) {
      // The new element's reference is still floating; sinking it first makes it an ordinary
      // reference that the unref can drop.
      pmf_object_unref(pmf_object_ref_sink(element));
      // Keeps the loop going, and keeps the dropped element from being returned when this was the
      // last factory.
      element = nullptr;
    }
  }
  // Freed only after the loop, which borrows the factories from the list.
  pmf_plugin_feature_list_free(factories);
  return element;
}
