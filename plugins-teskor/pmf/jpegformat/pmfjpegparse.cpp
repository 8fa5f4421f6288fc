// jpegparse: cuts a stream of JPEG images into images on the base parser.
#include "plugins-teskor/pmf/jpegformat/pmfjpegparse.h"

#include <pmf/tag/exif.h>

#include <cstring>
#include <utility>

// Finds the image boundaries in a JPEG byte stream and turns each image's headers into caps and
// tags. The base parser calls check_valid_frame with growing data until it reports a size; that
// function walks the marker segments while read_segment collects dimensions, Exif tags and
// comment. parse_frame then settles the caps and merges the comment into the tags, and
// pre_push_frame sends the tags ahead of the image. The state between calls sits in the element:
// resume and in_scan let a walk go on where the last call stopped, and reset clears everything at
// start, stop and finalize.
PMF_DEBUG_CATEGORY_STATIC(pmf_jpeg_parse_debug);
#define PMF_CAT_DEFAULT pmf_jpeg_parse_debug

namespace {

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("image/jpeg, parsed = (boolean) true, width = (int) [ 0, MAX ], "
                    "height = (int) [ 0, MAX ], framerate = (fraction) [ 0/1, MAX ]"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("image/jpeg"));

// The frame flag saying its parsing has begun (the first of the subclass's bits).
constexpr guint kFrameFlagParsing = 0x10000;

constexpr guint8 kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kApp1 = 0xE1, kCom = 0xFE;

// What begins an APP1 segment holding Exif.
constexpr guint8 kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};

// Markers that stand alone, without a length: TEM and the restart markers.
bool is_standalone(guint8 marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// The start-of-frame markers (not DHT, JPG or DAC).
bool is_frame_header(guint8 marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

G_DEFINE_TYPE(PmfJpegParse, pmf_jpeg_parse, PMF_TYPE_BASE_PARSE)

namespace {

PmfJpegParse *of(PmfBaseParse *parse) {
  return PMF_JPEG_PARSE(parse);
}

void reset_image(PmfJpegParse *jpegparse) {
  // The walk starts after the two bytes of the start-of-image marker, which find_image_start has
  // already matched.
  jpegparse->resume = 2;
  jpegparse->in_scan = FALSE;
  g_free(std::exchange(jpegparse->comment, nullptr));
}

void reset(PmfJpegParse *jpegparse) {
  reset_image(jpegparse);
  jpegparse->synced = FALSE;
  jpegparse->width = 0;
  jpegparse->height = 0;
  jpegparse->fps_n = 0;
  jpegparse->fps_d = 1;
  if (jpegparse->tags)
    pmf_tag_list_free(std::exchange(jpegparse->tags, nullptr));
  g_free(std::exchange(jpegparse->pushed_tags, nullptr));
}

gboolean start(PmfBaseParse *parse) noexcept {
  PmfJpegParse *jpegparse = of(parse);
  reset(jpegparse);
  pmf_base_parse_set_min_frame_size(parse, 4);
  return TRUE;
}

gboolean stop(PmfBaseParse *parse) noexcept {
  reset(of(parse));
  return TRUE;
}

gboolean set_sink_caps(PmfBaseParse *parse, PmfCaps *caps) noexcept {
  PmfJpegParse *jpegparse = of(parse);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint n = 0, d = 1;
  if (s && pmf_structure_get_fraction(s, "framerate", &n, &d) && n >= 0 && d > 0) {
    jpegparse->fps_n = n;
    jpegparse->fps_d = d;
    if (n > 0)
      pmf_base_parse_set_frame_rate(parse, guint(n), guint(d), 0, 0);
  }
  return TRUE;
}

// The offset of the next "FF D8 FF" at or after |from|, or -1.
gint find_image_start(const guint8 *data, guint size, guint from) {
  // memchr jumps from one 0xFF to the next, and a candidate needs three bytes in view. In 00 FF D8
  // FF the first hit is at 1, and 1 is returned.
  for (guint i = from; i + 3 <= size; i++) {
    const void *ff = memchr(data + i, 0xFF, size - i);
    if (!ff)
      return -1;
    i = guint(static_cast<const guint8 *>(ff) - data);
    if (i + 3 <= size && data[i + 1] == kSoi && data[i + 2] == 0xFF)
      return gint(i);
  }
  return -1;
}

// The offset of the marker that ends the entropy-coded data at or after |from|, or -1 when
// it is not there yet.
gint find_scan_end(const guint8 *data, guint size, guint from) {
  // Stuffed zeros (FF 00), restart markers and fill bytes do not end the data, so the search
  // passes over them. In 12 FF 00 34 FF D9 the FF at 1 is skipped and 4 is returned.
  for (guint i = from; i + 1 < size; i++) {
    const void *ff = memchr(data + i, 0xFF, size - 1 - i);
    if (!ff)
      return -1;
    i = guint(static_cast<const guint8 *>(ff) - data);
    const guint8 next = data[i + 1];
    if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
      return gint(i);
  }
  return -1;
}

gboolean lose_sync(PmfJpegParse *jpegparse, gint *skipsize, gint skip) {
  // Only the first skip after a good image warns; junk at the start of a stream and further skips
  // in the same gap stay quiet.
  if (jpegparse->synced) {
    PMF_WARNING_OBJECT(jpegparse, "lost sync, skipping %d bytes", skip);
    jpegparse->synced = FALSE;
  }
  *skipsize = skip;
  return FALSE;
}

// Reads the segment of |marker| with its |length| bytes at |segment| (after the marker).
void read_segment(PmfJpegParse *jpegparse, guint8 marker, const guint8 *segment, guint length) {
  // The segment starts with its two length bytes and a precision byte, so height is at 3 and width
  // at 5, big-endian: 01 E0 gives 480. A length of 7 is what reaches byte 6.
  if (is_frame_header(marker) && length >= 7) {
    jpegparse->height = gint(segment[3]) << 8 | segment[4];
    jpegparse->width = gint(segment[5]) << 8 | segment[6];
  } else if (marker == kApp1 && length >= 2 + sizeof kExifId &&
             memcmp(segment + 2, kExifId, sizeof kExifId) == 0) {
    const guint offset = 2 + sizeof kExifId;
    if (PmfTagList *exif =
            pmf_tag_list_from_exif_buffer_with_tiff_header(segment + offset, length - offset)) {
      if (!jpegparse->tags)
        jpegparse->tags = pmf_tag_list_new();
      pmf_tag_list_insert(jpegparse->tags, exif, PMF_TAG_MERGE_REPLACE);
      pmf_tag_list_free(exif);
    }
  } else if (marker == kCom && length > 2 && !jpegparse->comment) {
    // Writers often end the text with a NUL.
    const gchar *text = reinterpret_cast<const gchar *>(segment + 2);
    // Text that is not valid UTF-8 is taken as Latin-1. The first comment segment that yields text
    // is kept; later ones are passed over by the null check above.
    const gsize size = strnlen(text, length - 2);
    jpegparse->comment =
        g_utf8_validate(text, gssize(size), nullptr)
            ? g_strndup(text, size)
            : g_convert(text, gssize(size), "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
  }
}

gboolean check_valid_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame, guint *framesize,
                           gint *skipsize) noexcept {
  PmfJpegParse *jpegparse = of(parse);
  const guint8 *data = PMF_BUFFER_DATA(frame->buffer);
  const guint size = PMF_BUFFER_SIZE(frame->buffer);
  const bool draining = PMF_BASE_PARSE_DRAINING(parse);
  *skipsize = 0;
  if (size < 4 || size > guint(G_MAXINT))
    return FALSE;

  // The flag marks a frame whose start has been matched, so later calls with more data go straight
  // to resume instead of starting over.
  if (!(frame->flags & kFrameFlagParsing)) {
    const gint start_at = find_image_start(data, size, 0);
    // The image must sit at offset 0, so anything before it is skipped first. With no start in
    // sight all but the last two bytes go, since those may be the FF D8 of a start marker still
    // arriving.
    if (start_at != 0)
      return lose_sync(jpegparse, skipsize, start_at > 0 ? start_at : gint(size - 2));
    reset_image(jpegparse);
    frame->flags |= kFrameFlagParsing;
  }

  guint at = jpegparse->resume;
  for (;;) {
    if (jpegparse->in_scan) {
      const gint end = find_scan_end(data, size, at);
      if (end < 0) {
        // The last byte may be an 0xFF whose partner has not arrived, so the next call looks at it
        // again.
        at = size - 1;
        break;
      }
      at = guint(end);
      jpegparse->in_scan = FALSE;
    }
    // A marker: fill bytes, then its code.
    while (at + 1 < size && data[at] == 0xFF && data[at + 1] == 0xFF)
      at++;
    // From here on a break means that the bytes at |at| are incomplete; |at| stays on the marker
    // so that the next call reads it from its first byte.
    if (at + 2 > size)
      break;
    if (data[at] != 0xFF) {
      PMF_WARNING_OBJECT(jpegparse, "no marker where a segment ended");
      return lose_sync(jpegparse, skipsize, 1);
    }
    const guint8 marker = data[at + 1];
    if (marker == kEoi) {
      *framesize = at + 2;
      return TRUE;
    }
    if (marker == kSoi) {
      PMF_WARNING_OBJECT(jpegparse, "an image begins before the last one ended");
      *framesize = at;
      return TRUE;
    }
    if (is_standalone(marker)) {
      at += 2;
      continue;
    }
    if (at + 4 > size)
      break;
    // The length counts its own two bytes but not the marker, hence the minimum of 2 and the step
    // of 2 + length: a length of 16 at offset 2 leads to offset 20.
    const guint length = guint(data[at + 2]) << 8 | data[at + 3];
    if (length < 2) {
      PMF_WARNING_OBJECT(jpegparse, "marker segment of length %u", length);
      return lose_sync(jpegparse, skipsize, 1);
    }
    if (at + 2 + length > size)
      break;
    read_segment(jpegparse, marker, data + at + 2, length);
    at += 2 + length;
    // Compressed data follows the scan header without a length, so its end has to be searched for.
    // Progressive images come through here once for each of their scans.
    jpegparse->in_scan = marker == kSos;
  }
  jpegparse->resume = at;
  if (draining) {
    PMF_WARNING_OBJECT(jpegparse, "the last image is cut short");
    *framesize = size;
    return TRUE;
  }
  return FALSE;
}

PmfFlowReturn parse_frame(PmfBaseParse *parse, PmfBaseParseFrame *) noexcept {
  PmfJpegParse *jpegparse = of(parse);
  jpegparse->synced = TRUE;
  PmfCaps *current = PMF_PAD_CAPS(parse->srcpad);
  const PmfStructure *s = current ? pmf_caps_get_structure(current, 0) : nullptr;
  gint width = -1, height = -1;
  // New caps are set for the first image and when the size changes; comparing with the pad's
  // present caps spares setting them again for every image.
  if (!s || !pmf_structure_get_int(s, "width", &width) || width != jpegparse->width ||
      !pmf_structure_get_int(s, "height", &height) || height != jpegparse->height) {
    PmfCaps *caps =
        pmf_caps_new_simple("image/jpeg", "parsed", G_TYPE_BOOLEAN, TRUE, "width", G_TYPE_INT,
                            jpegparse->width, "height", G_TYPE_INT, jpegparse->height, "framerate",
                            PMF_TYPE_FRACTION, jpegparse->fps_n, jpegparse->fps_d, NULL);
    PMF_DEBUG_OBJECT(jpegparse, "source caps %" PMF_PTR_FORMAT, caps);
    pmf_pad_set_caps(parse->srcpad, caps);
    pmf_caps_unref(caps);
  }
  if (jpegparse->comment) {
    if (!jpegparse->tags)
      jpegparse->tags = pmf_tag_list_new();
    // KEEP lets a comment already there from Exif win.
    pmf_tag_list_add(jpegparse->tags, PMF_TAG_MERGE_KEEP, PMF_TAG_COMMENT, jpegparse->comment,
                     NULL);
    g_free(std::exchange(jpegparse->comment, nullptr));
  }
  return PMF_FLOW_OK;
}

// Tags leave after the segment, just before the image they came with, unless the images
// before said the same (every image of motion JPEG may carry the encoder's comment).
PmfFlowReturn pre_push_frame(PmfBaseParse *parse, PmfBaseParseFrame *) noexcept {
  PmfJpegParse *jpegparse = of(parse);
  PmfTagList *tags = std::exchange(jpegparse->tags, nullptr);
  if (!tags)
    return PMF_FLOW_OK;
  gchar *text = pmf_structure_to_string(tags);
  // The lists are compared in their string form. An image without tags leaves pushed_tags alone,
  // so the same tags after it are still held back.
  if (g_strcmp0(text, jpegparse->pushed_tags) == 0) {
    pmf_tag_list_free(tags);
    g_free(text);
    return PMF_FLOW_OK;
  }
  g_free(jpegparse->pushed_tags);
  jpegparse->pushed_tags = text;
  pmf_element_found_tags_for_pad(PMF_ELEMENT(parse), parse->srcpad, tags);
  return PMF_FLOW_OK;
}

void finalize(GObject *object) noexcept {
  reset(PMF_JPEG_PARSE(object));
  G_OBJECT_CLASS(pmf_jpeg_parse_parent_class)->finalize(object);
}

}  // namespace

static void pmf_jpeg_parse_class_init(PmfJpegParseClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_jpeg_parse_debug, "jpegparse", 0, "JPEG parser");
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "JPEG stream parser", "Codec/Parser/Video",
                                       "Frames JPEG images out of a byte stream",
                                       "Plumora developers");
  PmfBaseParseClass *parse_class = PMF_BASE_PARSE_CLASS(klass);
  parse_class->start = start;
  parse_class->stop = stop;
  parse_class->set_sink_caps = set_sink_caps;
  parse_class->check_valid_frame = check_valid_frame;
  parse_class->parse_frame = parse_frame;
  parse_class->pre_push_frame = pre_push_frame;
}

static void pmf_jpeg_parse_init(PmfJpegParse *jpegparse) {
  // reset frees these three, so they must hold null before its first run.
  jpegparse->comment = nullptr;
  jpegparse->tags = nullptr;
  jpegparse->pushed_tags = nullptr;
  reset(jpegparse);
}
