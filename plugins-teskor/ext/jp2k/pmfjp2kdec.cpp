// "jp2kdec": the JPEG 2000 image decoder over OpenJPEG.
#include "plugins-teskor/ext/jp2k/pmfjp2kdec.h"

#include <cstring>

#include "plugins-teskor/ext/jp2k/jp2kcaps.h"
#include "plugins-teskor/ext/jp2k/openjpeg_io.h"

PMF_DEBUG_CATEGORY(pmf_jasper_dec_debug);
#define PMF_CAT_DEFAULT pmf_jasper_dec_debug

// The element's type name differs from its instance record's.
typedef PmfJasperDec PmfJp2kDec;
typedef PmfJasperDecClass PmfJp2kDecClass;

namespace {

using namespace pmf::jp2k;

// Wider than what is really accepted: for the two code stream types the setcaps function also
// demands a "fourcc" of sRGB or sYUV, which these caps do not mention.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("image/x-j2c, framerate = (fraction) [ 0, max ], fields = (int) 1; "
                    "image/x-jpc, framerate = (fraction) [ 0, max ], fields = (int) 1; "
                    "image/jp2"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS(PMF_JP2K_ALL_RGB_CAPS
                    "; "
                    "video/x-raw-yuv, format = (fourcc) { I420, YV12, YUY2, UYVY, Y41B, Y42B, "
                    "v308 }, width = (int) [ 1, max ], height = (int) [ 1, max ], "
                    "framerate = (fraction) [ 0, max ]"));

// The box header in front of an "image/x-j2c" code stream.
constexpr gint kBoxHeaderSize = 8;

}  // namespace

// The macro derives the class record's name by adding "Class" to the name it is given, which is
// why both typedefs above are needed. The function prefix stays pmf_jasper_dec, so the class_init,
// init and parent_class names follow that.
G_DEFINE_TYPE(PmfJp2kDec, pmf_jasper_dec, PMF_TYPE_ELEMENT)

namespace {

PmfJasperDec *dec_of(PmfPad *pad) {
  return PMF_JASPER_DEC(PMF_PAD_PARENT(pad));
}

// Streaming thread, or a state change while no data flows.
void reset_qos(PmfJasperDec *self) {
  pmf::object_lock(self)->lock();
  self->proportion = 0.5;
  self->earliest_time = PMF_CLOCK_TIME_NONE;
  pmf::object_lock(self)->unlock();
}

// State changes while no data flows, and instance set-up.
void pmf_jasper_dec_reset(PmfJasperDec *self) {
  if (self->codec_data)
    pmf_buffer_unref(self->codec_data);
  self->codec_data = nullptr;
  self->fmt = OPJ_CODEC_UNKNOWN;
  self->clrspc = kColourSpaceUndefined;
  self->format = PmfVideoFormat(0);
  reset_qos(self);
  pmf_segment_init(&self->segment, PMF_FORMAT_TIME);
  self->discont = TRUE;
}

// Streaming thread.
gboolean pmf_jasper_dec_sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfJasperDec *self = dec_of(pad);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  // The old settings go before the new caps are looked at. If the caps are then refused, fmt stays
  // unknown and the chain function answers with not-negotiated instead of decoding with stale
  // settings. Clearing format also makes the next image set new source caps, which is how a
  // changed framerate gets downstream.
  self->fmt = OPJ_CODEC_UNKNOWN;
  self->strip = 0;
  self->format = PmfVideoFormat(0);
  if (self->codec_data)
    pmf_buffer_unref(self->codec_data);
  self->codec_data = nullptr;

  const bool j2c = pmf_structure_has_name(s, "image/x-j2c");
  if (j2c || pmf_structure_has_name(s, "image/x-jpc")) {
    gint fields = 1;
    guint32 fourcc = 0;
    // The "fields" entry may be missing, in which case the default of 1 stands; a value other than
    // 1 is refused. The framerate and the fourcc must both be present, as a bare code stream is
    // taken only with a colour space from its container.
    const bool accepted = pmf_structure_has_field(s, "framerate") &&
                          (!pmf_structure_get_int(s, "fields", &fields) || fields == 1) &&
                          pmf_structure_get_fourcc(s, "fourcc", &fourcc);
    if (accepted && fourcc == PMF_MAKE_FOURCC('s', 'R', 'G', 'B')) {
      self->clrspc = kColourSpaceSRGB;
      self->fmt = OPJ_CODEC_J2K;
    } else if (accepted && fourcc == PMF_MAKE_FOURCC('s', 'Y', 'U', 'V')) {
      self->clrspc = kColourSpaceYCbCr;
      self->fmt = OPJ_CODEC_J2K;
    }
    if (self->fmt >= 0) {
      // Only "image/x-j2c" buffers carry the box header; for "image/x-jpc" the code stream starts
      // at byte 0.
      self->strip = j2c ? kBoxHeaderSize : 0;
      const GValue *codec_data = pmf_structure_get_value(s, "codec_data");
      // The element holds its own reference, since the caps may go away while buffers still
      // arrive. It is released by the next caps, by the reset or at finalize.
      if (codec_data && G_VALUE_HOLDS(codec_data, PMF_TYPE_BUFFER))
        self->codec_data = pmf_buffer_ref(pmf_value_get_buffer(codec_data));
    }
  } else if (pmf_structure_has_name(s, "image/jp2")) {
    self->fmt = OPJ_CODEC_JP2;
  }
  if (self->fmt < 0) {
    PMF_WARNING_OBJECT(self, "refused caps %" PMF_PTR_FORMAT, caps);
    return FALSE;
  }

  if (pmf_structure_get_fraction(s, "framerate", &self->framerate_numerator,
                                 &self->framerate_denominator)) {
    PMF_DEBUG_OBJECT(self, "got framerate of %d/%d fps => packetized mode",
                     self->framerate_numerator, self->framerate_denominator);
  } else {
    // A rate of 0/1 stands for a still image and goes into the source caps as it is.
    self->framerate_numerator = 0;
    self->framerate_denominator = 1;
    PMF_DEBUG_OBJECT(self, "no framerate, assuming single image");
  }
  return TRUE;
}

// Whether the frame with |timestamp| should be decoded. Streaming thread.
bool pmf_jasper_dec_do_qos(PmfJasperDec *self, PmfClockTime timestamp) {
  if (!PMF_CLOCK_TIME_IS_VALID(timestamp)) {
    PMF_LOG_OBJECT(self, "invalid timestamp, can't do QoS, decode frame");
    return true;
  }
  pmf::object_lock(self)->lock();
  // Copied out so that the lock is not held over the segment arithmetic and the logging.
  const PmfClockTime earliest_time = self->earliest_time;
  pmf::object_lock(self)->unlock();
  if (!PMF_CLOCK_TIME_IS_VALID(earliest_time)) {
    PMF_LOG_OBJECT(self, "no observation yet, decode frame");
    return true;
  }
  const gint64 qostime =
      pmf_segment_to_running_time(&self->segment, PMF_FORMAT_TIME, gint64(timestamp));
  PMF_LOG_OBJECT(self, "qostime %" PMF_TIME_FORMAT ", earliest %" PMF_TIME_FORMAT,
                 PMF_TIME_ARGS(PmfClockTime(qostime)), PMF_TIME_ARGS(earliest_time));
  if (qostime != -1 && PmfClockTime(qostime) <= earliest_time) {
    PMF_DEBUG_OBJECT(self, "we are late, drop frame");
    return false;
  }
  PMF_LOG_OBJECT(self, "decode frame");
  return true;
}

// Decodes the image in |data|. Streaming thread.
Image pmf_jasper_dec_get_picture(PmfJasperDec *self, const guint8 *data, guint size) {
  // The order of the locals matters, as they are destroyed in reverse. The stream keeps a pointer
  // to input and the codec one to route, so each must be declared after what it points to.
  MemoryInput input{data, size, 0};
  Stream stream = open_memory_input(&input);
  if (!stream) {
    PMF_DEBUG_OBJECT(self, "Failed to create inputstream.");
    return nullptr;
  }
  MessageRoute route{pmf_jasper_dec_debug, G_OBJECT(self)};
  Codec codec(opj_create_decompress(OPJ_CODEC_FORMAT(self->fmt)));
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_image_t *raw = nullptr;
  bool ok = codec != nullptr;
  if (ok) {
    // The handlers go in before set-up so that messages from set-up and header parsing reach the
    // debug category too.
    route_messages(codec.get(), &route);
    ok = opj_setup_decoder(codec.get(), &parameters) &&
         opj_read_header(stream.get(), codec.get(), &raw);
  }
  // Takes ownership at once, so that an image allocated for the header is freed on each failing
  // return below. It can be null here, but only while ok is false, so the area test does not touch
  // a null image.
  Image image(raw);
  if (ok) {
    // Frames are sized in ints: a larger image is not decoded at all.
    const guint64 area = guint64(image->x1 - MIN(image->x0, image->x1)) *
                         guint64(image->y1 - MIN(image->y0, image->y1));
    ok = area * 4 <= guint64(G_MAXINT) && opj_decode(codec.get(), stream.get(), image.get()) &&
         opj_end_decompress(codec.get(), stream.get());
  }
  if (!ok) {
    PMF_DEBUG_OBJECT(self, "Failed to decode image.");
    return nullptr;
  }
  // The image owns its samples, so it stays valid after the codec, the stream and input go out of
  // scope here.
  return image;
}

// An image this element cannot output. Streaming thread.
PmfFlowReturn unsupported_colour_space(PmfJasperDec *self) {
  PMF_DEBUG_OBJECT(self, "Decoded image has unsupported colour space.");
  // Unlike skip_image, this posts an error and returns a failing flow: a picture that decodes well
  // but has the wrong layout ends the stream, while a damaged one only costs that picture.
  PMF_ELEMENT_ERROR(self, STREAM, DECODE, (NULL), ("Unsupported colorspace"));
  return PMF_FLOW_ERROR;
}

// Picks the output format for |image| and sets the source caps; PMF_FLOW_OK when a format is
// set. Streaming thread.
PmfFlowReturn pmf_jasper_dec_negotiate(PmfJasperDec *self, opj_image_t *image) {
  const gint width = gint(image->x1 - image->x0);
  const gint height = gint(image->y1 - image->y0);
  const gint n = gint(image->numcomps);
  PMF_LOG_OBJECT(self, "%d x %d, %d components", width, height, n);

  int clrspc;
  if (self->clrspc == kColourSpaceUndefined) {
    clrspc = colour_space_from_openjpeg(image->color_space);
  } else {
    // A colour space from the container wins over what the decoded image says about itself, and
    // the image is relabelled to match. Only when the container gave none is the image's own value
    // used.
    PMF_LOG_OBJECT(self, "forcing container supplied colour space %d", self->clrspc);
    image->color_space = colour_space_to_openjpeg(self->clrspc);
    clrspc = self->clrspc;
  }
  if (width <= 0 || height <= 0 || n == 0 || clrspc == kColourSpaceUndefined) {
    PMF_DEBUG_OBJECT(self, "Failed to process decoded image.");
    return PMF_FLOW_NOT_NEGOTIATED;
  }

  bool changed = width != self->width || height != self->height || n != self->channels ||
                 clrspc != self->clrspc;
  // Must come before the loop, which indexes cwidth and cheight by component and has room for
  // four. Grey images, with their single component, end here.
  if (n != 3)
    return unsupported_colour_space(self);
  for (gint i = 0; i < n; ++i) {
    const opj_image_comp_t &comp = image->comps[i];
    PMF_LOG_OBJECT(self, "image component %d, %dx%d, depth %d, sgnd %d", i, gint(comp.w),
                   gint(comp.h), gint(comp.prec), gint(comp.sgnd));
    // With unsigned 8-bit samples only, fill_frame can store each sample as a byte with no shift
    // or offset.
    if (comp.prec != 8 || comp.sgnd)
      return unsupported_colour_space(self);
    // The component sizes are compared as well as the image size, because the subsampling can
    // change while width and height stay the same, and that calls for another output format.
    if (gint(comp.w) != self->cwidth[i] || gint(comp.h) != self->cheight[i]) {
      self->cwidth[i] = gint(comp.w);
      self->cheight[i] = gint(comp.h);
      changed = true;
    }
  }
  // Nothing relevant differs from the previous image, so the source caps, offsets and strides
  // already set still fit.
  if (!changed && self->format != 0)
    return PMF_FLOW_OK;

  // From here until the caps are set the format counts as missing. A failure below therefore
  // leaves 0, and the next image tries again even if its size matches the values stored now.
  self->format = PmfVideoFormat(0);
  self->channels = 3;
  self->width = width;
  self->height = height;
  PmfCaps *allowed = pmf_pad_get_allowed_caps(self->srcpad);
  if (!allowed) {
    PMF_DEBUG_OBJECT(self, "... but no peer, using template caps");
    // Copied so that both branches leave a reference that this function may release after
    // normalizing.
    allowed = pmf_caps_copy(pmf_pad_get_pad_template_caps(self->srcpad));
  }
  // Normalizing splits lists such as the set of fourccs into one structure per value, so that each
  // candidate below stands for a single format.
  PmfCaps *normalized = pmf_caps_normalize(allowed);
  pmf_caps_unref(allowed);
  PMF_LOG_OBJECT(self, "allowed source caps %" PMF_PTR_FORMAT, normalized);

  const int family = colour_family(clrspc);
  PmfVideoFormat format = PmfVideoFormat(0);
  // Candidates are tried in the order of the allowed caps and the first fit wins, so that order
  // acts as a preference.
  for (guint i = 0; i < pmf_caps_get_size(normalized) && format == 0; ++i) {
    PmfCaps *candidate =
        pmf_caps_new_full(pmf_structure_copy(pmf_caps_get_structure(normalized, i)), nullptr);
    PmfStructure *s = pmf_caps_get_structure(candidate, 0);
    // Size is fixed to that of the image before fixating, which would otherwise be free to pick a
    // value from the range.
    pmf_structure_set(s, "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, nullptr);
    pmf_pad_fixate_caps(self->srcpad, candidate);
    PMF_LOG_OBJECT(self, "checking caps %" PMF_PTR_FORMAT, candidate);
    PmfVideoFormat f;
    if (pmf_video_format_parse_caps(candidate, &f, nullptr, nullptr)) {
      // Components have no types: R, G, B or Y, Cb, Cr go by order.
      bool usable = false;
      if (pmf_video_format_is_rgb(f) && family == kColourFamilyRGB) {
        PMF_LOG_OBJECT(self, "trying RGB");
        usable = true;
      } else if (pmf_video_format_is_yuv(f) && family == kColourFamilyYCbCr) {
        PMF_LOG_OBJECT(self, "trying YUV");
        usable = true;
      }
      for (gint k = 0; usable && k < 3; ++k) {
        self->cmpt[k] = k;
        // No scaling is done, so each component must have exactly the size the format wants. For a
        // 320x240 picture with chroma of 160x120, I420 fits; Y42B wants 160x240 and v308 wants
        // 320x240, so both are passed over.
        usable = pmf_video_format_get_component_width(f, k, width) == self->cwidth[k] &&
                 pmf_video_format_get_component_height(f, k, height) == self->cheight[k];
      }
      if (usable)
        format = f;
    }
    pmf_caps_unref(candidate);
  }
  pmf_caps_unref(normalized);
  if (format == 0) {
    PMF_DEBUG_OBJECT(self, "Failed to determine output caps.");
    return PMF_FLOW_NOT_NEGOTIATED;
  }

  // One layout serves planar and packed formats: sample x of row r goes to offset + r * stride + x
  // * inc. In 24-bit RGB with red first, green has offset 1 and inc 3, so pixel 2 of row 0 puts
  // its green in byte 7. In a planar format inc is 1 and offset is where the plane starts.
  for (gint k = 0; k < 3; ++k) {
    self->offset[k] = pmf_video_format_get_component_offset(format, k, width, height);
    self->inc[k] = pmf_video_format_get_pixel_stride(format, k);
    self->stride[k] = pmf_video_format_get_row_stride(format, k, width);
  }
  self->image_size = guint(pmf_video_format_get_size(format, width, height));
  self->alpha = pmf_video_format_has_alpha(format);
  PmfCaps *caps = pmf_video_format_new_caps(format, width, height, self->framerate_numerator,
                                            self->framerate_denominator, 1, 1);
  PMF_DEBUG_OBJECT(self, "Set format to %d, size to %dx%d", int(format), width, height);
  const gboolean set = pmf_pad_set_caps(self->srcpad, caps);
  pmf_caps_unref(caps);
  if (!set) {
    PMF_DEBUG_OBJECT(self, "Failed to determine output caps.");
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // Stored only once the pad took the caps, so a non-zero format means that the caps and the
  // layout fields agree.
  self->format = format;
  return PMF_FLOW_OK;
}

// Writes the low 8 bits of every sample of |image| into |frame|. Streaming thread.
bool fill_frame(PmfJasperDec *self, const opj_image_t *image, guint8 *frame) {
  for (gint i = 0; i < self->channels; ++i) {
    const gint m = self->cmpt[i];
    const opj_image_comp_t &comp = image->comps[m];
    PMF_LOG_OBJECT(self, "retrieve component %d<=%d, size %dx%d, offset %d, inc %d, stride %d", i,
                   m, gint(comp.w), gint(comp.h), self->offset[i], self->inc[i], self->stride[i]);
    if (!comp.data)
      return false;
    for (guint r = 0; r < comp.h; ++r) {
      const OPJ_INT32 *row = comp.data + gsize(r) * comp.w;
      guint8 *out = frame + self->offset[i] + gsize(r) * self->stride[i];
      for (guint x = 0; x < comp.w; ++x)
        out[gsize(x) * self->inc[i]] = guint8(row[x]);
    }
  }
  PMF_LOG_OBJECT(self, "all components retrieved");
  return true;
}

// Skips an image that could not be decoded. Streaming thread.
PmfFlowReturn skip_image(PmfJasperDec *self) {
  // The warning goes to the application, while the OK flow keeps upstream sending, so that one bad
  // image does not end the stream.
  PMF_ELEMENT_WARNING(self, STREAM, DECODE, (NULL), (NULL));
  return PMF_FLOW_OK;
}

// Decodes one whole image (transfer full). Streaming thread.
PmfFlowReturn pmf_jasper_dec_chain(PmfPad *pad, PmfBuffer *buf) noexcept {
  PmfJasperDec *self = dec_of(pad);
  if (self->fmt < 0) {
    PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (NULL),
                      ("format wasn't negotiated before chain function"));
    pmf_buffer_unref(buf);
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  PMF_LOG_OBJECT(self, "buffer with ts: %" PMF_TIME_FORMAT,
                 PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(buf)));
  if (PMF_BUFFER_IS_DISCONT(buf))
    self->discont = TRUE;

  // Asked before any copying or decoding, so a late frame costs next to nothing. The gap it leaves
  // is marked on the next frame that goes out.
  if (!pmf_jasper_dec_do_qos(self, PMF_BUFFER_TIMESTAMP(buf))) {
    self->discont = TRUE;
    pmf_buffer_unref(buf);
    return PMF_FLOW_OK;
  }

  if (self->strip) {
    // Checked first because the sizes are unsigned: a 5-byte buffer minus 8 would wrap to a huge
    // length.
    if (PMF_BUFFER_SIZE(buf) < guint(self->strip)) {
      const guint size = PMF_BUFFER_SIZE(buf);
      pmf_buffer_unref(buf);
      PMF_ELEMENT_WARNING(self, STREAM, DECODE, (NULL),
                          ("buffer of %u bytes is shorter than its box header", size));
      return PMF_FLOW_OK;
    }
    PmfBuffer *sub =
        pmf_buffer_create_sub(buf, guint(self->strip), PMF_BUFFER_SIZE(buf) - guint(self->strip));
    // The sub-buffer replaces the input buffer from here on, so it has to carry the timestamps
    // that are copied to the output frame at the end.
    pmf_buffer_copy_metadata(sub, buf, PMF_BUFFER_COPY_TIMESTAMPS);
    pmf_buffer_unref(buf);
    buf = sub;
  }
  // Joined after stripping, so the box header does not end up between the two parts. With 20 bytes
  // of codec data and a 108-byte "image/x-j2c" buffer, the decoder sees 20 + 100 = 120 bytes. The
  // codec data itself is kept for the following buffers.
  if (self->codec_data) {
    PmfBuffer *joined = pmf_buffer_merge(self->codec_data, buf);
    pmf_buffer_copy_metadata(joined, buf, PMF_BUFFER_COPY_TIMESTAMPS);
    pmf_buffer_unref(buf);
    buf = joined;
  }

  Image image = pmf_jasper_dec_get_picture(self, PMF_BUFFER_DATA(buf), PMF_BUFFER_SIZE(buf));
  if (!image) {
    pmf_buffer_unref(buf);
    return skip_image(self);
  }
  PmfFlowReturn ret = pmf_jasper_dec_negotiate(self, image.get());
  if (ret != PMF_FLOW_OK) {
    pmf_buffer_unref(buf);
    return ret;
  }

  PmfBuffer *out = nullptr;
  // Comes after negotiation, which sets both image_size and the caps passed here.
  ret = pmf_pad_alloc_buffer_and_set_caps(self->srcpad, PMF_BUFFER_OFFSET_NONE,
                                          gint(self->image_size), PMF_PAD_CAPS(self->srcpad), &out);
  if (ret != PMF_FLOW_OK) {
    PMF_DEBUG_OBJECT(self, "Failed to create outbuffer - %s", pmf_flow_get_name(ret));
    pmf_buffer_unref(buf);
    return ret;
  }
  // Only three components are written to the frame, so alpha is filled in beforehand to make each
  // pixel opaque.
  if (self->alpha)
    std::memset(PMF_BUFFER_DATA(out), 255, PMF_BUFFER_SIZE(out));
  // The size is checked on the buffer actually received, before fill_frame writes to it with
  // offsets computed for image_size bytes.
  if (PMF_BUFFER_SIZE(out) < self->image_size ||
      !fill_frame(self, image.get(), PMF_BUFFER_DATA(out))) {
    PMF_DEBUG_OBJECT(self, "Failed to process decoded image.");
    pmf_buffer_unref(out);
    pmf_buffer_unref(buf);
    return skip_image(self);
  }
  // Frees the decoded samples, which take four bytes each, before the push, as downstream may hold
  // this thread for long.
  image.reset();

  pmf_buffer_copy_metadata(out, buf, PMF_BUFFER_COPY_TIMESTAMPS);
  pmf_buffer_unref(buf);
  // Cleared only when a frame is about to go out, so the mark outlasts images that were dropped or
  // skipped in between.
  if (self->discont) {
    PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
    self->discont = FALSE;
  }
  return pmf_pad_push(self->srcpad, out);
}

// Streaming thread.
gboolean pmf_jasper_dec_sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfJasperDec *self = dec_of(pad);
  switch (PMF_EVENT_TYPE(event)) {
    // After a flush the old lateness and segment no longer apply; keeping them could drop the
    // first frames after a seek.
    case PMF_EVENT_FLUSH_STOP:
      reset_qos(self);
      pmf_segment_init(&self->segment, PMF_FORMAT_TIME);
      self->discont = TRUE;
      break;
    case PMF_EVENT_NEWSEGMENT: {
      gboolean update;
      gdouble rate;
      PmfFormat format;
      gint64 start, stop, time;
      pmf_event_parse_new_segment(event, &update, &rate, &format, &start, &stop, &time);
      // A byte segment, as a file source may send, is accepted only if it starts at 0 with time 0.
      // It is replaced by an open-ended time segment from 0, because byte positions in the
      // compressed input mean nothing for the decoded frames. The old event is released here and
      // the new one goes downstream.
      if (format == PMF_FORMAT_BYTES) {
        if (start != 0 || time != 0) {
          PMF_WARNING_OBJECT(self,
                             "can't handle NEWSEGMENT event in BYTES format with a non-0 "
                             "start or non-0 time value");
          pmf_event_unref(event);
          return FALSE;
        }
        pmf_event_unref(event);
        format = PMF_FORMAT_TIME;
        start = 0;
        stop = -1;
        time = 0;
        event = pmf_event_new_new_segment(update, rate, format, start, stop, time);
      } else if (format != PMF_FORMAT_TIME) {
        PMF_WARNING_OBJECT(self, "unknown format received in NEWSEGMENT event");
        pmf_event_unref(event);
        return FALSE;
      }
      // Stored before the event is passed on; pmf_jasper_dec_do_qos turns timestamps into running
      // time with it.
      pmf_segment_set_newsegment(&self->segment, update, rate, format, start, stop, time);
      PMF_DEBUG_OBJECT(self, "NEWSEGMENT %" PMF_SEGMENT_FORMAT, &self->segment);
      break;
    }
    default:
      break;
  }
  return pmf_pad_push_event(self->srcpad, event);
}

// Any downstream thread.
gboolean pmf_jasper_dec_src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfJasperDec *self = dec_of(pad);
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_QOS) {
    gdouble proportion;
    PmfClockTimeDiff diff;
    PmfClockTime timestamp;
    pmf_event_parse_qos(event, &proportion, &diff, &timestamp);
    pmf::object_lock(self)->lock();
    self->proportion = proportion;
    // The difference is signed: a frame stamped 2 s that came 0.5 s late gives 2.5 s, while one
    // 0.5 s early gives 1.5 s. The event still goes upstream below, so other elements can react to
    // it.
    self->earliest_time = PmfClockTime(gint64(timestamp) + diff);
    pmf::object_lock(self)->unlock();
  }
  return pmf_pad_push_event(self->sinkpad, event);
}

// Application thread.
PmfStateChangeReturn pmf_jasper_dec_change_state(PmfElement *element,
                                                 PmfStateChange transition) noexcept {
  PmfJasperDec *self = PMF_JASPER_DEC(element);
  // The parent goes first: the reset clears streaming-thread fields without a lock, so it must
  // wait until the step down to READY has stopped the data flow.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_jasper_dec_parent_class)->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    pmf_jasper_dec_reset(self);
  return ret;
}

void pmf_jasper_dec_finalize(GObject *object) noexcept {
  PmfJasperDec *self = PMF_JASPER_DEC(object);
  if (self->codec_data)
    pmf_buffer_unref(self->codec_data);
  self->codec_data = nullptr;
  // Chained up to last, since the parent's finalize ends the instance and its fields cannot be
  // used afterwards.
  G_OBJECT_CLASS(pmf_jasper_dec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_jasper_dec_class_init(PmfJasperDecClass *klass) {
  if (!pmf_jasper_dec_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_jasper_dec_debug, "jp2kdec", 0, "Jasper JPEG2000 decoder");
  G_OBJECT_CLASS(klass)->finalize = pmf_jasper_dec_finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf_jasper_dec_change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(
      element_class, "Jasper JPEG2000 image decoder", "Codec/Decoder/Image",
      "Decodes JPEG2000 encoded images using jasper", "Plumora developers <dev@plumora.invalid>");
}

static void pmf_jasper_dec_init(PmfJasperDec *self) {
  self->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_setcaps_function(self->sinkpad, pmf_jasper_dec_sink_setcaps);
  pmf_pad_set_chain_function(self->sinkpad, pmf_jasper_dec_chain);
  pmf_pad_set_event_function(self->sinkpad, pmf_jasper_dec_sink_event);
  pmf_element_add_pad(PMF_ELEMENT(self), self->sinkpad);

  self->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(self->srcpad);
  pmf_pad_set_event_function(self->srcpad, pmf_jasper_dec_src_event);
  pmf_element_add_pad(PMF_ELEMENT(self), self->srcpad);

  // Sets the values for which zeroed memory is wrong, such as the unknown codec format, the
  // undefined colour space and the invalid earliest time.
  pmf_jasper_dec_reset(self);
}
