// The option set of "mpeg2enc": properties to library fields and back.
#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2encoptions.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/pmf.h>
#include <unistd.h>

namespace {

// Maps the element's GObject properties onto the library's option fields in both directions.
// initProperties() registers one spec per property id, and setProperty() and getProperty() switch
// on the same id, so a new property needs an id, a spec and a case in each switch. Several fields
// hold another unit, an offset or the inverse of their property, and the getter has to undo
// exactly what the setter did. Three properties write the shared hf_quant, so the order in which
// they are set matters. The enum tables supply the numbers that go into the fields.
enum {
  // GObject does not accept property id 0, so the usable ids start at 1.
  ARG_0,
  ARG_FORMAT,
  ARG_FRAMERATE,
  ARG_ASPECT,
  ARG_INTERLACE_MODE,
  ARG_BITRATE,
  ARG_NONVIDEO_BITRATE,
  ARG_QUANTISATION,
  ARG_VCD_STILL_SIZE,
  ARG_MOTION_SEARCH_RADIUS,
  ARG_REDUCTION_4_4,
  ARG_REDUCTION_2_2,
  ARG_UNIT_COEFF_ELIM,
  ARG_MIN_GOP_SIZE,
  ARG_MAX_GOP_SIZE,
  ARG_CLOSED_GOP,
  ARG_FORCE_B_B_P,
  ARG_B_PER_REFFRAME,
  ARG_QUANTISATION_REDUCTION,
  ARG_QUANT_REDUCTION_MAX_VAR,
  ARG_INTRA_DC_PRECISION,
  ARG_REDUCE_HF,
  ARG_KEEP_HF,
  ARG_QUANTISATION_MATRIX,
  ARG_BUFSIZE,
  ARG_VIDEO_NORM,
  ARG_SEQUENCE_LENGTH,
  ARG_3_2_PULLDOWN,
  ARG_SEQUENCE_HEADER_EVERY_GOP,
  ARG_PLAYBACK_FIELD_ORDER,
  ARG_DUMMY_SVCD_SOF,
  ARG_CORRECT_SVCD_HDS,
  ARG_ALTSCAN_MPEG2,
  ARG_CONSTRAINTS,
  ARG_DUALPRIME_MPEG2,
};

// Read, write and static name, nick and blurb.
constexpr GParamFlags kFlags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

// In bits per second, the unit of the bitrate field; it corresponds to the 1125 kbps that the
// bitrate spec gives as its default, and reads back as 1125000 / 1000 = 1125.
constexpr int kDefaultBitrate = 1125000;
// Upper limit that cpus_for() puts on the processor count.
constexpr int kMaxCpus = 32;

// The numbers go unchanged into the format field, so they must stay the library's own format
// numbers. Each nick is the number as text. The entry with null names ends the table, as GObject
// expects of enum tables, and has to stay last.
constexpr GEnumValue kFormats[] = {
    {0, "Generic MPEG-1", "0"},
    {1, "Standard VCD", "1"},
    {2, "User VCD", "2"},
    {3, "Generic MPEG-2", "3"},
    {4, "Standard SVCD", "4"},
    {5, "User SVCD", "5"},
    {6, "VCD Stills sequences", "6"},
    {7, "SVCD Stills sequences", "7"},
    {8, "DVD MPEG-2 for dvdauthor", "8"},
    {9, "DVD MPEG-2", "9"},
    {10, "ATSC 480i", "10"},
    {11, "ATSC 480p", "11"},
    {12, "ATSC 720p", "12"},
    {13, "ATSC 1080i", "13"},
    {0, nullptr, nullptr},
};

// The numbers are the frame-rate codes kept in frame_rate, which the encoder's getFormat() passes
// to mpeg_framerate(); reordering the names without their numbers would announce a wrong rate.
// Code 3, for example, is 25 frames per second.
constexpr GEnumValue kFramerates[] = {
    {0, "Same as input", "0"},
    {1, "24/1.001 (NTSC 3:2 pulldown converted film)", "1"},
    {2, "24 (native film)", "2"},
    {3, "25 (PAL/SECAM video)", "3"},
    {4, "30/1.001 (NTSC video)", "4"},
    {5, "30", "5"},
    {6, "50 (PAL/SECAM fields)", "6"},
    {7, "60/1.001 (NTSC fields)", "7"},
    {8, "60", "8"},
    {0, nullptr, nullptr},
};

// These are codes, not ratios: choosing 16:9 stores 3 in aspect_ratio.
constexpr GEnumValue kAspects[] = {
    {0, "Deduce from input", "0"},
    {1, "1:1", "1"},
    {2, "4:3", "2"},
    {3, "16:9", "3"},
    {4, "2.21:1", "4"},
    {0, nullptr, nullptr},
};

// The first value is negative, so this enum needs a signed field; fieldenc receives the number as
// it is.
constexpr GEnumValue kInterlaceModes[] = {
    {-1, "Format default mode", "-1"},
    {0, "Progressive", "0"},
    {1, "Interlaced, per-frame encoding", "1"},
    {2, "Interlaced, per-field-encoding", "2"},
    {0, nullptr, nullptr},
};

// The nick of "Default" is "9".
constexpr GEnumValue kQuantisationMatrices[] = {
    {0, "Default", "9"}, {1, "High resolution", "1"}, {2, "KVCD", "2"},
    {3, "TMPGEnc", "3"}, {0, nullptr, nullptr},
};

// The values are the character codes of the nicks.
constexpr GEnumValue kVideoNorms[] = {
    {0, "Unspecified", "0"}, {'p', "PAL", "p"},     {'n', "NTSC", "n"},
    {'s', "SECAM", "s"},     {0, nullptr, nullptr},
};

// Nick and number differ in the first entry: the nick "0" selects the value -1, and there is no
// value 0. The other two nicks match their numbers.
constexpr GEnumValue kPlaybackFieldOrders[] = {
    {-1, "Unspecified", "0"},
    {1, "Top-field first", "1"},
    {2, "Bottom-field first", "2"},
    {0, nullptr, nullptr},
};

// High-frequency quantisation modes of the library.
enum HfQuant { kHfNone = 0, kHfReduce = 1, kHfKeep = 2, kHfKvcd = 3, kHfTmpgenc = 4 };

// kFlags contains G_PARAM_STATIC_STRINGS, so GObject keeps the three string pointers instead of
// copying the text; pass literals or other strings that live as long as the class. GObject also
// refuses a spec whose default lies outside min to max.
GParamSpec *int_spec(const char *name, const char *nick, const char *blurb, int min, int max,
                     int def) {
  return g_param_spec_int(name, nick, blurb, min, max, def, kFlags);
}

GParamSpec *bool_spec(const char *name, const char *nick, const char *blurb, bool def) {
  return g_param_spec_boolean(name, nick, blurb, def, kFlags);
}

// The range is in single precision, while the setters copy the value into the library's fields and
// the getters cast it back to float.
GParamSpec *float_spec(const char *name, const char *nick, const char *blurb, float min, float max,
                       float def) {
  return g_param_spec_float(name, nick, blurb, min, max, def, kFlags);
}

// GObject requires def to be one of the values in the enum's table, so removing an entry that
// serves as a default means changing the spec as well. The type must already be registered, which
// calling its get_type function as the argument ensures.
GParamSpec *enum_spec(const char *name, const char *nick, const char *blurb, GType type, int def) {
  return g_param_spec_enum(name, nick, blurb, type, def, kFlags);
}

}  // namespace

// The static starts at 0 and survives between calls, which lets register_enum_once tell a first
// call from a later one. Each of these functions needs a static of its own, since a shared one
// would mix up two types. GObject type names are unique within the process, so the string must not
// be reused either.
GType pmf_mpeg2enc_format_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfMpeg2encFormat", kFormats);
}

GType pmf_mpeg2enc_framerate_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfMpeg2encFramerate", kFramerates);
}

GType pmf_mpeg2enc_aspect_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfMpeg2encAspect", kAspects);
}

GType pmf_mpeg2enc_interlace_mode_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfMpeg2encInterlaceMode", kInterlaceModes);
}

GType pmf_mpeg2enc_quantisation_matrix_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfMpeg2encQuantisationMatrix", kQuantisationMatrices);
}

GType pmf_mpeg2enc_video_norm_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfMpeg2encVideoNorm", kVideoNorms);
}

// The registered name ends in "Orders", unlike the name of this function; a lookup by type name
// has to use the string as written.
GType pmf_mpeg2enc_playback_field_order_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfMpeg2encPlaybackFieldOrders", kPlaybackFieldOrders);
}

namespace pmf::mpeg2enc {

// Limits the system's processor count to what num_cpus may hold: -1 gives 1, 8 gives 8 and 64
// gives kMaxCpus, 32. A count of 0 comes back as 0.
int cpus_for(long online) {
  // sysconf reports failure as -1; encoding then goes on with a single processor.
  if (online < 0)
    return 1;
  if (online > kMaxCpus)
    return kMaxCpus;
  // The value is between 0 and kMaxCpus here, so narrowing from long loses nothing.
  return int(online);
}

}  // namespace pmf::mpeg2enc

// Sets only the two fields whose starting values this element chooses; the rest keep what the base
// class gave them. The specs do not fill them in, because kFlags has no G_PARAM_CONSTRUCT and
// GObject therefore does not call the setter with the defaults.
PmfMpeg2EncOptions::PmfMpeg2EncOptions() {
  num_cpus = pmf::mpeg2enc::cpus_for(sysconf(_SC_NPROCESSORS_ONLN));
  bitrate = kDefaultBitrate;
}

// Runs on the class, not on an option object, so it touches no field. The defaults given here are
// what GObject reports for a property; changing one does not change the value a new option object
// starts with. The order of the calls is free, since each names its id. Calling the enum get_type
// functions here also registers those types.
void PmfMpeg2EncOptions::initProperties(GObjectClass *klass) {
  g_object_class_install_property(
      klass, ARG_FORMAT,
      enum_spec("format", "Format", "Encoding profile format", pmf_mpeg2enc_format_get_type(), 0));
  g_object_class_install_property(klass, ARG_FRAMERATE,
                                  enum_spec("framerate", "Framerate", "Output framerate",
                                            pmf_mpeg2enc_framerate_get_type(), 0));
  g_object_class_install_property(
      klass, ARG_ASPECT,
      enum_spec("aspect", "Aspect", "Display aspect ratio", pmf_mpeg2enc_aspect_get_type(), 0));
  g_object_class_install_property(
      klass, ARG_INTERLACE_MODE,
      enum_spec("interlace-mode", "Interlace mode", "MPEG-2 motion estimation and encoding modes",
                pmf_mpeg2enc_interlace_mode_get_type(), 0));
  // The range is in kbps. At the upper end the setter computes 10000 * 1000 = 10000000, which fits
  // an int with ample room for rounding up.
  g_object_class_install_property(
      klass, ARG_BITRATE,
      int_spec("bitrate", "Bitrate", "Compressed video bitrate (kbps)", 0, 10000, 1125));
  g_object_class_install_property(
      klass, ARG_NONVIDEO_BITRATE,
      int_spec("non-video-bitrate", "Non-video bitrate",
               "Assumed bitrate of non-video for sequence splitting (kbps)", 0, 10000, 0));
  // The range joins two settings: -1 asks for constant bit rate and ends up in force_cbr, while 0
  // to 31 go to quant.
  g_object_class_install_property(
      klass, ARG_QUANTISATION,
      int_spec("quantisation", "Quantisation",
               "Quantisation factor (-1=cbr, 0=default, 1=best, 31=worst)", -1, 31, 0));
  g_object_class_install_property(
      klass, ARG_VCD_STILL_SIZE,
      int_spec("vcd-still-size", "VCD stills size", "Size of VCD stills (in KB)", 0, 512, 0));
  g_object_class_install_property(klass, ARG_MOTION_SEARCH_RADIUS,
                                  int_spec("motion-search-radius", "Motion search radius",
                                           "Motion compensation search radius", 0, 32, 16));
  g_object_class_install_property(
      klass, ARG_REDUCTION_4_4,
      int_spec("reduction-4x4", "4x4 reduction",
               "Reduction factor for 4x4 subsampled candidate motion estimates"
               " (1=max. quality, 4=max. speed)",
               1, 4, 2));
  g_object_class_install_property(
      klass, ARG_REDUCTION_2_2,
      int_spec("reduction-2x2", "2x2 reduction",
               "Reduction factor for 2x2 subsampled candidate motion estimates"
               " (1=max. quality, 4=max. speed)",
               1, 4, 3));
  g_object_class_install_property(
      klass, ARG_UNIT_COEFF_ELIM,
      int_spec("unit-coeff-elim", "Unit coefficience elimination",
               "How agressively small-unit picture blocks should be skipped", -40, 40, 0));
  // -1 lies outside the real sizes and goes to the library unchanged, as it does for the maximum
  // below. Nothing here compares the two sizes, so a minimum above the maximum is passed on too.
  g_object_class_install_property(
      klass, ARG_MIN_GOP_SIZE,
      int_spec("min-gop-size", "Min. GOP size", "Minimal size per Group-of-Pictures (-1=default)",
               -1, 250, -1));
  g_object_class_install_property(
      klass, ARG_MAX_GOP_SIZE,
      int_spec("max-gop-size", "Max. GOP size", "Maximal size per Group-of-Pictures (-1=default)",
               -1, 250, -1));
  g_object_class_install_property(
      klass, ARG_CLOSED_GOP,
      bool_spec("closed-gop", "Closed GOP",
                "All Group-of-Pictures are closed (for multi-angle DVDs)", false));
  g_object_class_install_property(
      klass, ARG_FORCE_B_B_P,
      bool_spec("force-b-b-p", "Force B-B-P",
                "Force two B frames between I/P frames when closing GOP boundaries", false));
  // Counts the B frames alone, whereas Bgrp_size counts one more, so the range 0 to 2 becomes 1 to
  // 3.
  g_object_class_install_property(klass, ARG_B_PER_REFFRAME,
                                  int_spec("b-per-refframe", "B per ref. frame",
                                           "Number of B frames between each I/P frame", 0, 2, 0));
  g_object_class_install_property(
      klass, ARG_QUANTISATION_REDUCTION,
      float_spec("quantisation-reduction", "Quantisation reduction",
                 "Max. quantisation reduction for highly active blocks", -4.0f, 10.0f, 0.0f));
  g_object_class_install_property(
      klass, ARG_QUANT_REDUCTION_MAX_VAR,
      float_spec("quant-reduction-max-var", "Max. quant. reduction variance",
                 "Maximal luma variance below which quantisation boost is used", 0.0f, 2500.0f,
                 100.0f));
  // The range is in bits; the setter takes 8 off, so the default 9 corresponds to a field value of
  // 1.
  g_object_class_install_property(
      klass, ARG_INTRA_DC_PRECISION,
      int_spec("intra-dc-prec", "Intra. DC precision",
               "Number of bits precision for DC (base colour) in MPEG-2 blocks", 8, 11, 9));
  g_object_class_install_property(
      klass, ARG_REDUCE_HF,
      float_spec("reduce-hf", "Reduce HF",
                 "How much to reduce high-frequency resolution (by increasing quantisation)", 0.0f,
                 2.0f, 0.0f));
  g_object_class_install_property(
      klass, ARG_KEEP_HF,
      bool_spec("keep-hf", "Keep HF",
                "Maximize high-frequency resolution (for high-quality sources)", false));
  g_object_class_install_property(
      klass, ARG_QUANTISATION_MATRIX,
      enum_spec("quant-matrix", "Quant. matrix", "Quantisation matrix to use for encoding",
                pmf_mpeg2enc_quantisation_matrix_get_type(), 0));
  g_object_class_install_property(
      klass, ARG_BUFSIZE,
      int_spec("bufsize", "Decoder buf. size",
               "Target decoders video buffer size (kB) (default depends on format)", 20, 4000, 46));
  g_object_class_install_property(klass, ARG_VIDEO_NORM,
                                  enum_spec("norm", "Norm", "Tag output for specific video norm",
                                            pmf_mpeg2enc_video_norm_get_type(), 0));
  g_object_class_install_property(
      klass, ARG_SEQUENCE_LENGTH,
      int_spec("sequence-length", "Sequence length",
               "Place a sequence boundary after each <num> MB (0=disable)", 0, 10240, 0));
  g_object_class_install_property(
      klass, ARG_3_2_PULLDOWN,
      bool_spec("pulldown-3-2", "3-2 pull down",
                "Generate header flags for 3-2 pull down 24fps movies", false));
  g_object_class_install_property(klass, ARG_SEQUENCE_HEADER_EVERY_GOP,
                                  bool_spec("sequence-header-every-gop", "Sequence hdr. every GOP",
                                            "Include a sequence header in every GOP", false));
  g_object_class_install_property(klass, ARG_DUMMY_SVCD_SOF,
                                  bool_spec("dummy-svcd-sof", "Dummy SVCD SOF",
                                            "Generate dummy SVCD scan-data (for vcdimager)", true));
  // The default -1 is the table's "Unspecified" entry; 0 would be refused because the table does
  // not contain it.
  g_object_class_install_property(klass, ARG_PLAYBACK_FIELD_ORDER,
                                  enum_spec("playback-field-order", "Playback field order",
                                            "Force specific playback field order",
                                            pmf_mpeg2enc_playback_field_order_get_type(), -1));
  // This property, altscan-mpeg2 and constraints are worded the opposite way round from their
  // fields, so false here corresponds to a set hack_svcd_hds_bug.
  g_object_class_install_property(klass, ARG_CORRECT_SVCD_HDS,
                                  bool_spec("correct-svcd-hds", "Correct SVCD hor. size",
                                            "Force SVCD width to 480 instead of 540/720", false));
  g_object_class_install_property(
      klass, ARG_ALTSCAN_MPEG2,
      bool_spec("altscan-mpeg2", "Alt. MPEG-2 scan",
                "Alternate MPEG-2 block scanning. Disabling this might make buggy players play "
                "SVCD streams",
                true));
  g_object_class_install_property(
      klass, ARG_CONSTRAINTS,
      bool_spec("constraints", "Constraints", "Use strict video resolution and bitrate checks",
                true));
  g_object_class_install_property(
      klass, ARG_DUALPRIME_MPEG2,
      bool_spec("dualprime", "Dual Prime Motion Estimation",
                "Dual Prime Motion Estimation Mode for MPEG-2 I/P-frame only streams.  Quite "
                "some players do not support this.",
                false));
}

// GObject has already checked the value against the spec when it comes through g_object_set, so
// the cases do no range checks and depend on the limits in initProperties(). No lock is taken
// here; exclusion against other threads has to come from the caller.
void PmfMpeg2EncOptions::setProperty(guint prop_id, const GValue *value) {
  switch (prop_id) {
    case ARG_FORMAT:
      format = g_value_get_enum(value);
      break;
    case ARG_FRAMERATE:
      // The cast loses nothing because kFramerates has no negative value; the same goes for
      // aspect_ratio below.
      frame_rate = unsigned(g_value_get_enum(value));
      break;
    case ARG_ASPECT:
      aspect_ratio = unsigned(g_value_get_enum(value));
      break;
    case ARG_INTERLACE_MODE:
      fieldenc = g_value_get_enum(value);
      break;
    case ARG_BITRATE:
      // From kbps to bits per second.
      bitrate = g_value_get_int(value) * 1000;
      // A multiple of 1000 leaves 0 or 200 when divided by 400, so even kbps values pass unchanged
      // and odd ones are rounded. 0 stays 0.
      if (bitrate % 400 != 0) {
        // Integer division drops the remainder and the added 1 moves to the next multiple: 1125000
        // / 400 is 2812, and 2813 * 400 is 1125200.
        bitrate = (bitrate / 400 + 1) * 400;
        PMF_INFO("MPEG bitrate must be a multiple of 400 - rounded up to bitrate %d",
                 bitrate / 1000);
      }
      break;
    case ARG_NONVIDEO_BITRATE:
      // Stored in kbps as given, unlike bitrate, which is held in bits per second.
      nonvid_bitrate = g_value_get_int(value);
      break;
    case ARG_QUANTISATION:
      quant = g_value_get_int(value);
      // A constant-rate request lasts until a quantisation factor is chosen again.
      force_cbr = quant < 0 ? 1 : 0;
      // -1 only carries the constant-rate request, now in force_cbr, so it is replaced by the
      // default factor before the library can see it.
      if (quant < 0)
        quant = 0;
      break;
    case ARG_VCD_STILL_SIZE:
      // From KB to bytes; the largest setting gives 512 * 1024 = 524288.
      still_size = g_value_get_int(value) * 1024;
      break;
    case ARG_MOTION_SEARCH_RADIUS:
      searchrad = g_value_get_int(value);
      break;
    case ARG_REDUCTION_4_4:
      me44_red = g_value_get_int(value);
      break;
    case ARG_REDUCTION_2_2:
      me22_red = g_value_get_int(value);
      break;
    case ARG_UNIT_COEFF_ELIM:
      unit_coeff_elim = g_value_get_int(value);
      break;
    case ARG_MIN_GOP_SIZE:
      min_GOP_size = g_value_get_int(value);
      break;
    case ARG_MAX_GOP_SIZE:
      max_GOP_size = g_value_get_int(value);
      break;
    case ARG_CLOSED_GOP:
      closed_GOPs = g_value_get_boolean(value);
      break;
    case ARG_FORCE_B_B_P:
      preserve_B = g_value_get_boolean(value);
      break;
    case ARG_B_PER_REFFRAME:
      // The field is the distance from one reference frame to the next: two B frames and the
      // reference frame make 3, and no B frames make 1.
      Bgrp_size = g_value_get_int(value) + 1;
      break;
    case ARG_QUANTISATION_REDUCTION:
      act_boost = g_value_get_float(value);
      break;
    case ARG_QUANT_REDUCTION_MAX_VAR:
      boost_var_ceil = g_value_get_float(value);
      break;
    case ARG_INTRA_DC_PRECISION:
      // The field counts from 8 bits upwards, so 8 to 11 become 0 to 3.
      mpeg2_dc_prec = g_value_get_int(value) - 8;
      break;
    case ARG_REDUCE_HF:
      // The amount is stored whatever the mode, but it selects the reduction mode only when no
      // other mode is active. With keep-hf set first, a value of 1.0 goes into hf_q_boost and
      // hf_quant stays kHfKeep.
      hf_q_boost = g_value_get_float(value);
      if (hf_quant == kHfNone && hf_q_boost != 0.0)
        hf_quant = kHfReduce;
      break;
    case ARG_KEEP_HF:
      // FALSE clears whichever mode was active, including one chosen through quant-matrix, and
      // TRUE replaces it. hf_q_boost is not touched in either case.
      hf_quant = g_value_get_boolean(value) ? kHfKeep : kHfNone;
      break;
    case ARG_QUANTISATION_MATRIX:
      // The table's numbers differ from the library's modes, so they are translated one by one: 2
      // becomes kHfKvcd, which is 3. A number outside the table changes nothing.
      switch (g_value_get_enum(value)) {
        case 0:
          // Clears the amount along with the mode, so choosing the default matrix also undoes an
          // earlier reduce-hf. The matrices below leave hf_q_boost as it is.
          hf_quant = kHfNone;
          hf_q_boost = 0.0;
          break;
        case 1:
          // This is the mode that keep-hf sets, so keep-hf reads TRUE after choosing this matrix.
          hf_quant = kHfKeep;
          break;
        case 2:
          hf_quant = kHfKvcd;
          break;
        case 3:
          hf_quant = kHfTmpgenc;
          break;
      }
      break;
    case ARG_BUFSIZE:
      video_buffer_size = g_value_get_int(value);
      break;
    case ARG_VIDEO_NORM:
      // Receives the character code itself, for example 'p' for PAL, or 0 when unspecified.
      norm = g_value_get_enum(value);
      break;
    case ARG_SEQUENCE_LENGTH:
      seq_length_limit = g_value_get_int(value);
      break;
    case ARG_3_2_PULLDOWN:
      vid32_pulldown = g_value_get_boolean(value);
      break;
    case ARG_SEQUENCE_HEADER_EVERY_GOP:
      seq_hdr_every_gop = g_value_get_boolean(value);
      break;
    case ARG_DUMMY_SVCD_SOF:
      svcd_scan_data = g_value_get_boolean(value);
      break;
    case ARG_PLAYBACK_FIELD_ORDER:
      // Takes -1, 1 or 2 as they are; the nick "0" has already become -1 in the enum lookup.
      force_interlacing = g_value_get_enum(value);
      break;
    case ARG_CORRECT_SVCD_HDS:
      // Inverted: asking for the corrected width switches the library's flag off. The getter has
      // to invert it again.
      hack_svcd_hds_bug = !g_value_get_boolean(value);
      break;
    case ARG_ALTSCAN_MPEG2:
      hack_altscan_bug = !g_value_get_boolean(value);
      break;
    case ARG_CONSTRAINTS:
      // Strict checks on means ignoring them off, so TRUE stores 0.
      ignore_constraints = !g_value_get_boolean(value);
      break;
    case ARG_DUALPRIME_MPEG2:
      hack_dualprime = g_value_get_boolean(value);
      break;
    // An unknown id is ignored without a message and leaves the options unchanged.
    default:
      break;
  }
}

// Reports the fields as they are now, not the values last set: anything else that writes to this
// option object shows up here, and a property may change because another one sharing its field was
// set.
void PmfMpeg2EncOptions::getProperty(guint prop_id, GValue *value) {
  switch (prop_id) {
    case ARG_FORMAT:
      g_value_set_enum(value, format);
      break;
    case ARG_FRAMERATE:
      g_value_set_enum(value, int(frame_rate));
      break;
    case ARG_ASPECT:
      g_value_set_enum(value, int(aspect_ratio));
      break;
    case ARG_INTERLACE_MODE:
      g_value_set_enum(value, fieldenc);
      break;
    case ARG_BITRATE:
      // Truncation hides the rounding of the setter: 1125200 reads back as 1125, so the caller
      // gets the number it set.
      g_value_set_int(value, bitrate / 1000);
      break;
    case ARG_NONVIDEO_BITRATE:
      g_value_set_int(value, nonvid_bitrate);
      break;
    case ARG_QUANTISATION:
      // force_cbr is tested first because quant is 0 both for a constant-rate request and for the
      // default factor; only the flag tells -1 from 0.
      g_value_set_int(value, force_cbr ? -1 : quant);
      break;
    case ARG_VCD_STILL_SIZE:
      // Exact for values from the setter, which are whole multiples of 1024.
      g_value_set_int(value, still_size / 1024);
      break;
    case ARG_MOTION_SEARCH_RADIUS:
      g_value_set_int(value, searchrad);
      break;
    case ARG_REDUCTION_4_4:
      g_value_set_int(value, me44_red);
      break;
    case ARG_REDUCTION_2_2:
      g_value_set_int(value, me22_red);
      break;
    case ARG_UNIT_COEFF_ELIM:
      g_value_set_int(value, unit_coeff_elim);
      break;
    case ARG_MIN_GOP_SIZE:
      g_value_set_int(value, min_GOP_size);
      break;
    case ARG_MAX_GOP_SIZE:
      g_value_set_int(value, max_GOP_size);
      break;
    case ARG_CLOSED_GOP:
      g_value_set_boolean(value, closed_GOPs);
      break;
    case ARG_FORCE_B_B_P:
      g_value_set_boolean(value, preserve_B);
      break;
    case ARG_B_PER_REFFRAME:
      // Takes the reference frame off again, so a group of 3 reads as two B frames.
      g_value_set_int(value, Bgrp_size - 1);
      break;
    case ARG_QUANTISATION_REDUCTION:
      g_value_set_float(value, float(act_boost));
      break;
    case ARG_QUANT_REDUCTION_MAX_VAR:
      g_value_set_float(value, float(boost_var_ceil));
      break;
    case ARG_INTRA_DC_PRECISION:
      // Back to a number of bits, for example 1 to 9.
      g_value_set_int(value, mpeg2_dc_prec + 8);
      break;
    case ARG_REDUCE_HF:
      g_value_set_float(value, float(hf_q_boost));
      break;
    case ARG_KEEP_HF:
      // TRUE for this one mode only; with a KVCD or TMPGEnc matrix or a plain reduction it reads
      // FALSE.
      g_value_set_boolean(value, hf_quant == kHfKeep);
      break;
    case ARG_QUANTISATION_MATRIX:
      // The reverse of the setter's translation, so a change to one switch needs the same change
      // in the other. With kHfReduce the value is left as the caller passed it in.
      switch (hf_quant) {
        case kHfNone:
          g_value_set_enum(value, 0);
          break;
        case kHfKeep:
          g_value_set_enum(value, 1);
          break;
        case kHfKvcd:
          g_value_set_enum(value, 2);
          break;
        case kHfTmpgenc:
          g_value_set_enum(value, 3);
          break;
        default:  // a reduction by hf_q_boost has no matrix of its own
          break;
      }
      break;
    case ARG_BUFSIZE:
      g_value_set_int(value, video_buffer_size);
      break;
    case ARG_VIDEO_NORM:
      g_value_set_enum(value, norm);
      break;
    case ARG_SEQUENCE_LENGTH:
      g_value_set_int(value, seq_length_limit);
      break;
    case ARG_3_2_PULLDOWN:
      g_value_set_boolean(value, vid32_pulldown);
      break;
    case ARG_SEQUENCE_HEADER_EVERY_GOP:
      g_value_set_boolean(value, seq_hdr_every_gop);
      break;
    case ARG_DUMMY_SVCD_SOF:
      g_value_set_boolean(value, svcd_scan_data);
      break;
    case ARG_PLAYBACK_FIELD_ORDER:
      g_value_set_enum(value, force_interlacing);
      break;
    case ARG_CORRECT_SVCD_HDS:
      // Undoes the setter's inversion, as the next two cases do for their fields.
      g_value_set_boolean(value, !hack_svcd_hds_bug);
      break;
    case ARG_ALTSCAN_MPEG2:
      g_value_set_boolean(value, !hack_altscan_bug);
      break;
    case ARG_CONSTRAINTS:
      g_value_set_boolean(value, !ignore_constraints);
      break;
    case ARG_DUALPRIME_MPEG2:
      // Stored without inversion although the field carries the same prefix as the two inverted
      // ones above.
      g_value_set_boolean(value, hack_dualprime);
      break;
    // The caller's value stays as it was passed in for an unknown id.
    default:
      break;
  }
}
