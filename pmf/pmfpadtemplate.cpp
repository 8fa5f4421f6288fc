// Pad templates: checking name templates, making templates from constant data, and the
// "pad-created" signal.

#include <pmf/pmfpadtemplate.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/pmfpad.h>

#include <array>
#include <cstring>

namespace {

// Validates and builds pad templates, registers the GLib types that describe them, and emits the
// signal for pads made from them. Constant descriptions take the same path as direct calls: their
// caps are fetched and handed to pmf_pad_template_new, which does the checking and fills in the
// object. The signal id is stored during class set-up, which GObject runs before the first
// instance exists, so an emission on a template finds it set.
constexpr std::array<GEnumValue, 4> kDirectionValues{{
    {PMF_PAD_UNKNOWN, "PMF_PAD_UNKNOWN", "unknown"},
    {PMF_PAD_SRC, "PMF_PAD_SRC", "src"},
    {PMF_PAD_SINK, "PMF_PAD_SINK", "sink"},
    {0, nullptr, nullptr},
}};

// The null entry ends the table, as GLib expects of enum values, and counts towards the array's
// size: three values and the end make four.
constexpr std::array<GEnumValue, 4> kPresenceValues{{
    {PMF_PAD_ALWAYS, "PMF_PAD_ALWAYS", "always"},
    {PMF_PAD_SOMETIMES, "PMF_PAD_SOMETIMES", "sometimes"},
    {PMF_PAD_REQUEST, "PMF_PAD_REQUEST", "request"},
    {0, nullptr, nullptr},
}};

enum { SIGNAL_PAD_CREATED, N_SIGNALS };
guint signals[N_SIGNALS];

// A name template is a plain name, or for sometimes and request pads a name with one
// conversion at its end: "%d" or "%s" for request pads, and for sometimes pads, which the
// element names itself, also a zero-padded width or hexadecimal ("video_%02d", "audio_%04x").
bool name_template_is_valid(const gchar *name, PmfPadPresence presence) {
  // Finds the first "%"; the conversion after it must reach the end of the string. With
  // "src_%d_%d" the rest is "d_%d", whose second character is "_", so the name is refused.
  const gchar *conversion = std::strchr(name, '%');
  if (!conversion)
    return true;
  if (presence == PMF_PAD_ALWAYS) {
    g_critical(
        "invalid name template %s: conversion specifications are not allowed for "
        "always-present pads",
        name);
    return false;
  }
  const gchar *spec = conversion + 1;
  // Only sometimes pads may have a width. For "video_%02d" the loop skips "02" and leaves "d" for
  // the common check below; a request template with the same name stops at "0" and is refused.
  if (presence == PMF_PAD_SOMETIMES) {
    while (g_ascii_isdigit(*spec))
      spec++;
    if ((spec[0] == 'x' || spec[0] == 'X' || spec[0] == 'u') && spec[1] == '\0')
      return true;
  }
  // A lone "%" at the end of the name fails on the first half of this test, so the character after
  // the terminator is not read.
  if ((spec[0] != 'd' && spec[0] != 's') || spec[1] != '\0') {
    g_critical(
        "invalid name template %s: only one conversion, %%d or %%s, at the end of "
        "the name is allowed",
        name);
    return false;
  }
  return true;
}

// The checks of pmf_pad_template_new, each failing with a critical.
bool arguments_are_valid(const gchar *name_template, PmfPadDirection direction,
                         PmfPadPresence presence) {
  // Must come before the name check, which searches the string.
  g_return_val_if_fail(name_template != nullptr, false);
  g_return_val_if_fail(direction == PMF_PAD_SRC || direction == PMF_PAD_SINK, false);
  g_return_val_if_fail(
      presence == PMF_PAD_ALWAYS || presence == PMF_PAD_SOMETIMES || presence == PMF_PAD_REQUEST,
      false);
  return name_template_is_valid(name_template, presence);
}

}  // namespace

G_DEFINE_TYPE(PmfPadTemplate, pmf_pad_template, PMF_TYPE_OBJECT)

GType pmf_pad_direction_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfPadDirection", kDirectionValues);
}

GType pmf_pad_presence_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfPadPresence", kPresenceValues);
}

GType pmf_static_pad_template_get_type(void) {
  static gsize type = 0;
  // One thread gets in and registers the type; others arriving meanwhile wait until the id is
  // published. Zero means not registered yet, so the variable has to start at zero.
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, g_pointer_type_register_static("PmfStaticPadTemplate"));
  return type;
}

namespace {

// The caps may still be null if the object was made without pmf_pad_template_new, since GObject
// zero-fills new instances.
void finalize(GObject *object) noexcept {
  PmfPadTemplate *templ = PMF_PAD_TEMPLATE(object);
  g_free(templ->name_template);
  if (templ->caps)
    pmf_caps_unref(templ->caps);
  // Chained up last, because the parent's finalizers end the object and its fields must be
  // released before that.
  G_OBJECT_CLASS(pmf_pad_template_parent_class)->finalize(object);
}

}  // namespace

static void pmf_pad_template_class_init(PmfPadTemplateClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;

  // With G_SIGNAL_RUN_LAST the class's pad_created slot runs after the handlers connected
  // normally.
  signals[SIGNAL_PAD_CREATED] =
      g_signal_new("pad-created", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                   G_STRUCT_OFFSET(PmfPadTemplateClass, pad_created), nullptr, nullptr, nullptr,
                   G_TYPE_NONE, 1, PMF_TYPE_PAD);
}

static void pmf_pad_template_init(PmfPadTemplate *) {}

PmfPadTemplate *pmf_pad_template_new(const gchar *name_template, PmfPadDirection direction,
                                     PmfPadPresence presence, PmfCaps *caps) {
  g_return_val_if_fail(caps != nullptr, nullptr);
  if (!arguments_are_valid(name_template, direction, presence)) {
    // The caps belong to this function from the call on, so a refused template has to drop them as
    // well.
    pmf_caps_unref(caps);
    return nullptr;
  }

  auto *templ =
      PMF_PAD_TEMPLATE(g_object_new(PMF_TYPE_PAD_TEMPLATE, "name", name_template, nullptr));
  // The template's own copy, freed in finalize; the same string also becomes the object's name,
  // conversion included.
  templ->name_template = g_strdup(name_template);
  templ->direction = direction;
  templ->presence = presence;
  templ->caps = caps;
  // Worked out once here, so the flag is right only as long as the caps stay as they were at
  // creation.
  if (pmf_caps_is_fixed(caps))
    PMF_OBJECT_FLAG_SET(templ, PMF_PAD_TEMPLATE_FIXED);
  return templ;
}

PmfPadTemplate *pmf_static_pad_template_get(PmfStaticPadTemplate *pad_template) {
  g_return_val_if_fail(pad_template != nullptr, nullptr);
  // The caps reference goes straight to pmf_pad_template_new, which takes it over on success and
  // on refusal, so nothing is left to release here.
  return pmf_pad_template_new(pad_template->name_template, pad_template->direction,
                              pad_template->presence,
                              pmf_static_caps_get(&pad_template->static_caps));
}

PmfCaps *pmf_static_pad_template_get_caps(PmfStaticPadTemplate *templ) {
  g_return_val_if_fail(templ != nullptr, nullptr);
  return pmf_static_caps_get(&templ->static_caps);
}

PmfCaps *pmf_pad_template_get_caps(PmfPadTemplate *templ) {
  g_return_val_if_fail(PMF_IS_PAD_TEMPLATE(templ), nullptr);
  return templ->caps;
}

void pmf_pad_template_pad_created(PmfPadTemplate *templ, PmfPad *pad) {
  g_return_if_fail(PMF_IS_PAD_TEMPLATE(templ));
  g_return_if_fail(PMF_IS_PAD(pad));
  // Emission is synchronous: the connected handlers have run by the time this returns.
  g_signal_emit(templ, signals[SIGNAL_PAD_CREATED], 0, pad);
}
