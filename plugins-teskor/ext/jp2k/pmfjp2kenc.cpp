// "jp2kenc": the JPEG 2000 image encoder over OpenJPEG.
#include "plugins-teskor/ext/jp2k/pmfjp2kenc.h"

#include <cstring>

#include "plugins-teskor/ext/jp2k/jp2kcaps.h"
#include "plugins-teskor/ext/jp2k/openjpeg_io.h"

// Turns each raw frame arriving on the sink pad into one compressed JPEG 2000 buffer on the source
// pad. The setcaps handler has to accept caps first: it records where each component lies in a
// frame, picks the output mode from what downstream takes and builds the OpenJPEG image. The chain
// handler then fills that image from the frame, encodes it into memory and copies the bytes into
// an output buffer, behind a box header in J2C mode. The image is reused from frame to frame until
// new caps replace it, or until the step from PAUSED to READY or finalization frees it.
PMF_DEBUG_CATEGORY(pmf_jasper_enc_debug);
#define PMF_CAT_DEFAULT pmf_jasper_enc_debug

// The element's type name differs from its instance record's.
typedef PmfJasperEnc PmfJp2kEnc;
typedef PmfJasperEncClass PmfJp2kEncClass;

namespace {

using namespace pmf::jp2k;

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS(PMF_JP2K_ALL_RGB_CAPS
                    "; "
                    "video/x-raw-yuv, format = (fourcc) { I420, YV12, v308 }, "
                    "width = (int) [ 1, max ], height = (int) [ 1, max ], "
                    "framerate = (fraction) [ 0, max ]"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("image/x-j2c, width = (int) [ 1, max ], height = (int) [ 1, max ], "
                    "fourcc = (PmfFourcc) { sRGB, sYUV },framerate = (fraction) [ 0, max ], "
                    "fields = (int) 1; "
                    "image/x-jpc, width = (int) [ 1, max ], height = (int) [ 1, max ], "
                    "fourcc = (PmfFourcc) { sRGB, sYUV },framerate = (fraction) [ 0, max ], "
                    "fields = (int) 1; "
                    "image/jp2"));

// The box header in front of an "image/x-j2c" code stream.
constexpr guint kBoxHeaderSize = 8;

// OpenJPEG's default number of resolutions, fewer for components too small for it.
constexpr int kMaxResolutions = 6;

// Indexed by PmfJasperEncMode, so the order must follow the enum's values 0, 1 and 2. peer_mode
// turns a matching index back into a mode, and setcaps names the source caps from the same table.
const char *const kModeMediaTypes[] = {"image/x-j2c", "image/x-jpc", "image/jp2"};

}  // namespace

// The macro declares static pmf_jasper_enc_init and pmf_jasper_enc_class_init at global scope and
// defines pmf_jasper_enc_parent_class, through which the overrides below chain up.
G_DEFINE_TYPE_WITH_CODE(PmfJp2kEnc, pmf_jasper_enc, PMF_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_PRESET, nullptr))

namespace {

PmfJasperEnc *enc_of(PmfPad *pad) {
  return PMF_JASPER_ENC(PMF_PAD_PARENT(pad));
}

opj_image_t *image_of(PmfJasperEnc *self) {
  return static_cast<opj_image_t *>(self->image);
}

// Clearing the pointer lets this run again with nothing left to free, as when finalization follows
// a reset.
void destroy_image(PmfJasperEnc *self) {
  if (self->image)
    opj_image_destroy(image_of(self));
  self->image = nullptr;
}

// State changes while no data flows, and instance set-up.
void pmf_jasper_enc_reset(PmfJasperEnc *self) {
  destroy_image(self);
  // The unknown codec is negative, which is what chain tests: frames are refused until setcaps
  // succeeds again.
  self->fmt = OPJ_CODEC_UNKNOWN;
  self->mode = PMF_JP2ENC_MODE_J2C;
  self->clrspc = kColourSpaceUndefined;
  self->format = PmfVideoFormat(0);
}

// The fraction |field| of |s|, or -1/-1 when absent.
void get_fraction_or_unset(const PmfStructure *s, const char *field, gint *num, gint *den) {
  // Absence as -1/-1 lets setcaps compare old and new fractions directly, and its later "den > 0"
  // tests then leave the field out of the source caps.
  if (!pmf_structure_get_fraction(s, field, num, den))
    *num = *den = -1;
}

// The output mode downstream asks for first; |mode| when it names none.
PmfJasperEncMode peer_mode(PmfJasperEnc *self, PmfJasperEncMode mode) {
  // The caps come with a reference that must be dropped on each path after the null check, the
  // early return inside the loop included.
  PmfCaps *peer = pmf_pad_peer_get_caps_reffed(self->srcpad);
  if (!peer)
    return mode;
  // Downstream's order decides, not the table's: for a peer listing "image/jp2" and then
  // "image/x-jpc" the first structure matches at m = 2, so the mode is JP2.
  for (guint i = 0; i < pmf_caps_get_size(peer); ++i) {
    const PmfStructure *s = pmf_caps_get_structure(peer, i);
    for (int m = 0; m < 3; ++m) {
      if (pmf_structure_has_name(s, kModeMediaTypes[m])) {
        pmf_caps_unref(peer);
        return PmfJasperEncMode(m);
      }
    }
  }
  pmf_caps_unref(peer);
  return mode;
}

// Streaming thread.
gboolean pmf_jasper_enc_sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfJasperEnc *self = enc_of(pad);
  PmfVideoFormat format;
  gint width, height;
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height)) {
    PMF_WARNING_OBJECT(self, "refused caps %" PMF_PTR_FORMAT, caps);
    return FALSE;
  }
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint fps_num, fps_den, par_num, par_den;
  get_fraction_or_unset(s, "framerate", &fps_num, &fps_den);
  get_fraction_or_unset(s, "pixel-aspect-ratio", &par_num, &par_den);
  // Repeated caps keep the image and skip negotiation. The test for an image matters after a
  // reset, which frees it but leaves the sizes and fractions as they were, so equal values alone
  // would not prove that the encoder is ready.
  if (self->image && format == self->format && width == self->width && height == self->height &&
      fps_num == self->fps_num && fps_den == self->fps_den && par_num == self->par_num &&
      par_den == self->par_den)
    return TRUE;

  self->format = format;
  self->width = width;
  self->height = height;
  self->fps_num = fps_num;
  self->fps_den = fps_den;
  self->par_num = par_num;
  self->par_den = par_den;
  // An alpha component is encoded as a fourth channel. The per-component arrays hold four entries,
  // which is the upper limit here.
  self->channels = pmf_video_format_has_alpha(format) ? 4 : 3;
  // The layout is worked out once per caps; write_components then needs just these numbers to find
  // a sample, whether the format is planar or packed.
  for (gint i = 0; i < self->channels; ++i) {
    self->cwidth[i] = pmf_video_format_get_component_width(format, i, width);
    self->cheight[i] = pmf_video_format_get_component_height(format, i, height);
    self->offset[i] = pmf_video_format_get_component_offset(format, i, width, height);
    self->stride[i] = pmf_video_format_get_row_stride(format, i, width);
    self->inc[i] = pmf_video_format_get_pixel_stride(format, i);
  }

  // The current mode is the fallback, so a peer that names no known type leaves the previous
  // choice, or J2C after a reset.
  self->mode = peer_mode(self, self->mode);
  const bool rgb = pmf_video_format_is_rgb(format);
  PmfCaps *src_caps = pmf_caps_new_simple(
      kModeMediaTypes[self->mode], "width", G_TYPE_INT, width, "height", G_TYPE_INT, height,
      "fourcc", PMF_TYPE_FOURCC,
      rgb ? PMF_MAKE_FOURCC('s', 'R', 'G', 'B') : PMF_MAKE_FOURCC('s', 'Y', 'U', 'V'), nullptr);
  if (fps_den > 0)
    pmf_caps_set_simple(src_caps, "framerate", PMF_TYPE_FRACTION, fps_num, fps_den, nullptr);
  if (par_den > 0)
    pmf_caps_set_simple(src_caps, "pixel-aspect-ratio", PMF_TYPE_FRACTION, par_num, par_den,
                        nullptr);
  const gboolean set = pmf_pad_set_caps(self->srcpad, src_caps);
  pmf_caps_unref(src_caps);
  if (!set) {
    PMF_WARNING_OBJECT(self, "Setting src caps failed");
    PMF_ELEMENT_ERROR(self, LIBRARY, SETTINGS, (NULL), (NULL));
    return FALSE;
  }

  // J2C and JPC both use the bare code stream codec; they differ only in the box header that chain
  // puts in front. For JP2, OpenJPEG writes the file's boxes itself.
  self->fmt = self->mode == PMF_JP2ENC_MODE_JP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K;
  self->clrspc = rgb ? kColourSpaceSRGB : kColourSpaceYCbCr;
  destroy_image(self);
  // Zeroed, so the component origins x0 and y0 stay 0, in line with the image origin set below.
  opj_image_cmptparm_t params[4] = {};
  for (gint i = 0; i < self->channels; ++i) {
    // The step is rounded up, so that a component of an odd-sized frame keeps its width.
    params[i].dx = OPJ_UINT32((width + self->cwidth[i] - 1) / self->cwidth[i]);
    // With a height of 5 and a component of 3 rows this gives (5 + 3 - 1) / 3 = 2, and 5 rows at
    // step 2 round up to 3 again. Plain division would give a step of 1, which stands for 5 rows.
    params[i].dy = OPJ_UINT32((height + self->cheight[i] - 1) / self->cheight[i]);
    params[i].w = OPJ_UINT32(self->cwidth[i]);
    params[i].h = OPJ_UINT32(self->cheight[i]);
    // Must match write_components, which reads each sample as one unsigned byte.
    params[i].prec = 8;
    params[i].sgnd = 0;
  }
  opj_image_t *image =
      opj_image_create(OPJ_UINT32(self->channels), params, colour_space_to_openjpeg(self->clrspc));
  // The old image is already gone here, so fmt goes back to unknown. This keeps the rule chain
  // relies on: a non-negative fmt means there is an image.
  if (!image) {
    self->fmt = OPJ_CODEC_UNKNOWN;
    PMF_ELEMENT_ERROR(self, LIBRARY, SETTINGS, (NULL), (NULL));
    return FALSE;
  }
  // opj_image_create sets up the components but leaves the image area to its caller. The area is
  // in full-frame coordinates, which the components' dx and dy steps divide.
  image->x0 = image->y0 = 0;
  image->x1 = OPJ_UINT32(width);
  image->y1 = OPJ_UINT32(height);
  self->image = image;
  return TRUE;
}

// Copies the frame's samples into the image's components. Streaming thread.
bool write_components(PmfJasperEnc *self, const guint8 *frame) {
  opj_image_t *image = image_of(self);
  for (gint i = 0; i < self->channels; ++i) {
    PMF_LOG_OBJECT(self, "write component %d<=%d, size %dx%d, offset %d, inc %d, stride %d", i, i,
                   self->cwidth[i], self->cheight[i], self->offset[i], self->inc[i],
                   self->stride[i]);
    // A reference, because the newly allocated sample array has to be stored in the image itself,
    // where the encoder looks for it.
    opj_image_comp_t &comp = image->comps[i];
    // Encoding a single tile takes the samples out of the image.
    if (!comp.data)
      comp.data = static_cast<OPJ_INT32 *>(
          opj_image_data_alloc(gsize(comp.w) * comp.h * sizeof(OPJ_INT32)));
    OPJ_INT32 *out = comp.data;
    if (!out)
      return false;
    // The output is packed with no row padding, so one running pointer fills it, while each input
    // row is found afresh from the stride. In a packed format inc steps over the other components'
    // bytes.
    for (gint r = 0; r < self->cheight[i]; ++r) {
      const guint8 *row = frame + self->offset[i] + gsize(r) * self->stride[i];
      for (gint x = 0; x < self->cwidth[i]; ++x)
        *out++ = row[gsize(x) * self->inc[i]];
    }
  }
  PMF_LOG_OBJECT(self, "all components written");
  return true;
}

// Encodes the image into |output|. Streaming thread.
bool encode_image(PmfJasperEnc *self, MemoryOutput *output) {
  // The caller must have filled the image with write_components for this very frame, since
  // encoding may take the samples away.
  opj_image_t *image = image_of(self);
  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  // Lossless: one layer without a rate, the reversible wavelet; SOP before every packet.
  params.tcp_numlayers = 1;
  params.tcp_rates[0] = 0;
  params.cp_disto_alloc = 1;
  params.csty |= 0x02;
  // YCbCr input gets no component transform.
  params.tcp_mct = self->clrspc == kColourSpaceSRGB ? 1 : 0;
  // Takes the shortest side over all components, so subsampled chroma counts too. Each further
  // resolution halves the sides: if the smallest is 10, then 2, 4 and 8 fit but 16 does not,
  // giving 4 resolutions. From 32 upwards the cap of 6 applies, and a side of 1 leaves a single
  // resolution.
  OPJ_UINT32 smallest = G_MAXUINT32;
  for (OPJ_UINT32 i = 0; i < image->numcomps; ++i)
    smallest = MIN(smallest, MIN(image->comps[i].w, image->comps[i].h));
  params.numresolution = 1;
  while (params.numresolution < kMaxResolutions &&
         (OPJ_UINT32(1) << params.numresolution) <= smallest)
    params.numresolution++;

  // Declared before the codec, which is handed its address for messages, so that it is destroyed
  // after the codec.
  MessageRoute route{pmf_jasper_enc_debug, G_OBJECT(self)};
  Codec codec(opj_create_compress(OPJ_CODEC_FORMAT(self->fmt)));
  Stream stream = open_memory_output(output);
  if (!codec || !stream)
    return false;
  route_messages(codec.get(), &route);
  // The order is OpenJPEG's required sequence, and the first step to fail skips the rest. Whatever
  // was already written to the output must then be discarded.
  return opj_setup_encoder(codec.get(), &params, image) &&
         opj_start_compress(codec.get(), image, stream.get()) &&
         opj_encode(codec.get(), stream.get()) && opj_end_compress(codec.get(), stream.get());
}

// Posts the encode error for a frame that could not be encoded. Streaming thread.
PmfFlowReturn encode_failed(PmfJasperEnc *self, const char *what) {
  // The text goes to the debug log alone; the posted error carries none. The input buffer is not
  // touched, so callers release it themselves.
  PMF_DEBUG_OBJECT(self, "%s", what);
  PMF_ELEMENT_ERROR(self, STREAM, ENCODE, (NULL), (NULL));
  return PMF_FLOW_ERROR;
}

// Encodes one frame (transfer full). Streaming thread.
PmfFlowReturn pmf_jasper_enc_chain(PmfPad *pad, PmfBuffer *buf) noexcept {
  PmfJasperEnc *self = enc_of(pad);
  if (self->fmt < 0) {
    PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (NULL),
                      ("format wasn't negotiated before chain function"));
    pmf_buffer_unref(buf);
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  PMF_LOG_OBJECT(self, "buffer with ts: %" PMF_TIME_FORMAT,
                 PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(buf)));
  // Fixed once per frame, as the size limit, the allocation and the copy below must all agree on
  // it.
  const guint prefix = self->mode == PMF_JP2ENC_MODE_J2C ? kBoxHeaderSize : 0;

  // A buffer shorter than a frame would be read past its end.
  const guint frame_size =
      guint(pmf_video_format_get_size(self->format, self->width, self->height));
  // The size is tested first, so a short buffer is never read. A longer one is accepted and its
  // surplus ignored.
  if (PMF_BUFFER_SIZE(buf) < frame_size || !write_components(self, PMF_BUFFER_DATA(buf))) {
    pmf_buffer_unref(buf);
    return encode_failed(self, "Failed to process input image.");
  }
  MemoryOutput output;
  if (!encode_image(self, &output)) {
    pmf_buffer_unref(buf);
    return encode_failed(self, "Failed to encode image.");
  }
  PMF_LOG_OBJECT(self, "image encoded");

  const std::size_t n = output.bytes.size();
  // The allocation takes the size as a gint, and the box header stores it in 32 bits; this bound
  // makes both conversions exact.
  if (n + prefix > std::size_t(G_MAXINT)) {
    pmf_buffer_unref(buf);
    return encode_failed(self, "Failed to process encoded image.");
  }
  PmfBuffer *out = nullptr;
  const PmfFlowReturn ret = pmf_pad_alloc_buffer_and_set_caps(
      self->srcpad, PMF_BUFFER_OFFSET_NONE, gint(n + prefix), PMF_PAD_CAPS(self->srcpad), &out);
  // The flow result is passed upstream unchanged and no error is posted, unlike the encoding
  // failures.
  if (ret != PMF_FLOW_OK) {
    PMF_DEBUG_OBJECT(self, "Failed to create outbuffer - %s", pmf_flow_get_name(ret));
    pmf_buffer_unref(buf);
    return ret;
  }
  // The allocation goes through the source pad, so the size obtained is checked before anything is
  // written.
  if (PMF_BUFFER_SIZE(out) < n + prefix) {
    pmf_buffer_unref(out);
    pmf_buffer_unref(buf);
    return encode_failed(self, "Failed to process encoded image.");
  }
  guint8 *data = PMF_BUFFER_DATA(out);
  if (prefix) {
    // The box length is big-endian and counts its own 8 bytes: a 1000-byte code stream gives 1008,
    // stored as 00 00 03 F0.
    const guint32 box_size = guint32(n + prefix);
    data[0] = guint8(box_size >> 24);
    data[1] = guint8(box_size >> 16);
    data[2] = guint8(box_size >> 8);
    data[3] = guint8(box_size);
    data[4] = 'j';
    data[5] = 'p';
    data[6] = '2';
    data[7] = 'c';
  }
  if (n)
    std::memcpy(data + prefix, output.bytes.data(), n);

  pmf_buffer_copy_metadata(out, buf, PMF_BUFFER_COPY_TIMESTAMPS);
  // The copy above is asked for timestamps only, so the discontinuity mark is carried over by
  // hand.
  if (PMF_BUFFER_IS_DISCONT(buf))
    PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
  pmf_buffer_unref(buf);
  return pmf_pad_push(self->srcpad, out);
}

// Application thread.
PmfStateChangeReturn pmf_jasper_enc_change_state(PmfElement *element,
                                                 PmfStateChange transition) noexcept {
  PmfJasperEnc *self = PMF_JASPER_ENC(element);
  // The parent goes first, so that the image is not freed before the parent has handled the
  // transition; the streaming thread works on that image without a lock. If the parent fails,
  // nothing is reset.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_jasper_enc_parent_class)->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    pmf_jasper_enc_reset(self);
  return ret;
}

void pmf_jasper_enc_finalize(GObject *object) noexcept {
  destroy_image(PMF_JASPER_ENC(object));
  G_OBJECT_CLASS(pmf_jasper_enc_parent_class)->finalize(object);
}

}  // namespace

// Has to stay outside the unnamed namespace to match the declaration made by the type macro.
static void pmf_jasper_enc_class_init(PmfJasperEncClass *klass) {
  if (!pmf_jasper_enc_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_jasper_enc_debug, "jp2kenc", 0, "Jasper JPEG2000 encoder");
  G_OBJECT_CLASS(klass)->finalize = pmf_jasper_enc_finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf_jasper_enc_change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(
      element_class, "Jasper JPEG2000 image encoder", "Codec/Encoder/Image",
      "Encodes video to JPEG2000 using jasper", "Plumora developers <dev@plumora.invalid>");
}

static void pmf_jasper_enc_init(PmfJasperEnc *self) {
  self->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_setcaps_function(self->sinkpad, pmf_jasper_enc_sink_setcaps);
  pmf_pad_set_chain_function(self->sinkpad, pmf_jasper_enc_chain);
  pmf_element_add_pad(PMF_ELEMENT(self), self->sinkpad);

  self->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  // The source caps are the ones setcaps puts on the pad, not something the pad negotiates.
  pmf_pad_use_fixed_caps(self->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(self), self->srcpad);

  // The reset destroys any image it finds, so the pointer has to be null before the call.
  self->image = nullptr;
  pmf_jasper_enc_reset(self);
}
