// Descriptions of formats, elements and protocols for people.

#include <pmf/pbutils/descriptions.h>

#include <pmf/pbutils/pbutils_private.h>

#include <pmf/cxx/ref.h>

#include <array>
#include <cstring>

namespace {

// One known format: a media type, optionally narrowed by an int or boolean field.
struct FormatDescription {
  const gchar *media_type;
  const gchar *field;  // NULL: any structure of the media type
  gint value;          // the field's int value, or 1 / 0 for a boolean field
  // Selects the getter that matches() uses: true reads the field as a boolean, false as an int.
  bool boolean;
  // Marked with N_, which leaves the constant untranslated but visible to the message extraction
  // tools. The translation happens at lookup, through _ in describe_format.
  const gchar *description;
};

// Narrower rows come before the row for the whole media type.
constexpr FormatDescription kFormats[] = {
    {"audio/mpeg", "mpegversion", 4, false, N_("MPEG-4 AAC")},
    {"audio/mpeg", "mpegversion", 2, false, N_("MPEG-2 AAC")},
    {"audio/mpeg", "layer", 1, false, N_("MPEG-1 Layer 1 (MP1)")},
    {"audio/mpeg", "layer", 2, false, N_("MPEG-1 Layer 2 (MP2)")},
    {"audio/mpeg", "layer", 3, false, N_("MPEG-1 Layer 3 (MP3)")},
    {"audio/mpeg", nullptr, 0, false, N_("MPEG audio")},
    {"audio/x-ac3", nullptr, 0, false, N_("AC-3 (ATSC A/52)")},
    {"audio/x-eac3", nullptr, 0, false, N_("E-AC-3 (ATSC A/52B)")},
    {"audio/x-dts", nullptr, 0, false, N_("DTS")},
    {"audio/x-flac", nullptr, 0, false, N_("FLAC")},
    {"audio/x-vorbis", nullptr, 0, false, N_("Vorbis")},
    {"audio/x-speex", nullptr, 0, false, N_("Speex")},
    {"audio/x-alaw", nullptr, 0, false, N_("A-Law")},
    {"audio/x-mulaw", nullptr, 0, false, N_("Mu-Law")},
    {"audio/x-tta", nullptr, 0, false, N_("TTA Lossless")},
    {"audio/x-wma", nullptr, 0, false, N_("Windows Media Audio")},
    {"audio/x-amr-nb-sh", nullptr, 0, false, N_("Adaptive Multi Rate (AMR)")},
    {"audio/x-amr-wb-sh", nullptr, 0, false, N_("Adaptive Multi Rate Wideband (AMR-WB)")},
    {"audio/x-lpcm", nullptr, 0, false, N_("Linear PCM")},
    {"audio/x-raw-int", nullptr, 0, false, N_("Raw PCM audio")},
    {"audio/x-raw-float", nullptr, 0, false, N_("Raw floating-point audio")},
    {"video/mpeg", "systemstream", 1, true, N_("MPEG system stream")},
    {"video/mpeg", "mpegversion", 1, false, N_("MPEG-1 Video")},
    {"video/mpeg", "mpegversion", 2, false, N_("MPEG-2 Video")},
    {"video/mpeg", "mpegversion", 4, false, N_("MPEG-4 Video")},
    {"video/mpeg", nullptr, 0, false, N_("MPEG video")},
    {"video/mpegts", nullptr, 0, false, N_("MPEG-2 Transport Stream")},
    {"video/x-h264", nullptr, 0, false, N_("H.264")},
    {"video/x-h263", nullptr, 0, false, N_("H.263")},
    {"video/x-divx", nullptr, 0, false, N_("DivX MPEG-4")},
    {"video/x-xvid", nullptr, 0, false, N_("XviD MPEG-4")},
    {"video/x-theora", nullptr, 0, false, N_("Theora")},
    {"video/x-vp8", nullptr, 0, false, N_("On2 VP8")},
    {"video/x-dirac", nullptr, 0, false, N_("Dirac")},
    {"video/x-dv", nullptr, 0, false, N_("DV (Digital Video)")},
    {"video/x-wmv", nullptr, 0, false, N_("Windows Media Video")},
    {"video/x-dvd-subpicture", nullptr, 0, false, N_("DVD subpicture")},
    {"video/x-raw-yuv", nullptr, 0, false, N_("Uncompressed YUV")},
    {"video/x-raw-rgb", nullptr, 0, false, N_("Uncompressed RGB")},
    {"video/quicktime", nullptr, 0, false, N_("QuickTime")},
    {"video/x-msvideo", nullptr, 0, false, N_("AVI")},
    {"video/x-matroska", nullptr, 0, false, N_("Matroska")},
    {"video/webm", nullptr, 0, false, N_("WebM")},
    {"video/x-ms-asf", nullptr, 0, false, N_("Advanced Streaming Format (ASF)")},
    {"application/ogg", nullptr, 0, false, N_("Ogg")},
    {"application/mxf", nullptr, 0, false, N_("MXF")},
    {"audio/x-wav", nullptr, 0, false, N_("WAV")},
    {"audio/x-aiff", nullptr, 0, false, N_("AIFF")},
    {"application/x-id3", nullptr, 0, false, N_("ID3 tag")},
    {"image/jpeg", nullptr, 0, false, N_("JPEG")},
    {"image/png", nullptr, 0, false, N_("PNG")},
    {"application/x-subtitle-mpl2", nullptr, 0, false, N_("MPL2 subtitle format")},
    {"application/x-ssa", nullptr, 0, false, N_("SubStation Alpha subtitle format")},
    {"application/x-ass", nullptr, 0, false, N_("Advanced SubStation Alpha subtitle format")},
    {"text/plain", nullptr, 0, false, N_("Plain text")},
};

// Tests the media type first, then the row's field if it has one. A structure that lacks the
// field, or holds it with another type, fails the getter and so does not match.
bool matches(const FormatDescription &format, const PmfStructure *s) {
  if (!pmf_structure_has_name(s, format.media_type))
    return false;
  // A row without a field accepts the media type whatever else the structure says, which is why it
  // must stand below its narrower rows.
  if (!format.field)
    return true;
  if (format.boolean) {
    gboolean value = FALSE;
    // The getter's result is tested first, so the initial FALSE is never taken for a value that
    // the structure holds.
    return pmf_structure_get_boolean(s, format.field, &value) && value == format.value;
  }
  gint value = 0;
  return pmf_structure_get_int(s, format.field, &value) && value == format.value;
}

// The translated description of |caps|' first structure's format, or its media type.
gchar *describe_format(const PmfCaps *caps) {
  // Empty caps have no structure 0 to read, so they are answered before the lookup.
  if (pmf_caps_get_size(caps) == 0)
    return g_strdup(_("unknown format"));
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  // The first matching row wins. With audio/mpeg, mpegversion=1, layer=3 the two AAC rows and
  // layers 1 and 2 fail, and the layer 3 row gives "MPEG-1 Layer 3 (MP3)". With video/mpeg,
  // systemstream=true, mpegversion=2 the system stream row comes first, so the MPEG-2 Video row is
  // not reached.
  for (const FormatDescription &format : kFormats)
    if (matches(format, s))
      return g_strdup(_(format.description));
  // No row matched: the bare media type is copied, so the caller gets a string to free on this
  // path too.
  return g_strdup(pmf_structure_get_name(s));
}

// Protocols with a name of their own; the others are shown in upper case.
struct ProtocolName {
  const gchar *protocol;
  const gchar *name;
};
// The size is part of the type, so a new row needs a larger count here. Only the source
// description consults this table.
constexpr std::array<ProtocolName, 4> kMediaProtocols = {{
    {"cdda", N_("Audio CD")},
    {"dvd", N_("DVD")},
    {"vcd", N_("Video CD")},
    {"dvb", N_("DVB")},
}};

// Returns a string that the caller must not free, unlike the upper-case copy made for other
// protocols, or NULL when the protocol has no name of its own.
const gchar *media_protocol_name(const gchar *protocol) {
  // The comparison ignores ASCII case, so "DVD" and "dvd" find the same row.
  for (const ProtocolName &known : kMediaProtocols)
    if (g_ascii_strcasecmp(known.protocol, protocol) == 0)
      return _(known.name);
  return nullptr;
}

}  // namespace

gchar *pmf_pb_utils_get_codec_description(const PmfCaps *caps) {
  g_return_val_if_fail(caps != nullptr, nullptr);
  return describe_format(caps);
}

gchar *pmf_pb_utils_get_decoder_description(const PmfCaps *caps) {
  g_return_val_if_fail(caps != nullptr, nullptr);
  // The description is an allocated intermediate; the smart pointer holds it until its text has
  // been formatted into the returned string.
  pmf::GCharPtr format(describe_format(caps));
  // The whole phrase is the translatable text, with the format as its argument, so a translation
  // can place the word for the decoder where its language needs it.
  return g_strdup_printf(_("%s decoder"), format.get());
}

gchar *pmf_pb_utils_get_encoder_description(const PmfCaps *caps) {
  g_return_val_if_fail(caps != nullptr, nullptr);
  pmf::GCharPtr format(describe_format(caps));
  return g_strdup_printf(_("%s encoder"), format.get());
}

gchar *pmf_pb_utils_get_element_description(const gchar *factory_name) {
  g_return_val_if_fail(factory_name != nullptr, nullptr);
  // The factory name goes in as given; nothing is looked up, since the element may well not be
  // installed.
  return g_strdup_printf(_("Plumora element %s"), factory_name);
}

gchar *pmf_pb_utils_get_source_description(const gchar *protocol) {
  g_return_val_if_fail(protocol != nullptr, nullptr);
  // Named media read without the word "protocol": "dvd" gives "DVD source", while "http" falls
  // through and gives "HTTP protocol source".
  if (const gchar *name = media_protocol_name(protocol))
    return g_strdup_printf(_("%s source"), name);
  // The length -1 means the string ends at its NUL. The ASCII conversion does not depend on the
  // locale, so "i" becomes "I" in a Turkish one too.
  pmf::GCharPtr upper(g_ascii_strup(protocol, -1));
  return g_strdup_printf(_("%s protocol source"), upper.get());
}

gchar *pmf_pb_utils_get_sink_description(const gchar *protocol) {
  g_return_val_if_fail(protocol != nullptr, nullptr);
  // Sinks skip the table of media names, so "dvd" becomes "DVD protocol sink" here.
  pmf::GCharPtr upper(g_ascii_strup(protocol, -1));
  return g_strdup_printf(_("%s protocol sink"), upper.get());
}
