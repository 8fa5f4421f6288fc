// PmfAutoDetect: the choice of a sink for the automatic sinks.

#include "plugins-oskel/pmf/autodetect/pmfautodetect.h"

#include "plugins-oskel/pmf/autodetect/autodetect_debug.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#define PMF_CAT_DEFAULT pmf_auto_detect_debug

G_DEFINE_ABSTRACT_TYPE(PmfAutoDetect, pmf_auto_detect, PMF_TYPE_BIN)

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

using pmf::kAdopt;
using pmf::ObjectRef;

bool is_automatic(PmfElementFactory *factory) {
  return g_type_is_a(pmf_element_factory_get_element_type(factory), PMF_TYPE_AUTO_DETECT);
}

// A sink made from |factory| that reached READY (transfer full), or NULL.
PmfElement *try_factory(PmfAutoDetect *self, PmfElementFactory *factory) {
  PmfElement *element = pmf_element_factory_create(factory, nullptr);
  if (!element)
    return nullptr;
  g_object_ref_sink(element);
  if (pmf_element_set_state(element, PMF_STATE_READY) == PMF_STATE_CHANGE_FAILURE) {
    PMF_DEBUG_OBJECT(self, "%s does not reach READY",
                     pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(factory)));
    pmf_element_set_state(element, PMF_STATE_NULL);
    g_object_unref(element);
    return nullptr;
  }
  return element;
}

const gchar *pad_name(PmfAutoDetectClass *klass) {
  return klass->is_source ? "src" : "sink";
}

const gchar *kind_name(PmfAutoDetectClass *klass) {
  return klass->is_source ? "source" : "sink";
}

// The sinks' stand-in: a synchronised fakesink (transfer full), or NULL.
PmfElement *make_fake_sink(PmfAutoDetect *) noexcept {
  PmfElement *fake = pmf_element_factory_make("fakesink", nullptr);
  if (fake) {
    g_object_ref_sink(fake);
    g_object_set(fake, "sync", TRUE, nullptr);
  }
  return fake;
}

// The best element of the class's kind and medium that works, else the class's stand-in
// (transfer full), or NULL when there is not even that. Application thread (state change).
PmfElement *find_element(PmfAutoDetect *self) {
  PmfAutoDetectClass *klass = PMF_AUTO_DETECT_GET_CLASS(self);
  GList *factories = pmf_element_factory_list_get_elements(
      (klass->is_source ? PMF_ELEMENT_FACTORY_TYPE_SRC : PMF_ELEMENT_FACTORY_TYPE_SINK) |
          klass->media,
      PMF_RANK_MARGINAL);
  factories = g_list_sort(factories, pmf_plugin_feature_rank_compare_func);
  PmfElement *chosen = nullptr;
  for (GList *l = factories; l && !chosen; l = l->next) {
    auto *factory = PMF_ELEMENT_FACTORY(l->data);
    if (!is_automatic(factory))
      chosen = try_factory(self, factory);
  }
  pmf_plugin_feature_list_free(factories);
  if (chosen)
    return chosen;
  PMF_DEBUG_OBJECT(self, "no %s %s works, using the stand-in", klass->media_name, kind_name(klass));
  return klass->make_fallback ? klass->make_fallback(self) : nullptr;
}

bool add_kid(PmfAutoDetect *self) {
  PmfAutoDetectClass *klass = PMF_AUTO_DETECT_GET_CLASS(self);
  ObjectRef<PmfElement> kid(kAdopt, find_element(self));
  if (!kid) {
    PMF_ELEMENT_ERROR(self, LIBRARY, INIT, (nullptr),
                      ("Failed to find a usable %s %s", klass->media_name, kind_name(klass)));
    return false;
  }
  ObjectRef<PmfPad> target(kAdopt, pmf_element_get_static_pad(kid.get(), pad_name(klass)));
  if (!target) {
    PMF_ELEMENT_ERROR(self, LIBRARY, INIT, (nullptr),
                      ("The chosen %s %s has no \"%s\" pad", klass->media_name, kind_name(klass),
                       pad_name(klass)));
    pmf_element_set_state(kid.get(), PMF_STATE_NULL);
    return false;
  }
  pmf_bin_add(PMF_BIN(self), kid.get());
  pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->pad), target.get());
  self->kid = kid.get();
  return true;
}

// An automatic sink is a sink whether or not it holds its chosen sink: the bin holding it (a
// play sink) counts its sinks when it takes the automatic sink in, before the choice is made,
// and waits for the end of the stream and asks for position and duration by that count.
void flag_as_sink(PmfAutoDetect *self) PMF_EXCLUDES(pmf::object_lock(self)) {
  if (PMF_AUTO_DETECT_GET_CLASS(self)->is_source)
    return;
  pmf::MutexGuard guard(pmf::object_lock(self));
  PMF_OBJECT_FLAG_SET(self, PMF_ELEMENT_IS_SINK);
}

void remove_kid(PmfAutoDetect *self) {
  if (!self->kid)
    return;
  pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->pad), nullptr);
  pmf_element_set_state(self->kid, PMF_STATE_NULL);
  pmf_bin_remove(PMF_BIN(self), self->kid);
  self->kid = nullptr;
  // Removing its last sink child cleared a sink's flag.
  flag_as_sink(self);
}

// The ghost pad, made once the subclass is known (its class decides the pad's direction).
void constructed(GObject *object) noexcept {
  G_OBJECT_CLASS(pmf_auto_detect_parent_class)->constructed(object);
  PmfAutoDetect *self = PMF_AUTO_DETECT(object);
  const gchar *name = pad_name(PMF_AUTO_DETECT_GET_CLASS(self));
  self->pad = pmf_ghost_pad_new_no_target_from_template(
      name, pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(self), name));
  pmf_element_add_pad(PMF_ELEMENT(self), self->pad);
  flag_as_sink(self);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfAutoDetect *self = PMF_AUTO_DETECT(element);
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && !self->kid && !add_kid(self))
    return PMF_STATE_CHANGE_FAILURE;
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_auto_detect_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_READY_TO_NULL)
    remove_kid(self);
  return ret;
}

}  // namespace

static void pmf_auto_detect_class_init(PmfAutoDetectClass *klass) {
  G_OBJECT_CLASS(klass)->constructed = constructed;
  PMF_ELEMENT_CLASS(klass)->change_state = change_state;
  klass->make_fallback = make_fake_sink;
}

static void pmf_auto_detect_init(PmfAutoDetect *self) {
  self->pad = nullptr;
  self->kid = nullptr;
}

void pmf_auto_detect_class_set_kind(PmfAutoDetectClass *klass, gboolean is_source) {
  klass->is_source = is_source;
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass),
                                            is_source ? &src_template : &sink_template);
}
