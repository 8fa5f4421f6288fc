/* Messages that report a missing plug-in: an element, a decoder or encoder for some caps, or
 * a source or sink for a URI protocol that no installed module provides.
 *
 * An element that needs something it cannot find creates one of these messages and posts it
 * on its bus (usually before an error or warning that says what failed). Applications
 * recognise them with pmf_is_missing_plugin_message, show the description to the user, and
 * may hand the installer detail to a system helper that installs packages.
 *
 * The message is an element message whose structure is named "missing-plugin", with the
 * fields "type" (string: "element", "decoder", "encoder", "urisource" or "urisink"),
 * "detail" (the factory name or protocol as a string, or the caps of the format) and "name"
 * (the description for people). */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* New messages from |element| (transfer full); the caller posts them. */
PmfMessage *pmf_missing_element_message_new(PmfElement *element, const gchar *factory_name);
PmfMessage *pmf_missing_decoder_message_new(PmfElement *element, const PmfCaps *decode_caps);
PmfMessage *pmf_missing_encoder_message_new(PmfElement *element, const PmfCaps *encode_caps);
PmfMessage *pmf_missing_uri_source_message_new(PmfElement *element, const gchar *protocol);
PmfMessage *pmf_missing_uri_sink_message_new(PmfElement *element, const gchar *protocol);

/* TRUE when |msg| reports a missing plug-in. */
gboolean pmf_is_missing_plugin_message(PmfMessage *msg);

/* The string a package installer takes to find what provides the missing piece:
 * "pmf.plumora|0.10|<program>|<description>|<type>-<detail>" (transfer full), or NULL for
 * another message. */
gchar *pmf_missing_plugin_message_get_installer_detail(PmfMessage *msg);
/* The description for people (transfer full), or NULL for another message. */
gchar *pmf_missing_plugin_message_get_description(PmfMessage *msg);

G_END_DECLS
