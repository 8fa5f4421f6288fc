// PmfAutoDetect: the choice of a sink for the automatic sinks.

#include "plugins-oskel/pmf/autodetect/pmfautodetect.h"

#include "plugins-oskel/pmf/autodetect/autodetect_debug.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#define PMF_CAT_DEFAULT pmf_auto_detect_debug

G_DEFINE_ABSTRACT_TYPE(PmfAutoDetect, pmf_auto_detect, PMF_TYPE_BIN)

namespace {

using pmf::kAdopt;
using pmf::ObjectRef;

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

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

// The best sink of the class's medium that works, else a synchronised fakesink (transfer
// full), or NULL when there is not even that. Application thread (state change).
PmfElement *find_sink(PmfAutoDetect *self) {
  PmfAutoDetectClass *klass = PMF_AUTO_DETECT_GET_CLASS(self);
  GList *factories = pmf_element_factory_list_get_elements(
      PMF_ELEMENT_FACTORY_TYPE_SINK | klass->media, PMF_RANK_MARGINAL);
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
  PMF_DEBUG_OBJECT(self, "no %s sink works, using a fakesink", klass->media_name);
  PmfElement *fake = pmf_element_factory_make("fakesink", nullptr);
  if (fake) {
    g_object_ref_sink(fake);
    g_object_set(fake, "sync", TRUE, nullptr);
  }
  return fake;
}

bool add_kid(PmfAutoDetect *self) {
  ObjectRef<PmfElement> kid(kAdopt, find_sink(self));
  if (!kid) {
    PMF_ELEMENT_ERROR(
        self, LIBRARY, INIT, (nullptr),
        ("Failed to find a usable %s sink", PMF_AUTO_DETECT_GET_CLASS(self)->media_name));
    return false;
  }
  ObjectRef<PmfPad> target(kAdopt, pmf_element_get_static_pad(kid.get(), "sink"));
  if (!target) {
    PMF_ELEMENT_ERROR(
        self, LIBRARY, INIT, (nullptr),
        ("The chosen %s sink has no \"sink\" pad", PMF_AUTO_DETECT_GET_CLASS(self)->media_name));
    pmf_element_set_state(kid.get(), PMF_STATE_NULL);
    return false;
  }
  pmf_bin_add(PMF_BIN(self), kid.get());
  pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->pad), target.get());
  self->kid = kid.get();
  return true;
}

// The bin is a sink whether or not it holds its chosen sink: the bin holding it (a play sink)
// counts its sinks when it takes the automatic sink in, before the choice is made, and waits
// for the end of the stream and asks for position and duration by that count.
void flag_as_sink(PmfAutoDetect *self) {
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
  // Removing its last sink child cleared the flag.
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
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  element_class->change_state = change_state;
}

static void pmf_auto_detect_init(PmfAutoDetect *self) {
  self->pad = pmf_ghost_pad_new_no_target_from_template(
      "sink", pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(self), "sink"));
  pmf_element_add_pad(PMF_ELEMENT(self), self->pad);
  self->kid = nullptr;
  flag_as_sink(self);
}
