// PmfElementFactory: the factory object, its cache record, registration and making elements.

#include <pmf/pmfelementfactory.h>

#include <pmf/cxx/ref.h>
#include <pmf/pmfelementfactory_private.h>
#include <pmf/pmfpluginfeature_private.h>
#include <pmf/pmfregistry.h>

namespace {

using pmf::detail::RecordReader;
using pmf::detail::RecordWriter;

// Frees a template made by new_static_template, which owns both of its strings. The struct
// declares them const, so the casts are needed to free them. It has the GDestroyNotify signature
// because the finalizer hands it to g_list_free_full.
void free_static_template(gpointer data) noexcept {
  auto *templ = static_cast<PmfStaticPadTemplate *>(data);
  g_free(const_cast<gchar *>(templ->name_template));
  g_free(const_cast<gchar *>(templ->static_caps.string));
  // new_static_template leaves this NULL, so there is a reference to drop only if the caps text
  // was turned into a caps object later on.
  if (templ->static_caps.caps)
    pmf_caps_unref(templ->static_caps.caps);
  g_free(templ);
}

// Takes ownership of name_template and caps, which must both be allocated with GLib because
// free_static_template passes them to g_free. Callers hand over a fresh copy or a released smart
// pointer, never a literal.
PmfStaticPadTemplate *new_static_template(gchar *name_template, PmfPadDirection direction,
                                          PmfPadPresence presence, gchar *caps) {
  auto *templ = g_new0(PmfStaticPadTemplate, 1);
  templ->name_template = name_template;
  templ->direction = direction;
  templ->presence = presence;
  templ->static_caps.string = caps;
  return templ;
}

// Overwrites the fields without freeing them, so details must still be empty. A NULL text stays
// NULL, since g_strdup passes it through.
void set_details(PmfElementDetails &details, const PmfElementDetails &from) {
  details.longname = g_strdup(from.longname);
  details.klass = g_strdup(from.klass);
  details.description = g_strdup(from.description);
  details.author = g_strdup(from.author);
}

// Returns names rather than GType values, because type numbers are given out at run time and would
// mean nothing in a cache record read by another process. The caller owns the list and its
// strings.
GList *interface_names(GType type) {
  guint n = 0;
  GType *interfaces = g_type_interfaces(type, &n);
  GList *names = nullptr;
  // Prepending and reversing once at the end keeps the order of the array without walking the list
  // for each name.
  for (guint i = 0; i < n; ++i)
    names = g_list_prepend(names, g_strdup(g_type_name(interfaces[i])));
  g_free(interfaces);
  return g_list_reverse(names);
}

// Reads the URI type and protocols the class of |type| gives. False, with a warning, when it
// implements the URI handler interface without giving them.
bool read_uri_details(PmfElementFactory *factory, GType type, gpointer klass) {
  if (!g_type_is_a(type, PMF_TYPE_URI_HANDLER))
    return true;
  // The interface table is peeked from the class, so no instance has to be made to learn the URI
  // type. In both lookups below, the variant that takes the type wins over the one without
  // arguments.
  auto *iface =
      static_cast<PmfURIHandlerInterface *>(g_type_interface_peek(klass, PMF_TYPE_URI_HANDLER));
  PmfURIType uri_type = iface->get_type_full ? iface->get_type_full(type)
                        : iface->get_type    ? iface->get_type()
                                             : PMF_URI_UNKNOWN;
  gchar **protocols = iface->get_protocols_full ? iface->get_protocols_full(type)
                      : iface->get_protocols    ? iface->get_protocols()
                                                : nullptr;
  // An empty protocol list counts as missing, just like NULL. Nothing has been stored in the
  // factory at this point, so a refusal leaves its URI fields untouched.
  if (!PMF_URI_TYPE_IS_VALID(uri_type) || !protocols || !*protocols) {
    g_warning(
        "Element %s implements the URI handler interface without giving its URI type "
        "and protocols",
        g_type_name(type));
    return false;
  }
  factory->uri_type = uri_type;
  factory->uri_protocols = g_strdupv(protocols);
  return true;
}

// Fills a new factory from the element class of |type|.
bool fill_from_class(PmfElementFactory *factory, GType type, PmfElementClass *klass) {
  // Details, templates and interfaces are filled in before the URI check can fail. On a false
  // return the factory keeps them, and its finalizer frees them.
  set_details(factory->details, klass->details);
  for (GList *item = pmf_element_class_get_pad_template_list(klass); item; item = item->next) {
    auto *templ = PMF_PAD_TEMPLATE(item->data);
    // The caps are stored as text, so the factory can be saved and described without the class or
    // its template objects.
    factory->staticpadtemplates =
        g_list_append(factory->staticpadtemplates,
                      new_static_template(g_strdup(templ->name_template), templ->direction,
                                          templ->presence, pmf_caps_to_string(templ->caps)));
    // Must move in step with the list: save_factory writes this number as the count, and the
    // loader reads exactly that many templates.
    ++factory->numpadtemplates;
  }
  factory->interfaces = interface_names(type);
  return read_uri_details(factory, type, klass);
}

// --- the cache record ---------------------------------------------------------------------------

void save_factory(PmfPluginFeature *feature, RecordWriter &out) {
  auto *factory = PMF_ELEMENT_FACTORY_CAST(feature);
  const PmfElementDetails &details = factory->details;
  for (const gchar *text : {details.longname, details.klass, details.description, details.author})
    out.put_string(text);
  out.put_u32(factory->numpadtemplates);
  for (GList *item = factory->staticpadtemplates; item; item = item->next) {
    auto *templ = static_cast<PmfStaticPadTemplate *>(item->data);
    out.put_string(templ->name_template);
    out.put_u32(templ->direction);
    out.put_u32(templ->presence);
    out.put_string(templ->static_caps.string);
  }
  out.put_u32(factory->uri_type);
  out.put_strv(factory->uri_protocols);
  out.put_u32(g_list_length(factory->interfaces));
  for (GList *item = factory->interfaces; item; item = item->next)
    out.put_string(static_cast<const gchar *>(item->data));
}

// Parses the text only to see whether it is well formed and drops the result. The factory keeps
// the string itself.
bool is_valid_caps_string(const gchar *string) {
  PmfCaps *caps = pmf_caps_from_string(string);
  if (!caps)
    return false;
  pmf_caps_unref(caps);
  return true;
}

bool load_templates(PmfElementFactory *factory, RecordReader &in) {
  guint32 count = in.get_u32();
  // A template takes at least 16 bytes in the record, so a larger count cannot be true and is
  // refused before the loop. With 160 bytes left, for example, at most 10 templates are accepted.
  if (count > in.remaining() / 16)
    return false;
  for (guint32 i = 0; i < count; ++i) {
    pmf::GCharPtr name = in.get_string();
    guint32 direction = in.get_u32();
    guint32 presence = in.get_u32();
    pmf::GCharPtr caps = in.get_string();
    // ok() comes first, so the name is dereferenced only after the reads succeeded. Both numbers
    // are checked before they are cast to their enums; presence is unsigned, so an upper bound is
    // enough. On a refusal the smart pointers free the two strings, while templates appended
    // earlier stay with the factory for its finalizer.
    if (!in.ok() || !*name || (direction != PMF_PAD_SRC && direction != PMF_PAD_SINK) ||
        presence > PMF_PAD_REQUEST || !is_valid_caps_string(caps.get()))
      return false;
    factory->staticpadtemplates =
        g_list_append(factory->staticpadtemplates,
                      new_static_template(name.release(), static_cast<PmfPadDirection>(direction),
                                          static_cast<PmfPadPresence>(presence), caps.release()));
    ++factory->numpadtemplates;
  }
  return true;
}

// Reads what save_factory wrote, in the same order. The record holds no GType, so factory->type
// stays unset until pmf_element_register fills it in. On failure the factory is left partly
// filled.
bool load_factory(PmfPluginFeature *feature, RecordReader &in) {
  auto *factory = PMF_ELEMENT_FACTORY_CAST(feature);
  PmfElementDetails &details = factory->details;
  // The details may be NULL, hence the nullable read. Each string belongs to the factory at once,
  // and a failed read is noticed by the ok() checks further down.
  for (gchar **text : {&details.longname, &details.klass, &details.description, &details.author})
    *text = in.get_nullable_string().release();
  if (!load_templates(factory, in))
    return false;
  guint32 uri_type = in.get_u32();
  pmf::StrvPtr protocols = in.get_strv();
  if (!in.ok())
    return false;
  // The protocols were read above even for an element without a URI type, because they are in the
  // record either way and the interface count follows them. In that case they are simply freed and
  // uri_protocols stays NULL.
  if (uri_type != PMF_URI_UNKNOWN) {
    if (!PMF_URI_TYPE_IS_VALID(uri_type) || !protocols.get()[0])
      return false;
    for (gchar **protocol = protocols.get(); *protocol; ++protocol) {
      if (!pmf_uri_protocol_is_valid(*protocol))
        return false;
    }
    factory->uri_type = uri_type;
    factory->uri_protocols = protocols.release();
  }
  guint32 n_interfaces = in.get_u32();
  // The same kind of bound as for the templates, with at least 4 bytes a name: 40 bytes left allow
  // no more than 10 names.
  if (n_interfaces > in.remaining() / 4)
    return false;
  for (guint32 i = 0; i < n_interfaces && in.ok(); ++i) {
    pmf::GCharPtr name = in.get_string();
    if (name)
      factory->interfaces = g_list_append(factory->interfaces, name.release());
  }
  return in.ok();
}

// Ties the factory type to its pair of record functions. It is registered by address, so it needs
// static storage.
const pmf::detail::FeatureKind kElementFactoryKind = {pmf_element_factory_get_type, save_factory,
                                                      load_factory};

}  // namespace

G_DEFINE_TYPE(PmfElementFactory, pmf_element_factory, PMF_TYPE_PLUGIN_FEATURE)

static void pmf_element_factory_finalize(GObject *object) {
  auto *factory = PMF_ELEMENT_FACTORY_CAST(object);
  PmfElementDetails &details = factory->details;
  // Any of these may be NULL, as in a factory whose loading stopped early; g_free, g_strfreev and
  // g_list_free_full all accept that.
  for (gchar *text : {details.longname, details.klass, details.description, details.author})
    g_free(text);
  g_list_free_full(factory->staticpadtemplates, free_static_template);
  g_strfreev(factory->uri_protocols);
  g_list_free_full(factory->interfaces, g_free);
  // Chaining up comes last, because the base finalizers end the life of the instance whose fields
  // are freed above.
  G_OBJECT_CLASS(pmf_element_factory_parent_class)->finalize(object);
}

static void pmf_element_factory_class_init(PmfElementFactoryClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = pmf_element_factory_finalize;
}

// Nothing to set: GObject clears instance memory, so the lists start NULL, the template count at 0
// and the type at 0.
static void pmf_element_factory_init(PmfElementFactory *) {}

// Returns a reference that the caller must drop, as pmf_element_factory_make does by adopting it.
// NULL means that no element factory has this name.
PmfElementFactory *pmf_element_factory_find(const gchar *name) {
  g_return_val_if_fail(name != nullptr, nullptr);
  PmfPluginFeature *feature =
      pmf_registry_find_feature(pmf_registry_get_default(), name, PMF_TYPE_ELEMENT_FACTORY);
  return feature ? PMF_ELEMENT_FACTORY_CAST(feature) : nullptr;
}

// Answers G_TYPE_INVALID while the feature is not loaded, as a factory restored from a cache
// record has no type yet. It does not trigger the load itself.
GType pmf_element_factory_get_element_type(PmfElementFactory *factory) {
  g_return_val_if_fail(PMF_IS_ELEMENT_FACTORY(factory), G_TYPE_INVALID);
  return pmf::detail::plugin_feature_is_loaded(PMF_PLUGIN_FEATURE_CAST(factory)) ? factory->type
                                                                                 : G_TYPE_INVALID;
}

// The returned text belongs to the factory and lives as long as it does. It may be NULL.
#define PMF_FACTORY_DETAIL_GETTER(function, field)                              \
  const gchar *pmf_element_factory_get_##function(PmfElementFactory *factory) { \
    g_return_val_if_fail(PMF_IS_ELEMENT_FACTORY(factory), nullptr);             \
    return factory->details.field;                                              \
  }
PMF_FACTORY_DETAIL_GETTER(longname, longname)
PMF_FACTORY_DETAIL_GETTER(klass, klass)
PMF_FACTORY_DETAIL_GETTER(description, description)
PMF_FACTORY_DETAIL_GETTER(author, author)
#undef PMF_FACTORY_DETAIL_GETTER

guint pmf_element_factory_get_num_pad_templates(PmfElementFactory *factory) {
  g_return_val_if_fail(PMF_IS_ELEMENT_FACTORY(factory), 0);
  return factory->numpadtemplates;
}

const GList *pmf_element_factory_get_static_pad_templates(PmfElementFactory *factory) {
  g_return_val_if_fail(PMF_IS_ELEMENT_FACTORY(factory), nullptr);
  return factory->staticpadtemplates;
}

gint pmf_element_factory_get_uri_type(PmfElementFactory *factory) {
  g_return_val_if_fail(PMF_IS_ELEMENT_FACTORY(factory), PMF_URI_UNKNOWN);
  return static_cast<gint>(factory->uri_type);
}

gchar **pmf_element_factory_get_uri_protocols(PmfElementFactory *factory) {
  g_return_val_if_fail(PMF_IS_ELEMENT_FACTORY(factory), nullptr);
  return factory->uri_protocols;
}

// Compares names exactly, against the list collected at registration or read from the cache, so
// the answer does not require the element's plugin to be loaded.
gboolean pmf_element_factory_has_interface(PmfElementFactory *factory, const gchar *interfacename) {
  g_return_val_if_fail(PMF_IS_ELEMENT_FACTORY(factory), FALSE);
  g_return_val_if_fail(interfacename != nullptr, FALSE);
  for (GList *item = factory->interfaces; item; item = item->next) {
    if (g_strcmp0(static_cast<const gchar *>(item->data), interfacename) == 0)
      return TRUE;
  }
  return FALSE;
}

PmfElement *pmf_element_factory_create(PmfElementFactory *factory, const gchar *name) {
  g_return_val_if_fail(PMF_IS_ELEMENT_FACTORY(factory), nullptr);
  // Loading may yield another feature object than the one passed in, so the type is taken from the
  // result and not from factory. The adopted reference is dropped on return, after the element has
  // been made.
  pmf::ObjectRef<PmfPluginFeature> loaded(
      pmf::kAdopt, pmf_plugin_feature_load(PMF_PLUGIN_FEATURE_CAST(factory)));
  if (!loaded)
    return nullptr;
  GType type = PMF_ELEMENT_FACTORY_CAST(loaded.get())->type;
  if (!type)
    return nullptr;
  return PMF_ELEMENT(g_object_new(type, "name", name, nullptr));
}

PmfElement *pmf_element_factory_make(const gchar *factoryname, const gchar *name) {
  g_return_val_if_fail(factoryname != nullptr, nullptr);
  pmf::ObjectRef<PmfElementFactory> factory(pmf::kAdopt, pmf_element_factory_find(factoryname));
  if (!factory)
    return nullptr;
  return pmf_element_factory_create(factory.get(), name);
}

// Registers type under name, or refreshes a factory that exists already. Registering the same pair
// twice succeeds and only updates the rank; the same name with another type is refused with a
// warning.
gboolean pmf_element_register(PmfPlugin *plugin, const gchar *name, guint rank, GType type) {
  g_return_val_if_fail(plugin == nullptr || PMF_IS_PLUGIN(plugin), FALSE);
  g_return_val_if_fail(name != nullptr, FALSE);
  g_return_val_if_fail(g_type_is_a(type, PMF_TYPE_ELEMENT), FALSE);

  auto claim = pmf::detail::claim_feature(plugin, name, PMF_TYPE_ELEMENT_FACTORY);
  if (!claim)
    return FALSE;
  auto *factory = PMF_ELEMENT_FACTORY_CAST(claim->feature.get());
  using State = pmf::detail::FeatureClaim::State;
  if (claim->state == State::kRegistered) {
    if (factory->type != type) {
      g_warning("Cannot register the element factory \"%s\" for %s: it makes %s already", name,
                g_type_name(type), g_type_name(factory->type));
      return FALSE;
    }
    pmf_plugin_feature_set_rank(PMF_PLUGIN_FEATURE_CAST(factory), rank);
    return TRUE;
  }

  // The class stays for the life of the process, and keeps its factory.
  auto *klass = static_cast<PmfElementClass *>(g_type_class_ref(type));
  // Only a new factory is filled from the class. Any other one keeps the data it has: filling it
  // again would leak its detail strings and append its templates a second time, turning 2 into 4.
  if (claim->state == State::kNew && !fill_from_class(factory, type, klass))
    return FALSE;
  // The first factory stays when one type is registered under several names. The class holds its
  // own reference to it.
  if (!klass->elementfactory)
    klass->elementfactory = PMF_ELEMENT_FACTORY_CAST(pmf_object_ref(factory));
  // Set before the registration is completed, so that a factory whose registration is complete can
  // make elements.
  factory->type = type;
  return pmf::detail::complete_feature_registration(*claim, rank);
}

namespace pmf::detail {

// The class reference is never released, which keeps the factory class alive for the whole
// process. Registering the kind makes the save and load functions above available for cache
// records.
void init_element_factory() {
  g_type_class_ref(PMF_TYPE_ELEMENT_FACTORY);
  register_feature_kind(&kElementFactoryKind);
}

}  // namespace pmf::detail
