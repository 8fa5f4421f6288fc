// The multiplexer's parameters as properties of "mplex".
#include "plugins-teskor/ext/mplex/pmfmplexjob.h"

#include <pmf/cxx/enumtype.h>

namespace {

// Identifiers 5 and 6 are not used.
enum {
  // These numbers come back as prop_id in setProperty and getProperty, so a new entry needs an
  // install call and a case in both switches.
  ARG_FORMAT = 1,
  ARG_MUX_BITRATE = 2,
  ARG_VBR = 3,
  ARG_SYSTEM_HEADERS = 4,
  ARG_PACKETS_PER_PACK = 7,
  ARG_SECTOR_SIZE = 8,
  ARG_BUFSIZE = 9,
};

// Read, write and static name, nick and blurb.
constexpr GParamFlags kFlags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

// The nick of each format is its value in digits. The entry with null names ends the table for
// GLib.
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
    {0, nullptr, nullptr},
};

}  // namespace

GType pmf_mplex_format_get_type(void) {
  // The static keeps the registered type from one call to the next; zero means that it is not
  // registered yet.
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfMplexFormat", kFormats);
}

// Zero lies below the property's minimum of 20, so it can mark a size that was not set through the
// property.
PmfMplexJob::PmfMplexJob() : bufsize(0) {}

PmfMplexJob::~PmfMplexJob() = default;

// Since kFlags has no G_PARAM_CONSTRUCT, GObject does not write the defaults given here into the
// job. Until a property is set, its field holds what the constructors left there.
void PmfMplexJob::initProperties(GObjectClass *klass) {
  g_object_class_install_property(klass, ARG_FORMAT,
                                  g_param_spec_enum("format", "Format", "Encoding profile format",
                                                    pmf_mplex_format_get_type(), 0, kFlags));
  g_object_class_install_property(
      klass, ARG_MUX_BITRATE,
      g_param_spec_int("mux-bitrate", "Mux. bitrate",
                       "Bitrate of output stream in kbps (0 = autodetect)", 0, 15 * 1024, 0,
                       kFlags));
  g_object_class_install_property(
      klass, ARG_BUFSIZE,
      g_param_spec_int("bufsize", "Decoder buf. size",
                       "Target decoders video buffer size (kB) "
                       "[default determined by format if not explicitly set]",
                       20, 4000, 46, kFlags));
  g_object_class_install_property(
      klass, ARG_VBR,
      g_param_spec_boolean("vbr", "VBR", "Whether the input video stream is variable bitrate",
                           FALSE, kFlags));
  g_object_class_install_property(
      klass, ARG_SYSTEM_HEADERS,
      g_param_spec_boolean("system-headers", "System headers",
                           "Create system header in every pack for generic formats", FALSE,
                           kFlags));
  g_object_class_install_property(
      klass, ARG_PACKETS_PER_PACK,
      g_param_spec_int("packets-per-pack", "Packets per pack",
                       "Number of packets per pack for generic formats", 1, 100, 1, kFlags));
  g_object_class_install_property(
      klass, ARG_SECTOR_SIZE,
      g_param_spec_int("sector-size", "Sector size",
                       "Specify sector size in bytes for generic formats", 256, 16384, 2048,
                       kFlags));
}

// GObject holds values to the installed ranges before they get here. The minima of 0, 1 and 256
// are what let the casts to unsigned keep the value.
void PmfMplexJob::setProperty(guint prop_id, const GValue *value) {
  switch (prop_id) {
    case ARG_FORMAT:
      mux_format = g_value_get_enum(value);
      break;
    // With 1411 kbit/s, 1411 * 1000 / 8 is 176375, which becomes 176400 bytes/s. Zero stays 0 and
    // so still asks for autodetection. The largest value, 15360, gives a product of 15360000, well
    // within an int.
    case ARG_MUX_BITRATE:
      // kbit/s to bytes/s, rounded up to a multiple of 50.
      data_rate = unsigned(((g_value_get_int(value) * 1000 / 8) + 49) / 50 * 50);
      break;
    case ARG_VBR:
      VBR = g_value_get_boolean(value);
      break;
    case ARG_SYSTEM_HEADERS:
      always_system_headers = g_value_get_boolean(value);
      break;
    case ARG_PACKETS_PER_PACK:
      packets_per_pack = unsigned(g_value_get_int(value));
      break;
    case ARG_SECTOR_SIZE:
      sector_size = unsigned(g_value_get_int(value));
      break;
    case ARG_BUFSIZE:
      bufsize = g_value_get_int(value);
      break;
    default:
      break;
  }
}

// An unknown identifier leaves the value as the caller passed it.
void PmfMplexJob::getProperty(guint prop_id, GValue *value) {
  switch (prop_id) {
    case ARG_FORMAT:
      g_value_set_enum(value, mux_format);
      break;
    // The division rounds down, which drops what setProperty added: 176400 * 8 / 1000 is 1411
    // again. An odd number of kbit/s gains 25 bytes/s when set, or 200 bit/s, too little to change
    // the result.
    case ARG_MUX_BITRATE:
      g_value_set_int(value, gint(guint32(data_rate) * 8 / 1000));
      break;
    case ARG_VBR:
      g_value_set_boolean(value, VBR);
      break;
    case ARG_SYSTEM_HEADERS:
      g_value_set_boolean(value, always_system_headers);
      break;
    case ARG_PACKETS_PER_PACK:
      g_value_set_int(value, gint(packets_per_pack));
      break;
    case ARG_SECTOR_SIZE:
      g_value_set_int(value, gint(sector_size));
      break;
    case ARG_BUFSIZE:
      g_value_set_int(value, bufsize);
      break;
    default:
      break;
  }
}
