// The messages that report missing plug-ins.

#include <pmf/pbutils/missing-plugins.h>

#include <pmf/pbutils/pbutils_private.h>

#include <pmf/cxx/ref.h>
#include <pmf/pbutils/descriptions.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Shared by new_message, which writes it, and missing_plugin_structure, which recognises messages
// by it; both must keep using the same name.
constexpr const gchar *kStructureName = "missing-plugin";

// A new message from |element| saying that the piece |type| for |detail| (transfer full: the
// value is taken over) is missing, described by |description|.
PmfMessage *new_message(PmfElement *element, const gchar *type, GValue *detail,
                        pmf::GCharPtr description) {
  PmfStructure *s = pmf_structure_new(kStructureName, "type", G_TYPE_STRING, type, nullptr);
  // Set apart from the string fields because its type varies: a string for elements and protocols,
  // caps for formats. The value's contents move into the structure, so callers must not unset
  // their GValue afterwards.
  pmf_structure_take_value(s, "detail", detail);
  pmf_structure_set(s, "name", G_TYPE_STRING, description.get(), nullptr);
  return pmf_message_new_element(PMF_OBJECT(element), s);
}

PmfMessage *new_named_message(PmfElement *element, const gchar *type, const gchar *name,
                              pmf::GCharPtr description) {
  GValue detail = G_VALUE_INIT;
  g_value_init(&detail, G_TYPE_STRING);
  // Stores a copy of the name, so the caller's string need not outlive the call.
  g_value_set_string(&detail, name);
  return new_message(element, type, &detail, std::move(description));
}

// The format of |caps| as a message names it: its first structure, without the fields that
// belong to one stream rather than to the format (buffers such as codec data, and values
// that are not fixed).
PmfCaps *format_caps(const PmfCaps *caps) {
  PmfCaps *format = pmf_caps_new_empty();
  // Empty caps stay empty; there is no first structure to copy.
  if (pmf_caps_get_size(caps) == 0)
    return format;
  // Works on a copy, so that removing fields leaves the caller's caps as they were.
  PmfStructure *s = pmf_structure_copy(pmf_caps_get_structure(caps, 0));
  // Names are collected first and removed afterwards, so the loop by index runs over a structure
  // that does not change. They are held as std::string, independent of the field they name.
  std::vector<std::string> dropped;
  for (gint i = 0; i < pmf_structure_n_fields(s); ++i) {
    const gchar *field = pmf_structure_nth_field_name(s, i);
    const GValue *value = pmf_structure_get_value(s, field);
    // For example, audio/mpeg with mpegversion=4, a rate range and a codec_data buffer is reduced
    // to audio/mpeg with mpegversion=4.
    if (G_VALUE_HOLDS(value, PMF_TYPE_BUFFER) || !pmf_value_is_fixed(value))
      dropped.emplace_back(field);
  }
  for (const std::string &field : dropped)
    pmf_structure_remove_field(s, field.c_str());
  pmf_caps_append_structure(format, s);
  return format;
}

PmfMessage *new_format_message(PmfElement *element, const gchar *type, const PmfCaps *caps,
                               pmf::GCharPtr description) {
  // Adopts the new caps that format_caps returned, so they are released when this function ends.
  pmf::CapsRef format(pmf::kAdopt, format_caps(caps));
  GValue detail = G_VALUE_INIT;
  g_value_init(&detail, PMF_TYPE_CAPS);
  pmf_value_set_caps(&detail, format.get());
  return new_message(element, type, &detail, std::move(description));
}

// The structure of a missing-plug-in message, or NULL.
const PmfStructure *missing_plugin_structure(PmfMessage *msg) {
  if (PMF_MESSAGE_TYPE(msg) != PMF_MESSAGE_ELEMENT)
    return nullptr;
  const PmfStructure *s = pmf_message_get_structure(msg);
  // The readers below rely on these checks: "type" is printed with %s and "detail" is inspected as
  // a GValue, so both must be present. "name" is not required, and each reader handles its
  // absence.
  if (!s || !pmf_structure_has_name(s, kStructureName) || !pmf_structure_get_string(s, "type") ||
      !pmf_structure_has_field(s, "detail"))
    return nullptr;
  return s;
}

}  // namespace

PmfMessage *pmf_missing_element_message_new(PmfElement *element, const gchar *factory_name) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), nullptr);
  g_return_val_if_fail(factory_name != nullptr, nullptr);
  return new_named_message(element, "element", factory_name,
                           pmf::GCharPtr(pmf_pb_utils_get_element_description(factory_name)));
}

PmfMessage *pmf_missing_decoder_message_new(PmfElement *element, const PmfCaps *decode_caps) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), nullptr);
  g_return_val_if_fail(PMF_IS_CAPS(decode_caps), nullptr);
  // The description is made from the caller's full caps; only the detail is cut down by
  // format_caps.
  return new_format_message(element, "decoder", decode_caps,
                            pmf::GCharPtr(pmf_pb_utils_get_decoder_description(decode_caps)));
}

PmfMessage *pmf_missing_encoder_message_new(PmfElement *element, const PmfCaps *encode_caps) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), nullptr);
  g_return_val_if_fail(PMF_IS_CAPS(encode_caps), nullptr);
  return new_format_message(element, "encoder", encode_caps,
                            pmf::GCharPtr(pmf_pb_utils_get_encoder_description(encode_caps)));
}

PmfMessage *pmf_missing_uri_source_message_new(PmfElement *element, const gchar *protocol) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), nullptr);
  g_return_val_if_fail(protocol != nullptr, nullptr);
  return new_named_message(element, "urisource", protocol,
                           pmf::GCharPtr(pmf_pb_utils_get_source_description(protocol)));
}

PmfMessage *pmf_missing_uri_sink_message_new(PmfElement *element, const gchar *protocol) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), nullptr);
  g_return_val_if_fail(protocol != nullptr, nullptr);
  return new_named_message(element, "urisink", protocol,
                           pmf::GCharPtr(pmf_pb_utils_get_sink_description(protocol)));
}

gboolean pmf_is_missing_plugin_message(PmfMessage *msg) {
  g_return_val_if_fail(PMF_IS_MESSAGE(msg), FALSE);
  // Uses the same check as the two getters below, so TRUE means that the installer detail can be
  // built.
  return missing_plugin_structure(msg) != nullptr;
}

gchar *pmf_missing_plugin_message_get_installer_detail(PmfMessage *msg) {
  g_return_val_if_fail(PMF_IS_MESSAGE(msg), nullptr);
  const PmfStructure *s = missing_plugin_structure(msg);
  if (!s)
    return nullptr;
  const GValue *detail = pmf_structure_get_value(s, "detail");
  // Caps are serialised and a string detail is copied; either way the text is owned here until it
  // has been formatted.
  pmf::GCharPtr detail_text(G_VALUE_HOLDS(detail, PMF_TYPE_CAPS)
                                ? pmf_caps_to_string(pmf_value_get_caps(detail))
                                : g_value_dup_string(detail));
  const gchar *description = pmf_structure_get_string(s, "name");
  const gchar *program = g_get_prgname();
  // Without a program name the process id stands in, as "pid/1234"; the string is allocated only
  // in that case.
  pmf::GCharPtr pid_name(program ? nullptr : g_strdup_printf("pid/%lu", (gulong)getpid()));
  // A program "player" that lacks an HTTP source gives, untranslated,
  // "pmf.plumora|0.10|player|HTTP protocol source|urisource-http". A missing description or detail
  // leaves its place empty, so the separators stay.
  return g_strdup_printf("pmf.plumora|0.10|%s|%s|%s-%s", program ? program : pid_name.get(),
                         description ? description : "", pmf_structure_get_string(s, "type"),
                         detail_text ? detail_text.get() : "");
}

gchar *pmf_missing_plugin_message_get_description(PmfMessage *msg) {
  g_return_val_if_fail(PMF_IS_MESSAGE(msg), nullptr);
  const PmfStructure *s = missing_plugin_structure(msg);
  // A message without "name" also gives NULL, since g_strdup passes NULL through.
  return s ? g_strdup(pmf_structure_get_string(s, "name")) : nullptr;
}
