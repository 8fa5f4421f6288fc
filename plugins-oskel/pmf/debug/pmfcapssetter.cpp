// "capssetter": sets or merges fields into the caps of the stream.

#include "plugins-oskel/pmf/debug/pmfcapssetter.h"

#include <pmf/cxx/ref.h>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_caps_setter_debug);
#define PMF_CAT_DEFAULT pmf_caps_setter_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// Id 0 is reserved by GObject, so PROP_0 only fills that slot and the real properties start at 1.
enum { PROP_0, PROP_CAPS, PROP_JOIN, PROP_REPLACE };

// The defaults feed both the param specs and the instance init, which keeps the advertised value
// and the actual starting value the same.
constexpr gboolean kDefaultJoin = TRUE;
constexpr gboolean kDefaultReplace = FALSE;

}  // namespace

// Stands outside the anonymous namespaces because the get_type function it defines is declared in
// the header. It also declares the static class and instance init functions, and the parent class
// pointer that finalize chains up through.
G_DEFINE_TYPE(PmfCapsSetter, pmf_caps_setter, PMF_TYPE_ELEMENT)

namespace {

// A snapshot of the three properties. It holds its own reference to the caps, so set_property may
// swap in new caps while a pad function still works with the old ones.
struct Settings {
  pmf::CapsRef caps;
  bool join;
  bool replace;
};

// Any thread, takes the object lock.
Settings settings_of(PmfCapsSetter *setter) {
  PMF_OBJECT_LOCK(setter);
  // The reference has to be taken before unlocking; otherwise set_property could drop the last one
  // between the read and the use.
  Settings settings{pmf::CapsRef(pmf::kNewRef, setter->caps), setter->join != FALSE,
                    setter->replace != FALSE};
  PMF_OBJECT_UNLOCK(setter);
  return settings;
}

// Callback for pmf_structure_foreach, where |data| is the structure being written. Returning TRUE
// keeps the iteration going to the next field.
gboolean set_field(GQuark field, const GValue *value, gpointer data) noexcept {
  pmf_structure_id_set_value(static_cast<PmfStructure *>(data), field, value);
  return TRUE;
}

// Works only once the pad has been added to the element, because the element is found as the pad's
// parent.
PmfCapsSetter *setter_of(PmfPad *pad) {
  return PMF_CAPS_SETTER(PMF_PAD_PARENT(pad));
}

// |caps| (transfer none) with the fields of "caps" set, as "join" and "replace" say (transfer
// full). Any thread, takes the object lock.
PmfCaps *set_fields(PmfCapsSetter *setter, const PmfCaps *caps) {
  // One snapshot serves the whole call, so a property change midway cannot combine old caps with a
  // new "join" or "replace".
  const Settings settings = settings_of(setter);
  PmfCaps *result = pmf_caps_copy(caps);
  // ANY caps have no structures to write to, and empty "caps" have no structure 0 to read. In both
  // cases the plain copy is returned, even with "replace" set.
  if (pmf_caps_is_any(result) || pmf_caps_get_size(settings.caps.get()) == 0)
    return result;
  // Only the first structure of "caps" is used. The pointer leads into the snapshot's caps, which
  // |settings| keeps alive until the return.
  const PmfStructure *wanted = pmf_caps_get_structure(settings.caps.get(), 0);
  const gchar *name = pmf_structure_get_name(wanted);
  for (guint i = 0; i < pmf_caps_get_size(result); i++) {
    PmfStructure *structure = pmf_caps_get_structure(result, i);
    // With "caps" video/x-raw,width=320 and an input offering video/x-raw and audio/x-raw, "join"
    // gives the width to the first structure and leaves the second as it was. Without "join" both
    // get it, and the audio one keeps its name unless "replace" is set.
    if (settings.join && !pmf_structure_has_name(structure, name))
      continue;
    // Must come before the fields are copied, or it would drop those just set. Afterwards the
    // structure equals |wanted|, so several input structures can end up identical.
    if (settings.replace) {
      pmf_structure_remove_all_fields(structure);
      pmf_structure_set_name(structure, name);
    }
    pmf_structure_foreach(wanted, set_field, structure);
  }
  return result;
}

// What downstream may get: upstream's possibilities with the fields set. Any thread.
PmfCaps *src_getcaps(PmfPad *pad) noexcept {
  PmfCapsSetter *setter = setter_of(pad);
  pmf::CapsRef upstream(pmf::kAdopt, pmf_pad_peer_get_caps(setter->sinkpad));
  // Without an answer from upstream there is nothing to rewrite, so no limit is offered downstream
  // and the fields of "caps" are not shown.
  if (!upstream)
    return pmf_caps_new_any();
  return set_fields(setter, upstream.get());
}

// The input caps decide the output caps, set on the source pad. Streaming thread.
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfCapsSetter *setter = setter_of(pad);
  pmf::CapsRef outcaps(pmf::kAdopt, set_fields(setter, caps));
  // Fixed input can still give unfixed output: if "caps" holds a range such as width=[1,100], that
  // range is now in the result and one value has to be chosen.
  if (!pmf_caps_is_fixed(outcaps.get())) {
    // make_writable takes over the reference and may return another object, hence the release and
    // reset around it. The next two calls change the caps in place.
    outcaps.reset(pmf_caps_make_writable(outcaps.release()));
    pmf_caps_truncate(outcaps.get());
    pmf_pad_fixate_caps(setter->srcpad, outcaps.get());
  }
  PMF_DEBUG_OBJECT(setter, "%P becomes %P", caps, outcaps.get());
  // Checked again because fixating may not have led to a single format. The stream then stops here
  // with an element error, and no caps are set on the source pad.
  if (!pmf_caps_is_fixed(outcaps.get())) {
    pmf::GCharPtr text(pmf_caps_to_string(outcaps.get()));
    PMF_ELEMENT_ERROR(setter, CORE, NEGOTIATION, (nullptr),
                      ("the caps %s do not name one output format", text.get()));
    return FALSE;
  }
  // The source pad's answer becomes the answer to upstream. On success sink_chain finds these caps
  // on the pad.
  return pmf_pad_set_caps(setter->srcpad, outcaps.get());
}

// The buffer goes on with the output caps; its data is not touched. Streaming thread.
PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfCapsSetter *setter = setter_of(pad);
  // This is the pad's own lock, not the element's; the reference keeps the caps valid after
  // unlocking.
  PMF_OBJECT_LOCK(setter->srcpad);
  pmf::CapsRef caps(pmf::kNewRef, PMF_PAD_CAPS(setter->srcpad));
  PMF_OBJECT_UNLOCK(setter->srcpad);
  // Compares pointers, not contents: a buffer that already carries this very object skips the
  // metadata step. While the source pad has no caps, the buffer keeps its own.
  if (caps && PMF_BUFFER_CAPS(buffer) != caps.get()) {
    buffer = pmf_buffer_make_metadata_writable(buffer);
    pmf_buffer_set_caps(buffer, caps.get());
  }
  return pmf_pad_push(setter->srcpad, buffer);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfCapsSetter *setter = PMF_CAPS_SETTER(object);
  switch (prop_id) {
    case PROP_CAPS: {
      const auto *caps = static_cast<const PmfCaps *>(g_value_get_boxed(value));
      // The GValue keeps ownership of its caps, so a copy is stored. NULL becomes empty caps,
      // which keeps the field non-NULL for set_fields and finalize.
      PmfCaps *updated = caps != nullptr ? pmf_caps_copy(caps) : pmf_caps_new_empty();
      PMF_OBJECT_LOCK(setter);
      // Only the pointers change places under the lock. |updated| then holds the old caps, which
      // are released after unlocking.
      std::swap(setter->caps, updated);
      PMF_OBJECT_UNLOCK(setter);
      pmf_caps_unref(updated);
      break;
    }
    case PROP_JOIN:
      PMF_OBJECT_LOCK(setter);
      setter->join = g_value_get_boolean(value);
      PMF_OBJECT_UNLOCK(setter);
      break;
    case PROP_REPLACE:
      PMF_OBJECT_LOCK(setter);
      setter->replace = g_value_get_boolean(value);
      PMF_OBJECT_UNLOCK(setter);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfCapsSetter *setter = PMF_CAPS_SETTER(object);
  PMF_OBJECT_LOCK(setter);
  switch (prop_id) {
    case PROP_CAPS:
      // g_value_set_boxed makes the value's own copy through the boxed type, so the result stays
      // valid when the property changes later.
      g_value_set_boxed(value, setter->caps);
      break;
    case PROP_JOIN:
      g_value_set_boolean(value, setter->join);
      break;
    case PROP_REPLACE:
      g_value_set_boolean(value, setter->replace);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(setter);
}

void finalize(GObject *object) noexcept {
  // Our caps go first, since the parent's finalize must run last.
  pmf_caps_unref(PMF_CAPS_SETTER(object)->caps);
  G_OBJECT_CLASS(pmf_caps_setter_parent_class)->finalize(object);
}

}  // namespace

static void pmf_caps_setter_class_init(PmfCapsSetterClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  // The names and texts are literals that outlive the class, so GObject need not copy them.
  constexpr auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_CAPS,
      g_param_spec_boxed("caps", "Merge caps",
                         "Merge these caps (thereby overwriting) in the stream", PMF_TYPE_CAPS,
                         flags));
  g_object_class_install_property(
      object_class, PROP_JOIN,
      g_param_spec_boolean("join", "Join",
                           "Match incoming caps' mime-type to mime-type of provided caps",
                           kDefaultJoin, flags));
  g_object_class_install_property(
      object_class, PROP_REPLACE,
      g_param_spec_boolean("replace", "Replace", "Drop fields of incoming caps", kDefaultReplace,
                           flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "CapsSetter", "Generic",
                                       "Set/merge caps on stream", "Plumora developers");
}

static void pmf_caps_setter_init(PmfCapsSetter *setter) {
  // With empty caps set_fields returns its input as it came, so the element changes nothing until
  // "caps" is set.
  setter->caps = pmf_caps_new_empty();
  setter->join = kDefaultJoin;
  setter->replace = kDefaultReplace;

  setter->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_setcaps_function(setter->sinkpad, sink_setcaps);
  pmf_pad_set_chain_function(setter->sinkpad, sink_chain);
  pmf_element_add_pad(PMF_ELEMENT(setter), setter->sinkpad);

  setter->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getcaps_function(setter->srcpad, src_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(setter), setter->srcpad);
}
