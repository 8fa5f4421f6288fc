// "xvidenc": raw video to MPEG-4 Part 2 through the Xvid library.
#include "plugins-teskor/ext/xvid/pmfxvidenc.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/ref.h>

#include <cstddef>
#include <cstring>

#include "plugins-teskor/ext/xvid/pmfxvid.h"
#include "plugins-teskor/ext/xvid/voptype.h"

// Created at class set-up.
PMF_DEBUG_CATEGORY_STATIC(xvidenc_debug);
#define PMF_CAT_DEFAULT xvidenc_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS(PMF_XVID_RAW_CAPS));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS(PMF_XVID_CODED_CAPS));

// The numbers go unchanged into create.profile in setup(), so they must stay the library's own
// profile values. The {0, NULL, NULL} row ends the list, as GLib requires, even though 0 is also
// the value of the first entry.
constexpr GEnumValue kProfiles[] = {
    {0, "UNP", "Unrestricted profile"},
    {8, "S_L0", "Simple profile, L0"},
    {1, "S_L1", "Simple profile, L1"},
    {2, "S_L2", "Simple profile, L2"},
    {3, "S_L3", "Simple profile, L3"},
    {145, "ARTS_L1", "Advanced real-time simple profile, L1"},
    {146, "ARTS_L2", "Advanced real-time simple profile, L2"},
    {147, "ARTS_L3", "Advanced real-time simple profile, L3"},
    {148, "ARTS_L4", "Advanced real-time simple profile, L4"},
    {240, "AS_L0", "Advanced simple profile, L0"},
    {241, "AS_L1", "Advanced simple profile, L1"},
    {242, "AS_L2", "Advanced simple profile, L2"},
    {243, "AS_L3", "Advanced simple profile, L3"},
    {244, "AS_L4", "Advanced simple profile, L4"},
    {0, NULL, NULL},
};
// build_frame_record() uses the chosen value as the starting bits of vol_flags: 0 leaves them
// empty and 1 sets the lowest bit. Another value here would switch on other stream flags.
constexpr GEnumValue kQuantTypes[] = {
    {0, "H263 quantization", "h263"}, {1, "MPEG quantization", "mpeg"}, {0, NULL, NULL}};
// The values are the cases of the switch in setup() and do not follow the order of this list: 1
// and 2 select the two-pass plugins, while 0 and 3 share the single-pass plugin and 3 adds a
// fixed-quantizer zone.
constexpr GEnumValue kPasses[] = {{0, "Constant Bitrate Encoding", "cbr"},
                                  {3, "Constant Quantizer", "quant"},
                                  {1, "VBR Encoding - Pass 1", "pass1"},
                                  {2, "VBR Encoding - Pass 2", "pass2"},
                                  {0, NULL, NULL}};

// The static cell keeps the registered type between calls, so the enum is registered once however
// often this runs. class_init calls it through PropertySpec::enum_type.
GType profiles_get_type() {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfXvidEncProfiles", kProfiles);
}
GType quant_types_get_type() {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfXvidEncQuantTypes", kQuantTypes);
}
GType passes_get_type() {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfXvidEncPasses", kPasses);
}

// Picks the g_param_spec_*() constructor in class_init. After that the kind is no longer
// consulted: the property accessors go by the value type of the specification.
enum class Kind { kInt, kBool, kEnum, kString };

// One property: its specification's terms and the field it sets.
struct PropertySpec {
  const char *name, *nick, *blurb;
  Kind kind;
  // The limits are used for kInt alone; def also serves kBool and kEnum.
  gint min, max, def;
  // A function rather than a GType, because enum types get their number at run time and the table
  // is constexpr. It is called for kEnum entries and is NULL in the others.
  GType (*enum_type)();
  // Byte offset in PmfXvidEnc. The accessors cast the address to the type that fits the kind, so
  // the field must be a gint for kInt and kEnum, a gboolean for kBool and an owned gchar pointer
  // for kString.
  std::size_t offset;
  const char *string_default;
};

#define FIELD(f) offsetof(PmfXvidEnc, f)
// Position sets the property id: "profile" is 1 and "container-frame-overhead" is 41. Adding a
// property takes one entry here, a field in the instance and a new count in the assertion below;
// the specification, the default and the accessors follow from the entry.
constexpr PropertySpec kProperties[] = {
    {"profile", "Profile", "XviD/MPEG-4 encoding profile", Kind::kEnum, 0, 0, 0, profiles_get_type,
     FIELD(profile), NULL},
    {"quant-type", "Quantizer Type", "Quantizer type", Kind::kEnum, 0, 0, 0, quant_types_get_type,
     FIELD(quant_type), NULL},
    {"pass", "Encoding pass/type", "Encoding pass/type", Kind::kEnum, 0, 0, 0, passes_get_type,
     FIELD(pass), NULL},
    {"bitrate", "Bitrate", "[CBR|PASS2] Target video bitrate (bps)", Kind::kInt, 0, G_MAXINT,
     1800000, NULL, FIELD(bitrate), NULL},
    {"quantizer", "Quantizer", "[QUANT] Quantizer to apply for constant quantizer mode", Kind::kInt,
     2, 31, 2, NULL, FIELD(quant), NULL},
    {"statsfile", "Statistics Filename", "[PASS1|PASS2] Filename to store data for 2-pass encoding",
     Kind::kString, 0, 0, 0, NULL, FIELD(filename), "xvid-stats.log"},
    {"max-key-interval", "Max. Key Interval",
     "Maximum number of frames between two keyframes (< 0 is in sec)", Kind::kInt, -100, G_MAXINT,
     -10, NULL, FIELD(max_key_interval), NULL},
    {"closed-gop", "Closed GOP", "Closed GOP", Kind::kBool, 0, 1, FALSE, NULL, FIELD(closed_gop),
     NULL},
    {"motion", "ME Quality", "Quality of Motion Estimation", Kind::kInt, 0, 6, 6, NULL,
     FIELD(motion), NULL},
    {"me-chroma", "ME Chroma", "Enable use of Chroma planes for Motion Estimation", Kind::kBool, 0,
     1, TRUE, NULL, FIELD(me_chroma), NULL},
    {"me-vhq", "ME DCT/Frequency", "Extent in which to use DCT to minimize encoding length",
     Kind::kInt, 0, 4, 1, NULL, FIELD(me_vhq), NULL},
    {"me-quarterpel", "ME Quarterpel", "Use quarter pixel precision for motion vector search",
     Kind::kBool, 0, 1, FALSE, NULL, FIELD(me_quarterpel), NULL},
    {"lumimasking", "Lumimasking",
     "Enable lumimasking - apply more compression to dark or bright areas", Kind::kBool, 0, 1,
     FALSE, NULL, FIELD(lumimasking), NULL},
    {"max-bframes", "Max B-Frames", "Maximum B-frames in a row", Kind::kInt, 0, G_MAXINT, 1, NULL,
     FIELD(max_bframes), NULL},
    {"bquant-ratio", "B-quantizer ratio", "Ratio in B-frame quantizer computation", Kind::kInt, 0,
     200, 150, NULL, FIELD(bquant_ratio), NULL},
    {"bquant-offset", "B-quantizer offset", "Offset in B-frame quantizer computation", Kind::kInt,
     0, 200, 100, NULL, FIELD(bquant_offset), NULL},
    {"bframe-threshold", "B-Frame Threshold",
     "Higher threshold yields more chance that B-frame is used", Kind::kInt, -255, 255, 0, NULL,
     FIELD(bframe_threshold), NULL},
    {"gmc", "Global Motion Compensation",
     "Allow generation of Sprite Frames for Pan/Zoom/Rotating images", Kind::kBool, 0, 1, FALSE,
     NULL, FIELD(gmc), NULL},
    {"trellis", "Trellis Quantization", "Enable Trellis Quantization", Kind::kBool, 0, 1, FALSE,
     NULL, FIELD(trellis), NULL},
    {"interlaced", "Interlaced Material", "Enable for interlaced video material", Kind::kBool, 0, 1,
     FALSE, NULL, FIELD(interlaced), NULL},
    {"cartoon", "Cartoon Material", "Adjust thresholds for flat looking cartoons", Kind::kBool, 0,
     1, FALSE, NULL, FIELD(cartoon), NULL},
    {"greyscale", "Disable Chroma", "Do not write chroma data in encoded video", Kind::kBool, 0, 1,
     FALSE, NULL, FIELD(greyscale), NULL},
    {"hqacpred", "High quality AC prediction", "Enable high quality AC prediction", Kind::kBool, 0,
     1, TRUE, NULL, FIELD(hqacpred), NULL},
    {"max-iquant", "Max Quant I-Frames", "Upper bound for I-frame quantization", Kind::kInt, 0, 31,
     31, NULL, FIELD(max_iquant), NULL},
    {"min-iquant", "Min Quant I-Frames", "Lower bound for I-frame quantization", Kind::kInt, 0, 31,
     2, NULL, FIELD(min_iquant), NULL},
    {"max-pquant", "Max Quant P-Frames", "Upper bound for P-frame quantization", Kind::kInt, 0, 31,
     31, NULL, FIELD(max_pquant), NULL},
    {"min-pquant", "Min Quant P-Frames", "Lower bound for P-frame quantization", Kind::kInt, 0, 31,
     2, NULL, FIELD(min_pquant), NULL},
    {"max-bquant", "Max Quant B-Frames", "Upper bound for B-frame quantization", Kind::kInt, 0, 31,
     31, NULL, FIELD(max_bquant), NULL},
    {"min-bquant", "Min Quant B-Frames", "Lower bound for B-frame quantization", Kind::kInt, 0, 31,
     2, NULL, FIELD(min_bquant), NULL},
    {"reaction-delay-factor", "Reaction Delay Factor", "[CBR] Reaction delay factor", Kind::kInt,
     -1, 100, -1, NULL, FIELD(reaction_delay_factor), NULL},
    {"averaging-period", "Averaging Period",
     "[CBR] Number of frames for which XviD averages bitrate", Kind::kInt, -1, 100, -1, NULL,
     FIELD(averaging_period), NULL},
    {"buffer", "Buffer Size", "[CBR] Size of the video buffers", Kind::kInt, -1, G_MAXINT, -1, NULL,
     FIELD(buffer), NULL},
    {"keyframe-boost", "Keyframe boost", "[PASS2] Bitrate boost for keyframes", Kind::kInt, 0, 100,
     0, NULL, FIELD(keyframe_boost), NULL},
    {"curve-compression-high", "Curve Compression High",
     "[PASS2] Shrink factor for upper part of bitrate curve", Kind::kInt, 0, 100, 0, NULL,
     FIELD(curve_compression_high), NULL},
    {"curve-compression-low", "Curve Compression Low",
     "[PASS2] Growing factor for lower part of bitrate curve", Kind::kInt, 0, 100, 0, NULL,
     FIELD(curve_compression_low), NULL},
    {"flow-control-strength", "Flow Control Strength",
     "[PASS2] Overflow control strength per frame", Kind::kInt, -1, 100, 5, NULL,
     FIELD(overflow_control_strength), NULL},
    {"max-overflow-improvement", "Max Overflow Improvement",
     "[PASS2] Amount in % that flow control can increase frame size compared to ideal curve",
     Kind::kInt, -1, 100, 5, NULL, FIELD(max_overflow_improvement), NULL},
    {"max-overflow-degradation", "Max Overflow Degradation",
     "[PASS2] Amount in % that flow control can decrease frame size compared to ideal curve",
     Kind::kInt, -1, 100, 5, NULL, FIELD(max_overflow_degradation), NULL},
    {"keyframe-reduction", "Keyframe Reduction",
     "[PASS2] Keyframe size reduction in % of those within threshold", Kind::kInt, -1, 100, 20,
     NULL, FIELD(kfreduction), NULL},
    {"keyframe-threshold", "Keyframe Threshold",
     "[PASS2] Distance between keyframes not to be subject to reduction", Kind::kInt, -1, 100, 1,
     NULL, FIELD(kfthreshold), NULL},
    {"container-frame-overhead", "Container Frame Overhead",
     "[PASS2] Average container overhead per frame", Kind::kInt, -1, 100, -1, NULL,
     FIELD(container_frame_overhead), NULL},
};
#undef FIELD
// Property ids run from 1 to this count, and the accessors refuse larger ones.
static_assert(std::size(kProperties) == 41);

// Motion-search flags by "motion".
constexpr int kMotionPresets[] = {
    0,
    0,
    0,
    0,
    XVID_ME_HALFPELREFINE16,
    XVID_ME_HALFPELREFINE16 | XVID_ME_ADVANCEDDIAMOND16,
    XVID_ME_HALFPELREFINE16 | XVID_ME_EXTSEARCH16 | XVID_ME_HALFPELREFINE8 | XVID_ME_USESQUARES16};
// Pins the combined flags of the highest preset at compile time, so a library header with other
// flag values stops the build. The table has one entry for each value of "motion", 0 to 6.
static_assert(kMotionPresets[6] == 1108);

// Key of the data that class_init attaches to each specification from the table. Its presence is
// also the mark that tells these properties from inherited ones.
GQuark param_spec_data_quark() {
  static GQuark quark = g_quark_from_static_string("xvid-enc-param-spec-data");
  return quark;
}

}  // namespace

// The macro declares pmf_xvidenc_init() and pmf_xvidenc_class_init() as static functions at global
// scope, which is why those two are defined outside the unnamed namespace. It also defines
// pmf_xvidenc_parent_class, used below to chain up.
G_DEFINE_TYPE_WITH_CODE(PmfXvidEnc, pmf_xvidenc, PMF_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_PRESET, nullptr))

namespace {

// The field |pspec| controls, or NULL for a specification without the mark.
gpointer field_of(PmfXvidEnc *enc, GParamSpec *pspec) {
  gpointer data = g_param_spec_get_qdata(pspec, param_spec_data_quark());
  // The stored value is the offset plus one, so NULL can only mean that the mark is absent. A
  // field at offset 200 is stored as 201 and found again at enc + 200.
  if (!data)
    return NULL;
  return reinterpret_cast<guint8 *>(enc) + (GPOINTER_TO_SIZE(data) - 1);
}

// Stores the value and does not touch a running encoder. Settings read by setup() take effect when
// caps are next set, and those read by build_frame_record() when the frame record is next built.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  if (prop_id > std::size(kProperties)) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  gpointer field = field_of(PMF_XVID_ENC(object), pspec);
  if (!field)
    return;
  // The int, boolean and string types are compile-time constants and can be case labels. Enum
  // types are registered at run time, so they are handled under default.
  switch (G_PARAM_SPEC_VALUE_TYPE(pspec)) {
    case G_TYPE_INT:
      *static_cast<gint *>(field) = g_value_get_int(value);
      break;
    case G_TYPE_BOOLEAN:
      *static_cast<gboolean *>(field) = g_value_get_boolean(value);
      break;
    case G_TYPE_STRING:
      // The field owns its string. The old one is freed first, which is harmless for the NULL it
      // holds at the start, and a NULL value leaves the field NULL.
      g_free(*static_cast<gchar **>(field));
      *static_cast<gchar **>(field) = g_value_dup_string(value);
      break;
    default:
      if (G_IS_PARAM_SPEC_ENUM(pspec))
        *static_cast<gint *>(field) = g_value_get_enum(value);
      else
        *static_cast<guint *>(field) = g_value_get_flags(value);
      break;
  }
}

// Mirror of set_property(): the same id check, the same field lookup and the same choice by value
// type. A property kind added to one must be added to the other.
void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  if (prop_id > std::size(kProperties)) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  gpointer field = field_of(PMF_XVID_ENC(object), pspec);
  if (!field)
    return;
  switch (G_PARAM_SPEC_VALUE_TYPE(pspec)) {
    case G_TYPE_INT:
      g_value_set_int(value, *static_cast<gint *>(field));
      break;
    case G_TYPE_BOOLEAN:
      g_value_set_boolean(value, *static_cast<gboolean *>(field));
      break;
    case G_TYPE_STRING:
      // The value receives its own copy, so the caller does not depend on the element's string
      // staying in place.
      g_value_set_string(value, *static_cast<gchar **>(field));
      break;
    default:
      if (G_IS_PARAM_SPEC_ENUM(pspec))
        g_value_set_enum(value, *static_cast<gint *>(field));
      else if (G_IS_PARAM_SPEC_FLAGS(pspec))
        g_value_set_flags(value, *static_cast<guint *>(field));
      else
        g_critical("%s does not yet support type %s", G_STRFUNC,
                   g_type_name(G_PARAM_SPEC_VALUE_TYPE(pspec)));
      break;
  }
}

// The size of the buffer the library encodes one frame into. It writes without bounds
// checks, and a small intra frame with its headers can exceed the raw frame, so the buffer
// holds two raw frames and room for the stream headers.
gint output_buffer_size(const PmfXvidEnc *enc) {
  // A raw frame of 115200 bytes gives 2 * 115200 + 4096 = 234496 bytes. The result follows the
  // current format fields, so it is meaningful only after setcaps has filled them.
  return 2 * pmf_xvid_image_get_size(enc->csp, enc->width, enc->height) + 4096;
}

// Creates the library's encoder from the properties and the negotiated format. The format fields
// must already be set, and enc->handle must be NULL, because it is overwritten without destroying
// an earlier instance. On failure the handle stays NULL and chain refuses data.
gboolean setup(PmfXvidEnc *enc) {
  xvid_enc_create_t create;
  // Fields not assigned below must reach the library as zero, among them num_zones when no fixed
  // quantizer is asked for.
  std::memset(&create, 0, sizeof(create));
  create.version = PMF_XVID_API_VERSION;
  create.profile = enc->profile;
  create.width = enc->width;
  create.height = enc->height;
  // The frame rate is passed as fbase / fincr, the numerator and denominator from the caps:
  // 30000/1001 gives fbase 30000 and fincr 1001.
  create.fbase = enc->fbase;
  create.fincr = enc->fincr;
  create.max_bframes = enc->max_bframes;
  create.bquant_ratio = enc->bquant_ratio;
  create.bquant_offset = enc->bquant_offset;
  // An unpacked stream: every container and player reads its B-pictures, each a packet of its
  // own at its own time (a packed one, DivX-style, hides them in the packet before).
  create.global = enc->closed_gop ? XVID_GLOBAL_CLOSED_GOP : 0;
  // A negative setting is in seconds and is turned into frames. The default -10 gives 10 * 25 / 1
  // = 250 frames at 25/1, and 10 * 30000 / 1001 = 299 at 30000/1001, rounded down. Multiplying
  // first keeps the fraction of the rate, and a zero fincr gives 0 instead of a division by zero.
  create.max_key_interval =
      enc->max_key_interval >= 0
          ? enc->max_key_interval
          : (enc->fincr ? -enc->max_key_interval * enc->fbase / enc->fincr : 0);
  // The library indexes these limits by picture type: 0 for I, 1 for P and 2 for B.
  create.min_quant[0] = enc->min_iquant;
  create.min_quant[1] = enc->min_pquant;
  create.min_quant[2] = enc->min_bquant;
  create.max_quant[0] = enc->max_iquant;
  create.max_quant[1] = enc->max_pquant;
  create.max_quant[2] = enc->max_bquant;

  // Despite its name it lets 0 through: -1 becomes 0 and 5 stays 5. Settings that may be -1 are
  // passed to the library as 0 that way.
  auto positive = [](gint value) { return value < 0 ? 0 : value; };
  // Slot 0 takes the rate control chosen below and slot 1 the optional lumimasking. The array is
  // not cleared, so num_plugins must count just the slots that were filled. The records are
  // declared outside the switch because create points at them until the create call returns.
  xvid_enc_plugin_t plugins[2];
  xvid_plugin_single_t single;
  xvid_plugin_2pass1_t pass1;
  xvid_plugin_2pass2_t pass2;
  xvid_enc_zone_t zone;
  std::memset(&single, 0, sizeof(single));
  std::memset(&pass1, 0, sizeof(pass1));
  std::memset(&pass2, 0, sizeof(pass2));
  std::memset(&zone, 0, sizeof(zone));
  switch (enc->pass) {
    // The first pass writes its statistics to the file that the second pass reads, so both runs
    // need the same "statsfile".
    case 1:
      pass1.version = PMF_XVID_API_VERSION;
      pass1.filename = enc->filename;
      plugins[0] = {xvid_plugin_2pass1, &pass1};
      break;
    case 2:
      pass2.version = PMF_XVID_API_VERSION;
      pass2.bitrate = enc->bitrate;
      pass2.filename = enc->filename;
      pass2.keyframe_boost = enc->keyframe_boost;
      pass2.curve_compression_high = enc->curve_compression_high;
      pass2.curve_compression_low = enc->curve_compression_low;
      pass2.overflow_control_strength = positive(enc->overflow_control_strength);
      pass2.max_overflow_improvement = positive(enc->max_overflow_improvement);
      pass2.max_overflow_degradation = positive(enc->max_overflow_degradation);
      pass2.kfreduction = positive(enc->kfreduction);
      pass2.kfthreshold = positive(enc->kfthreshold);
      pass2.container_frame_overhead = positive(enc->container_frame_overhead);
      plugins[0] = {xvid_plugin_2pass2, &pass2};
      break;
    // Serves constant bitrate (0) and constant quantizer (3).
    default:
      single.version = PMF_XVID_API_VERSION;
      single.bitrate = enc->bitrate;
      single.reaction_delay_factor = positive(enc->reaction_delay_factor);
      single.averaging_period = positive(enc->averaging_period);
      single.buffer = positive(enc->buffer);
      plugins[0] = {xvid_plugin_single, &single};
      // One zone starting at frame 0, with no later zone to end it, fixes the quantizer for the
      // whole stream. The quantizer is increment / base, so a setting of 4 is passed as 4 / 1.
      if (enc->pass == 3) {
        zone.frame = 0;
        zone.mode = XVID_ZONE_QUANT;
        zone.increment = enc->quant;
        zone.base = 1;
        create.zones = &zone;
        create.num_zones = 1;
      }
      break;
  }
  create.num_plugins = 1;
  if (enc->lumimasking) {
    plugins[1] = {xvid_plugin_lumimasking, NULL};
    create.num_plugins = 2;
  }
  create.plugins = plugins;

  // Creation takes no handle; the new one comes back in create.handle. A negative result is an
  // error code.
  const int ret = xvid_encore(NULL, XVID_ENC_CREATE, &create, NULL);
  if (ret < 0) {
    PMF_DEBUG_OBJECT(enc, "Error setting up xvid encoder: %s (%d)", pmf_xvid_error(ret), ret);
    return FALSE;
  }
  enc->handle = create.handle;
  return TRUE;
}

// Builds the settings shared by the frames of one format. encode() copies the record and adds the
// buffers, so the result can be cached in xframe_cache. The caller owns it and releases it with
// g_free().
xvid_enc_frame_t *build_frame_record(const PmfXvidEnc *enc) {
  xvid_enc_frame_t *frame = g_new0(xvid_enc_frame_t, 1);
  frame->version = PMF_XVID_API_VERSION;
  frame->vol_flags = enc->quant_type;
  if (enc->me_quarterpel)
    frame->vol_flags |= XVID_VOL_QUARTERPEL;
  if (enc->gmc)
    frame->vol_flags |= XVID_VOL_GMC;
  if (enc->interlaced)
    frame->vol_flags |= XVID_VOL_INTERLACING;
  // Equal terms mean square pixels whatever their size, so 1/1 and 2/2 both use the predefined
  // code. A ratio such as 12/11 is written out in the extended form.
  if (enc->par_width == enc->par_height) {
    frame->par = XVID_PAR_11_VGA;
  } else {
    frame->par = XVID_PAR_EXT;
    frame->par_width = enc->par_width;
    frame->par_height = enc->par_height;
  }
  frame->vop_flags = XVID_VOP_HALFPEL;
  if (enc->me_vhq > 0)
    frame->vop_flags |= XVID_VOP_MODEDECISION_RD;
  // Motion levels 5 and 6 also allow four vectors per macroblock.
  if (enc->motion > 4)
    frame->vop_flags |= XVID_VOP_INTER4V;
  if (enc->trellis)
    frame->vop_flags |= XVID_VOP_TRELLISQUANT;
  if (enc->hqacpred)
    frame->vop_flags |= XVID_VOP_HQACPRED;
  if (enc->greyscale)
    frame->vop_flags |= XVID_VOP_GREYSCALE;
  if (enc->cartoon)
    frame->vop_flags |= XVID_VOP_CARTOON;
  // The property's own range is already 0 to 6; the clamp keeps the table index valid for other
  // values too.
  frame->motion = kMotionPresets[CLAMP(enc->motion, 0, 6)];
  if (enc->me_chroma)
    frame->motion |= XVID_ME_CHROMA_PVOP | XVID_ME_CHROMA_BVOP;
  // The "me-vhq" levels add up. Level 1 gives just the rate-distortion mode decision set above, 2
  // adds refinement for 16x16 blocks, 3 adds 8x8 blocks and the prediction check, and 4 adds the
  // extended search. A setting of 3 therefore carries the flags of 1, 2 and 3.
  if (enc->me_vhq >= 2)
    frame->motion |= XVID_ME_HALFPELREFINE16_RD | XVID_ME_QUARTERPELREFINE16_RD;
  if (enc->me_vhq >= 3)
    frame->motion |=
        XVID_ME_HALFPELREFINE8_RD | XVID_ME_QUARTERPELREFINE8_RD | XVID_ME_CHECKPREDICTION_RD;
  if (enc->me_vhq >= 4)
    frame->motion |= XVID_ME_EXTSEARCH_RD;
  if (enc->me_quarterpel)
    frame->motion |= XVID_ME_QUARTERPELREFINE16 | XVID_ME_QUARTERPELREFINE8;
  if (enc->gmc)
    frame->motion |= XVID_ME_GME_REFINE;
  if (enc->cartoon)
    frame->motion |= XVID_ME_DETECT_STATIC_MOTION;
  // Motion level 0 makes each picture an intra picture, so no motion search is needed. At other
  // levels the library chooses the picture type.
  frame->type = enc->motion == 0 ? XVID_TYPE_IVOP : XVID_TYPE_AUTO;
  frame->bframe_threshold = enc->bframe_threshold;
  frame->input.csp = enc->csp;
  return frame;
}

// Gives |coded| the time and duration of the oldest input still waiting, which is dropped.
void take_oldest_time(PmfXvidEnc *enc, PmfBuffer *coded) {
  // Inputs queue in arrival order, which is presentation order, so the head belongs to the next
  // picture to be shown. With an empty queue the picture keeps the time it had.
  auto *input = static_cast<PmfBuffer *>(g_queue_pop_head(enc->delay));
  if (input == NULL)
    return;
  PMF_BUFFER_TIMESTAMP(coded) = PMF_BUFFER_TIMESTAMP(input);
  PMF_BUFFER_DURATION(coded) = PMF_BUFFER_DURATION(input);
  pmf_buffer_unref(input);
}

// Pushes (when |send|) or drops the held pictures, the reference first with its time.
PmfFlowReturn release_held(PmfXvidEnc *enc, gboolean send) {
  PmfFlowReturn ret = PMF_FLOW_OK;
  bool first = true;
  // Take inputs 0 to 3 coded as I0 P3 B1 B2. P3 releases I0, which takes time 0. B1 and B2 take
  // times 1 and 2 on arrival and queue behind P3. The next reference or the end then gives P3 time
  // 3 and sends P3, B1, B2: decode order with presentation times.
  while (auto *coded = static_cast<PmfBuffer *>(g_queue_pop_head(enc->held))) {
    // Just the head can be a reference still without a time. A later picture with an invalid time
    // has already used up its input, which had none, and must not take a second one.
    if (first && !PMF_BUFFER_TIMESTAMP_IS_VALID(coded))
      take_oldest_time(enc, coded);
    first = false;
    // After a failed push the remaining pictures are dropped, so the queue ends empty either way
    // and the first failure is returned.
    if (send && ret == PMF_FLOW_OK)
      ret = pmf_pad_push(enc->srcpad, coded);
    else
      pmf_buffer_unref(coded);
  }
  return ret;
}

// Puts |coded| (transfer full), the library's next picture in decode order, in presentation
// order. A B-picture is shown before the reference picture coded ahead of it: it takes the
// oldest waiting time at once. A reference picture is shown after the B-pictures coded after
// it, so it waits for the next reference picture (or the end), which sends it and them.
PmfFlowReturn order_picture(PmfXvidEnc *enc, PmfBuffer *coded, gboolean send) {
  const pmf::xvid::VopType type =
      pmf::xvid::first_vop_type(PMF_BUFFER_DATA(coded), PMF_BUFFER_SIZE(coded));
  // An unset time marks a reference picture whose time is still to come; release_held() tests for
  // it.
  PMF_BUFFER_TIMESTAMP(coded) = PMF_CLOCK_TIME_NONE;
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (type == pmf::xvid::VopType::kBidirectional)
    take_oldest_time(enc, coded);
  else
    ret = release_held(enc, send);
  // The picture is queued even when the release failed, so it keeps an owner and is freed by a
  // later release.
  g_queue_push_tail(enc->held, coded);
  return ret;
}

// Encodes |input| (NULL when draining with |record|), which waits for its picture in |delay|
// (the reference is taken). The coded picture in |*out| (transfer full) or NULL. Returns the
// library's result. Streaming thread.
int encode(PmfXvidEnc *enc, const xvid_enc_frame_t &record, PmfBuffer *input, PmfBuffer **out) {
  *out = NULL;
  // The library writes results such as out_flags into the record, so it works on a copy and the
  // cached one stays unchanged.
  xvid_enc_frame_t frame = record;
  const gint size = output_buffer_size(enc);
  PmfBuffer *outbuf = pmf_buffer_new_and_alloc(guint(size));
  frame.bitstream = PMF_BUFFER_DATA(outbuf);
  frame.length = size;
  // Without input the record's colourspace is XVID_CSP_NULL, which asks the library for a picture
  // it still holds.
  if (input)
    pmf_xvid_image_fill(&frame.input, PMF_BUFFER_DATA(input), enc->csp, enc->width, enc->height);
  xvid_enc_stats_t stats;
  std::memset(&stats, 0, sizeof(stats));
  stats.version = PMF_XVID_API_VERSION;
  PMF_LOG_OBJECT(enc, "encoding frame into buffer of size %d", size);
  // A negative result is an error or, when draining, the end; 0 means the input was accepted but
  // no picture is ready; a positive result is the number of bytes written.
  const int ret = xvid_encore(enc->handle, XVID_ENC_ENCODE, &frame, &stats);
  if (ret < 0) {
    // Draining normally finishes with a negative code, so a warning is posted just for a real
    // input. A rejected input is released here and never enters the delay queue, since no coded
    // picture will claim its time.
    if (input) {
      PMF_ELEMENT_WARNING(enc, LIBRARY, ENCODE, (NULL),
                          ("Error encoding xvid frame: %s (%d)", pmf_xvid_error(ret), ret));
      pmf_buffer_unref(input);
    }
    pmf_buffer_unref(outbuf);
    return ret;
  }
  // Queued before the test for output, because an input without a picture yet still has one to
  // come. It must also be in place before order_picture() runs, which may hand out this very
  // input's time.
  if (input)
    g_queue_push_tail(enc->delay, input);
  if (ret == 0) {
    PMF_LOG_OBJECT(enc, "xvid produced no output");
    pmf_buffer_unref(outbuf);
    return 0;
  }
  PMF_LOG_OBJECT(enc, "xvid produced output of size %d", ret);
  // Cuts the oversized buffer down to the bytes written. The sub-buffer keeps the memory alive, so
  // the reference to the whole buffer can be dropped at once.
  PmfBuffer *coded = pmf_buffer_create_sub(outbuf, 0, guint(ret));
  pmf_buffer_unref(outbuf);
  // Marks pictures that cannot be decoded on their own, so that elements downstream can find the
  // key frames.
  if (!(frame.out_flags & XVID_KEYFRAME))
    PMF_BUFFER_FLAG_SET(coded, PMF_BUFFER_FLAG_DELTA_UNIT);
  pmf_buffer_set_caps(coded, PMF_PAD_CAPS(enc->srcpad));
  *out = coded;
  return ret;
}

// Empties the library of the pictures it holds and sends them, with those held for their
// order, when |send|; drops every input still waiting. Streaming thread (or the state change,
// with streaming stopped).
void flush_buffers(PmfXvidEnc *enc, gboolean send) {
  // Without an encoder the queues hold nothing, because encode() fills them and runs only with a
  // handle.
  if (!enc->handle)
    return;
  PMF_DEBUG_OBJECT(enc, "flushing buffers with sending %d", send);
  xvid_enc_frame_t record;
  std::memset(&record, 0, sizeof(record));
  record.version = PMF_XVID_API_VERSION;
  // The null colourspace turns each encode call into a request for a held picture.
  record.input.csp = XVID_CSP_NULL;
  // The library holds no more pictures than inputs wait; it ends with its end code.
  for (guint left = g_queue_get_length(enc->delay); left > 0; left--) {
    PmfBuffer *out = NULL;
    if (encode(enc, record, NULL, &out) <= 0)
      break;
    order_picture(enc, out, send);
  }
  // Must come before the waiting inputs are dropped: the last reference picture still takes its
  // time from that queue.
  release_held(enc, send);
  while (auto *buffer = static_cast<PmfBuffer *>(g_queue_pop_head(enc->delay)))
    pmf_buffer_unref(buffer);
}

// Pictures still inside the library are lost here, so callers that want them sent run
// flush_buffers() first. Without a handle it does nothing, so it can be called repeatedly.
void destroy_encoder(PmfXvidEnc *enc) {
  if (!enc->handle)
    return;
  xvid_encore(enc->handle, XVID_ENC_DESTROY, NULL, NULL);
  enc->handle = NULL;
}

// Takes ownership of the buffer and passes it on to encode(), or releases it on the early exits. A
// missing handle means that setcaps has not succeeded for the current format.
PmfFlowReturn pmf_xvidenc_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfXvidEnc *enc = PMF_XVID_ENC(PMF_PAD_PARENT(pad));
  if (!enc->handle) {
    PMF_ELEMENT_ERROR(enc, CORE, NEGOTIATION, (NULL),
                      ("format wasn't negotiated before chain function"));
    pmf_buffer_unref(buffer);
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // A buffer shorter than a frame would be read past its end.
  if (gint64(PMF_BUFFER_SIZE(buffer)) <
      pmf_xvid_image_get_size(enc->csp, enc->width, enc->height)) {
    // Just this buffer is dropped; returning OK lets the stream go on with the next one.
    PMF_ELEMENT_WARNING(enc, STREAM, FORMAT, (NULL),
                        ("buffer of %u bytes is smaller than a frame", PMF_BUFFER_SIZE(buffer)));
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  PMF_LOG_OBJECT(enc, "Received buffer of time %" PMF_TIME_FORMAT ", size %d",
                 PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(buffer)), PMF_BUFFER_SIZE(buffer));
  // Built at the first buffer after new caps, so frame settings changed up to that moment still
  // count. Later changes wait until setcaps clears the record.
  if (!enc->xframe_cache)
    enc->xframe_cache = build_frame_record(enc);
  PmfBuffer *out = NULL;
  // The result is not needed here: on an error, or when the library holds the picture back, out is
  // NULL and the stream continues.
  encode(enc, *enc->xframe_cache, buffer, &out);
  return out ? order_picture(enc, out, TRUE) : PMF_FLOW_OK;
}

// Replaces the encoder for a new format. Each failing path leaves enc->handle NULL, so chain
// reports the missing negotiation instead of encoding with a half-set format.
gboolean pmf_xvidenc_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfXvidEnc *enc = PMF_XVID_ENC(PMF_PAD_PARENT(pad));
  // The old encoder is drained before the format fields change, because encode() sizes its buffers
  // from them and labels pictures with the source pad's current caps.
  if (enc->handle) {
    flush_buffers(enc, TRUE);
    destroy_encoder(enc);
  }
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint width, height;
  if (!pmf_structure_get_int(s, "width", &width) || !pmf_structure_get_int(s, "height", &height))
    return FALSE;
  // The frame rate is required: it becomes the encoder's time base and converts a key-frame
  // interval given in seconds.
  const GValue *framerate = pmf_structure_get_value(s, "framerate");
  if (!framerate || !PMF_VALUE_HOLDS_FRACTION(framerate)) {
    PMF_WARNING_OBJECT(enc, "no framerate specified, or not a PmfFraction");
    return FALSE;
  }
  const gint csp = pmf_xvid_structure_to_csp(s);
  if (csp == -1) {
    pmf::GCharPtr text(pmf_structure_to_string(s));
    PMF_DEBUG_OBJECT(enc, "Did not find xvid colourspace for caps %s", text.get());
    return FALSE;
  }
  enc->csp = csp;
  enc->width = width;
  enc->height = height;
  enc->fbase = pmf_value_get_fraction_numerator(framerate);
  enc->fincr = pmf_value_get_fraction_denominator(framerate);
  const GValue *par = pmf_structure_get_value(s, "pixel-aspect-ratio");
  if (par && PMF_VALUE_HOLDS_FRACTION(par)) {
    enc->par_width = pmf_value_get_fraction_numerator(par);
    enc->par_height = pmf_value_get_fraction_denominator(par);
  } else {
    enc->par_width = enc->par_height = 1;
  }
  // The cached record holds the old colourspace and pixel aspect ratio.
  g_free(enc->xframe_cache);
  enc->xframe_cache = NULL;
  if (!setup(enc))
    return FALSE;

  // The first structure is what downstream prefers. With no allowed caps, or empty ones, the
  // output falls back to "video/x-xvid".
  pmf::CapsRef allowed(pmf::kAdopt, pmf_pad_get_allowed_caps(enc->srcpad));
  PMF_DEBUG_OBJECT(enc, "allowed caps: %" PMF_PTR_FORMAT, allowed.get());
  PmfCaps *out;
  if (allowed && !pmf_caps_is_empty(allowed.get()))
    out = pmf_caps_new_full(pmf_structure_copy(pmf_caps_get_structure(allowed.get(), 0)), NULL);
  else
    out = pmf_caps_from_string("video/x-xvid");
  // Size, rate and aspect ratio are set before fixating, so that fixation only decides what is
  // still open and cannot pick a different geometry.
  pmf_caps_set_simple(out, "width", G_TYPE_INT, enc->width, "height", G_TYPE_INT, enc->height,
                      "framerate", PMF_TYPE_FRACTION, enc->fbase, enc->fincr, "pixel-aspect-ratio",
                      PMF_TYPE_FRACTION, enc->par_width, enc->par_height, NULL);
  pmf_pad_fixate_caps(enc->srcpad, out);
  const gboolean ok = pmf_pad_set_caps(enc->srcpad, out);
  pmf_caps_unref(out);
  // Downstream refused the format, so the new encoder goes too; a handle must imply negotiated
  // output caps.
  if (!ok)
    destroy_encoder(enc);
  return ok;
}

PmfCaps *pmf_xvidenc_getcaps(PmfPad *pad) noexcept {
  // Once a format is set it is the sole one offered. Until then the answer comes from what
  // downstream accepts.
  if (PMF_PAD_CAPS(pad))
    return pmf_caps_ref(PMF_PAD_CAPS(pad));
  PmfElement *parent = PMF_ELEMENT(PMF_PAD_PARENT(pad));
  if (!parent)
    return pmf_caps_new_empty();
  PmfXvidEnc *enc = PMF_XVID_ENC(parent);
  PmfCaps *peer = pmf_pad_peer_get_caps(enc->srcpad);
  if (!peer)
    return pmf_caps_copy(pmf_pad_get_pad_template_caps(pad));
  // The caps may be shared with others, so a writable version is needed before the structures are
  // edited.
  peer = pmf_caps_make_writable(peer);
  for (guint i = 0; i < pmf_caps_get_size(peer); ++i) {
    PmfStructure *s = pmf_caps_get_structure(peer, i);
    // Turns coded caps into raw ones: the name is replaced and the fields with no meaning for raw
    // video go, while limits such as width or framerate stay. So video/mpeg with mpegversion 4 and
    // width 320 becomes video/x-raw-yuv with width 320, and the intersection below adds the
    // template's limits.
    pmf_structure_set_name(s, "video/x-raw-yuv");
    pmf_structure_remove_fields(s, "mpegversion", "systemstream", NULL);
  }
  PmfCaps *result = pmf_caps_intersect(peer, pmf_pad_get_pad_template_caps(pad));
  pmf_caps_unref(peer);
  return result;
}

gboolean pmf_xvidenc_handle_sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfXvidEnc *enc = PMF_XVID_ENC(PMF_PAD_PARENT(pad));
  // The remaining pictures have to leave before the end-of-stream event, since no data may follow
  // it.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS)
    flush_buffers(enc, TRUE);
  return pmf_pad_push_event(enc->srcpad, event);
}

// Going up, the library and the queues are prepared before the parent class acts, because data can
// arrive as soon as it activates the pads. Going down, they are released after it, when streaming
// has stopped.
PmfStateChangeReturn pmf_xvidenc_change_state(PmfElement *element,
                                              PmfStateChange transition) noexcept {
  PmfXvidEnc *enc = PMF_XVID_ENC(element);
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && !pmf_xvid_init())
    return PMF_STATE_CHANGE_FAILURE;
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED && !enc->delay) {
    enc->delay = g_queue_new();
    enc->held = g_queue_new();
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_xvidenc_parent_class)->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    if (enc->handle) {
      // The pads are no longer active, so the pictures are dropped rather than sent.
      flush_buffers(enc, FALSE);
      destroy_encoder(enc);
    }
    if (enc->delay) {
      // g_queue_free() does not release the buffers inside, so both queues must be empty by now.
      // flush_buffers() has just seen to that, and without a handle nothing was queued since the
      // previous flush.
      g_queue_free(enc->delay);
      g_queue_free(enc->held);
      enc->delay = enc->held = NULL;
    }
    g_free(enc->xframe_cache);
    enc->xframe_cache = NULL;
  }
  return ret;
}

// Also covers an element released without passing through PAUSED to READY, so the queues are freed
// here together with their contents. The parent's finalize comes last because it ends the object.
void pmf_xvidenc_finalize(GObject *object) noexcept {
  PmfXvidEnc *enc = PMF_XVID_ENC(object);
  destroy_encoder(enc);
  g_free(enc->filename);
  g_free(enc->xframe_cache);
  if (enc->delay) {
    g_queue_free_full(enc->delay, reinterpret_cast<GDestroyNotify>(pmf_buffer_unref));
    g_queue_free_full(enc->held, reinterpret_cast<GDestroyNotify>(pmf_buffer_unref));
  }
  G_OBJECT_CLASS(pmf_xvidenc_parent_class)->finalize(object);
}

}  // namespace

static void pmf_xvidenc_class_init(PmfXvidEncClass *klass) {
  if (!xvidenc_debug)
    PMF_DEBUG_CATEGORY_INIT(xvidenc_debug, "xvidenc", 0, "XviD encoder");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = pmf_xvidenc_finalize;
  // G_PARAM_STATIC_STRINGS makes GLib keep the pointers instead of copying, which suits the string
  // literals in the table.
  const GParamFlags flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  guint id = 0;
  for (const PropertySpec &p : kProperties) {
    GParamSpec *pspec = NULL;
    switch (p.kind) {
      case Kind::kInt:
        pspec = g_param_spec_int(p.name, p.nick, p.blurb, p.min, p.max, p.def, flags);
        break;
      case Kind::kBool:
        pspec = g_param_spec_boolean(p.name, p.nick, p.blurb, p.def, flags);
        break;
      case Kind::kEnum:
        // Calling enum_type() registers the enum, which must exist before the specification that
        // names it.
        pspec = g_param_spec_enum(p.name, p.nick, p.blurb, p.enum_type(), p.def, flags);
        break;
      case Kind::kString:
        pspec = g_param_spec_string(p.name, p.nick, p.blurb, p.string_default, flags);
        break;
    }
    // One is added so that a field at offset 0 would not be stored as NULL; field_of() takes it
    // off again.
    g_param_spec_set_qdata(pspec, param_spec_data_quark(), GSIZE_TO_POINTER(p.offset + 1));
    // Ids start at 1 because GObject reserves 0.
    g_object_class_install_property(gobject_class, ++id, pspec);
  }

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf_xvidenc_change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "XviD video encoder", "Codec/Encoder/Video",
                                       "XviD encoder based on xvidcore", "Plumora developers");
}

static void pmf_xvidenc_init(PmfXvidEnc *enc) {
  enc->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(enc->sinkpad, pmf_xvidenc_chain);
  pmf_pad_set_setcaps_function(enc->sinkpad, pmf_xvidenc_setcaps);
  pmf_pad_set_getcaps_function(enc->sinkpad, pmf_xvidenc_getcaps);
  pmf_pad_set_event_function(enc->sinkpad, pmf_xvidenc_handle_sink_event);
  pmf_element_add_pad(PMF_ELEMENT(enc), enc->sinkpad);
  enc->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  // The source pad reports the caps that setcaps gave it rather than renegotiating on its own.
  pmf_pad_use_fixed_caps(enc->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(enc), enc->srcpad);

  // -1 stands for a format that is not known until the first caps arrive.
  enc->csp = enc->width = enc->height = -1;
  enc->par_width = enc->par_height = 1;
  // Every marked property starts at its default through the property path.
  guint n = 0;
  // The list includes inherited properties, which lack the mark and are skipped. The array belongs
  // to the caller, the specifications in it to the class, so just the array is freed.
  GParamSpec **pspecs = g_object_class_list_properties(G_OBJECT_GET_CLASS(enc), &n);
  for (guint i = 0; i < n; ++i) {
    if (!g_param_spec_get_qdata(pspecs[i], param_spec_data_quark()))
      continue;
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_PARAM_SPEC_VALUE_TYPE(pspecs[i]));
    g_param_value_set_default(pspecs[i], &value);
    // Runs set_property(), which frees the old string first. That works at this point because
    // GObject hands over the instance zeroed.
    g_object_set_property(G_OBJECT(enc), pspecs[i]->name, &value);
    g_value_unset(&value);
  }
  g_free(pspecs);
}
