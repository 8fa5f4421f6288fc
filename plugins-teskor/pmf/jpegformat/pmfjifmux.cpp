// jifmux: JPEG images rewritten with JFIF or Exif metadata.
#include "plugins-teskor/pmf/jpegformat/pmfjifmux.h"

#include <pmf/tag/exif.h>

#include <cstring>
#include <utility>
#include <vector>

// Replaces the application segments of each JPEG buffer with one metadata segment built from tags.
// Tag events on the sink pad collect in stream_tags; for each buffer the chain function then has
// the image rebuilt from the start marker, the new segment, the other segments up to the scan, and
// the rest verbatim. Tags therefore affect only images that arrive after them. Going from PAUSED
// to READY drops the collected tags, so they do not leak into the next stream.
PMF_DEBUG_CATEGORY_STATIC(pmf_jif_mux_debug);
#define PMF_CAT_DEFAULT pmf_jif_mux_debug

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("image/jpeg"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("image/jpeg"));

// These are the second bytes of two-byte markers that start with 0xFF; kApp0 to kApp15 bound an
// inclusive range.
constexpr guint8 kSoi = 0xD8, kSos = 0xDA, kApp0 = 0xE0, kApp1 = 0xE1, kApp15 = 0xEF;

// A JFIF 1.02 APP0 payload: no thumbnail, aspect ratio 1:1.
constexpr guint8 kJfif[] = {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0};

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfJifMux, pmf_jif_mux, PMF_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_TAG_SETTER, nullptr))

namespace {

// The length field counts its own two bytes but not the marker: the 14 bytes of kJfif give 16,
// written as 00 10. Only 16 bits are stored, so size must not exceed 65533.
void put_segment(std::vector<guint8> &out, guint8 marker, const guint8 *payload, guint size) {
  const guint length = size + 2;
  out.insert(out.end(), {0xFF, marker, guint8(length >> 8), guint8(length)});
  out.insert(out.end(), payload, payload + size);
}

// The tags to write: the setter's and the stream's, by the setter's merge mode (transfer full,
// may be null).
PmfTagList *tags_to_write(PmfJifMux *jifmux) {
  PmfTagSetter *setter = PMF_TAG_SETTER(jifmux);
  // The lock keeps stream_tags from being changed or freed during the merge. The result is a
  // separate list, usable after unlocking.
  pmf::object_lock(jifmux)->lock();
  PmfTagList *merged = pmf_tag_list_merge(pmf_tag_setter_get_tag_list(setter), jifmux->stream_tags,
                                          pmf_tag_setter_get_tag_merge_mode(setter));
  pmf::object_lock(jifmux)->unlock();
  return merged;
}

// The metadata segment for the tags: Exif when they have Exif fields, else JFIF.
void put_metadata(PmfJifMux *jifmux, std::vector<guint8> &out) {
  PmfTagList *tags = tags_to_write(jifmux);
  PmfBuffer *tiff = tags ? pmf_tag_list_to_exif_buffer_with_tiff_header(tags) : nullptr;
  if (tags)
    pmf_tag_list_free(tags);
  static const guint8 kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
  // The length field must cover itself, the 6-byte identifier and the TIFF data: 65527 bytes of
  // TIFF data just fit, 65528 fall back to JFIF.
  if (tiff && PMF_BUFFER_SIZE(tiff) + sizeof kExifId + 2 <= 0xFFFF) {
    std::vector<guint8> payload(kExifId, kExifId + sizeof kExifId);
    payload.insert(payload.end(), PMF_BUFFER_DATA(tiff),
                   PMF_BUFFER_DATA(tiff) + PMF_BUFFER_SIZE(tiff));
    put_segment(out, kApp1, payload.data(), guint(payload.size()));
  } else {
    if (tiff)
      PMF_WARNING_OBJECT(jifmux, "the Exif data does not fit one segment; writing JFIF");
    put_segment(out, kApp0, kJfif, sizeof kJfif);
  }
  if (tiff)
    pmf_buffer_unref(tiff);
}

// The image with the metadata segment in place of its application segments, or null when it
// is not a JPEG image whose segments up to the scan are whole.
PmfBuffer *rewrite(PmfJifMux *jifmux, PmfBuffer *image) {
  const guint8 *data = PMF_BUFFER_DATA(image);
  const guint size = PMF_BUFFER_SIZE(image);
  // The size test comes first, so the two bytes read after it exist.
  if (size < 4 || data[0] != 0xFF || data[1] != kSoi)
    return nullptr;
  std::vector<guint8> out = {0xFF, kSoi};
  // The metadata goes right behind the start marker, where JFIF and Exif readers look for it.
  put_metadata(jifmux, out);
  guint at = 2;
  for (;;) {
    // A marker may be preceded by extra 0xFF fill bytes. For FF FF DB this stops at the second FF;
    // the skipped fill is not copied.
    while (at + 1 < size && data[at] == 0xFF && data[at + 1] == 0xFF)
      at++;
    // Marker and length take four bytes. An image that ends before a scan is found also leaves
    // here.
    if (at + 4 > size || data[at] != 0xFF)
      return nullptr;
    const guint8 marker = data[at + 1];
    const guint length = guint(data[at + 2]) << 8 | data[at + 3];
    // A length below 2 could not even cover its own field. Together with the end test this keeps
    // the copies below inside the buffer.
    if (length < 2 || at + 2 + length > size)
      return nullptr;
    if (marker == kSos) {
      // The scan and everything after it go as they are.
      out.insert(out.end(), data + at, data + size);
      break;
    }
    // Segments outside the APP range, such as quantisation and Huffman tables, are copied with
    // marker and length.
    if (marker < kApp0 || marker > kApp15)
      out.insert(out.end(), data + at, data + at + 2 + length);
    // The length leaves out the two marker bytes: from 2, a segment of length 16 leads to 20.
    at += 2 + length;
  }
  PmfBuffer *written = pmf_buffer_new_and_alloc(guint(out.size()));
  memcpy(PMF_BUFFER_DATA(written), out.data(), out.size());
  pmf_buffer_copy_metadata(written, image, PMF_BUFFER_COPY_ALL);
  return written;
}

PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfJifMux *jifmux = PMF_JIF_MUX(PMF_OBJECT_PARENT(pad));
  PmfBuffer *written = rewrite(jifmux, buffer);
  // A failed rewrite leaves the input untouched, so it can still be pushed and the stream goes on
  // with only a warning.
  if (!written) {
    PMF_ELEMENT_WARNING(
        jifmux, STREAM, FORMAT, (nullptr),
        ("buffer of %u bytes is no whole JPEG image; passed on as it is", PMF_BUFFER_SIZE(buffer)));
    return pmf_pad_push(jifmux->srcpad, buffer);
  }
  // The rewritten image holds copies of the bytes, so the input can go now.
  pmf_buffer_unref(buffer);
  pmf_buffer_set_caps(written, PMF_PAD_CAPS(jifmux->srcpad));
  return pmf_pad_push(jifmux->srcpad, written);
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfJifMux *jifmux = PMF_JIF_MUX(PMF_OBJECT_PARENT(pad));
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_TAG) {
    PmfTagList *list = nullptr;
    pmf_event_parse_tag(event, &list);
    pmf::object_lock(jifmux)->lock();
    if (!jifmux->stream_tags)
      jifmux->stream_tags = pmf_tag_list_new();
    // A later event replaces the values of the tags it carries; tags from earlier events that it
    // lacks stay.
    pmf_tag_list_insert(jifmux->stream_tags, list, PMF_TAG_MERGE_REPLACE);
    pmf::object_lock(jifmux)->unlock();
  }
  // The event goes on downstream too, after the lock is released, so that downstream code does not
  // run under it.
  return pmf_pad_push_event(jifmux->srcpad, event);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfJifMux *jifmux = PMF_JIF_MUX(element);
  // The parent class goes first: on the way down it deactivates the pads, so streaming has ended
  // before the tags are cleared.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_jif_mux_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    pmf::object_lock(jifmux)->lock();
    if (jifmux->stream_tags)
      pmf_tag_list_free(std::exchange(jifmux->stream_tags, nullptr));
    pmf::object_lock(jifmux)->unlock();
    // This also drops tags the application set, which must be given again for the next run. It is
    // called outside the object lock because the interface guards its own tags.
    pmf_tag_setter_reset_tags(PMF_TAG_SETTER(jifmux));
  }
  return ret;
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfJifMux *jifmux = PMF_JIF_MUX(object);
  // Catches tags left when the element never went from PAUSED to READY after receiving them. No
  // lock is needed, as the last reference is gone.
  if (jifmux->stream_tags)
    pmf_tag_list_free(std::exchange(jifmux->stream_tags, nullptr));
  G_OBJECT_CLASS(pmf_jif_mux_parent_class)->finalize(object);
}

}  // namespace

static void pmf_jif_mux_class_init(PmfJifMuxClass *klass) {
  // Class setup precedes the first instance, so the category is ready before the element logs.
  PMF_DEBUG_CATEGORY_INIT(pmf_jif_mux_debug, "jifmux", 0, "JPEG interchange format muxer");
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "JPEG stream muxer", "Video/Formatter",
                                       "Writes JPEG images as JFIF or Exif files with their "
                                       "metadata",
                                       "Plumora developers");
}

static void pmf_jif_mux_init(PmfJifMux *jifmux) PMF_NO_THREAD_SAFETY_ANALYSIS {
  jifmux->stream_tags = nullptr;
  jifmux->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(jifmux->sinkpad, chain);
  pmf_pad_set_event_function(jifmux->sinkpad, sink_event);
  // Caps accepted on the sink pad are proxied to the source pad, from which the chain function
  // takes them for rewritten buffers.
  pmf_pad_set_setcaps_function(jifmux->sinkpad, pmf_pad_proxy_setcaps);
  pmf_pad_set_getcaps_function(jifmux->sinkpad, pmf_pad_proxy_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(jifmux), jifmux->sinkpad);
  jifmux->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getcaps_function(jifmux->srcpad, pmf_pad_proxy_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(jifmux), jifmux->srcpad);
}
