// "realaudiodec": RealAudio through the RealPlayer codec libraries.
#include "plugins-teskor/ext/real/pmfrealaudiodec.h"

#include <pmf/cxx/ref.h>

#include <utility>

// Decodes RealAudio buffers by handing them to a codec library loaded at run time. Going to READY
// loads each probed library once and throws it away, keeping only flags that shape the sink caps.
// The library that decodes is loaded when sink caps arrive, and chain refuses data until that has
// succeeded. The library record and the stream sizes are used without a lock, so caps, data and
// closing must not overlap; the property strings and probe flags are shared between threads under
// the object lock.
PMF_DEBUG_CATEGORY_STATIC(realaudiodec_debug);
#define PMF_CAT_DEFAULT realaudiodec_debug

namespace {

namespace real = pmf::real;

// Two forms of caps are accepted: one names its version in raversion, the other, audio/x-sipro,
// has no such field, and sink_setcaps treats it as version 6.
PmfStaticPadTemplate snk_t = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-pn-realaudio, raversion = { 3, 4, 5, 6, 8 }; audio/x-sipro "));
PmfStaticPadTemplate src_t = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, width = (int) [ 1, MAX ], depth = (int) [ 1, MAX ], "
                    "rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ]"));

// These ids also index kStrings and bound the loops in class_init and finalize, so the string
// properties must stay contiguous and in the same order as the table.
enum {
  PROP_0,
  PROP_REAL_CODECS_PATH,
  PROP_RACOOK_NAMES,
  PROP_RAATRK_NAMES,
  PROP_RA14_4_NAMES,
  PROP_RA28_8_NAMES,
  PROP_RASIPR_NAMES,
};

// Per property: name, text, default.
struct StringProp {
  const char *name, *text, *fallback;
};
// The empty first entry stands for PROP_0, so that kStrings[id] works without an offset. Name and
// path lists are colon-separated.
constexpr StringProp kStrings[] = {
    {},
    {"real-codecs-path", "Path where to search for RealPlayer codecs",
     "/usr/lib64/win32:/usr/lib64/codecs:/usr/local/lib64/win32:/usr/local/lib64/codecs"},
    {"racook-names", "Names of cook driver", "cook.so:cook.so.6.0"},
    {"raatrk-names", "Names of atrk driver", "atrc.so:atrc.so.6.0"},
    {"ra14-4-names", "Names of 14_4 driver", "14_4.so.6.0"},
    {"ra28-8-names", "Names of 28_8 driver", "28_8.so.6.0"},
    {"rasipr-names", "Names of sipr driver", "sipr.so:sipr.so.6.0"},
};

}  // namespace

// Placed between the two anonymous namespaces because it declares class_init and init at file
// scope, and because change_state and finalize below need the parent class pointer it defines.
G_DEFINE_TYPE(PmfRealAudioDec, pmf_real_audio_dec, PMF_TYPE_ELEMENT)

namespace {

// Maps a property id to the address of its field, so that one switch serves reading, replacing and
// freeing. The string behind it may be freed by set_property as soon as the lock is dropped. An
// unknown id gives null, which string_value does not check for.
gchar **string_field(PmfRealAudioDec *dec, guint prop_id) PMF_REQUIRES(pmf::object_lock(dec)) {
  switch (prop_id) {
    case PROP_REAL_CODECS_PATH:
      return &dec->real_codecs_path;
    case PROP_RACOOK_NAMES:
      return &dec->racook_names;
    case PROP_RAATRK_NAMES:
      return &dec->raatrk_names;
    case PROP_RA14_4_NAMES:
      return &dec->ra14_4_names;
    case PROP_RA28_8_NAMES:
      return &dec->ra28_8_names;
    case PROP_RASIPR_NAMES:
      return &dec->rasipr_names;
    default:
      return nullptr;
  }
}

// The value of string property |prop_id|, its default when unset (transfer full).
gchar *string_value(PmfRealAudioDec *dec, guint prop_id) {
  // The copy is made under the lock because set_property can free the stored string from another
  // thread. This function takes the lock itself, so a caller must not already hold it.
  pmf::object_lock(dec)->lock();
  const gchar *set = *string_field(dec, prop_id);
  gchar *value = g_strdup(set ? set : kStrings[prop_id].fallback);
  pmf::object_lock(dec)->unlock();
  return value;
}

// The names property of each version.
guint names_property(gint version) {
  switch (version) {
    case 3:
      return PROP_RAATRK_NAMES;
    case 4:
      return PROP_RA14_4_NAMES;
    case 5:
      return PROP_RA28_8_NAMES;
    case 6:
      return PROP_RASIPR_NAMES;
    case 8:
      return PROP_RACOOK_NAMES;
    default:
      // Zero is PROP_0, which is no real property; open_library takes it as "unknown version" and
      // stops before looking up a name.
      return 0;
  }
}

// Safe to call on a record that is empty or only half filled: each part is released only if
// present, and the record is zeroed at the end, so a second call does nothing. The codec is closed
// before the module because RACloseCodec is code inside that module.
void close_library(PmfRealAudioDec *dec, PmfRADecLibrary *lib) {
  if (lib->context) {
    PMF_DEBUG_OBJECT(dec, "closing library");
    if (lib->RACloseCodec)
      lib->RACloseCodec(lib->context);
  }
  if (lib->module) {
    PMF_DEBUG_OBJECT(dec, "closing library module");
    g_module_close(lib->module);
  }
  *lib = PmfRADecLibrary{};
}

// Loads the library for a version and opens its codec, leaving a context that still needs
// RAInitDecoder. On failure nothing stays loaded and an empty record passed in is empty again. It
// overwrites the record without closing it, so the caller must have called close_library on it
// first.
bool open_library(PmfRealAudioDec *dec, gint version, PmfRADecLibrary *lib) {
  const guint prop = names_property(version);
  if (!prop) {
    PMF_DEBUG_OBJECT(dec, "Cannot handle version %i.", version);
    return false;
  }
  // Both lists are private copies, so the lock is not held while libraries are searched for and
  // loaded.
  pmf::GCharPtr names(string_value(dec, prop));
  pmf::GCharPtr paths(string_value(dec, PROP_REAL_CODECS_PATH));
  PMF_LOG_OBJECT(dec, "splitting paths %s, names %s", paths.get(), names.get());
  std::string dir;
  GModule *module = real::open_first(paths.get(), names.get(), &dir, realaudiodec_debug,
                                     G_OBJECT(dec), "opening module", PMF_LEVEL_DEBUG);
  if (!module) {
    PMF_DEBUG_OBJECT(dec, "Could not find library '%s' in '%s'", names.get(), paths.get());
    return false;
  }
  PMF_LOG_OBJECT(dec, "finding symbols");
  // Symbols are gathered in a local record, so the caller's record stays untouched until all the
  // required ones are found.
  PmfRADecLibrary found{};
  found.module = module;
  if (!real::find_symbol(module, "RACloseCodec", &found.RACloseCodec) ||
      !real::find_symbol(module, "RADecode", &found.RADecode) ||
      !real::find_symbol(module, "RAFreeDecoder", &found.RAFreeDecoder) ||
      !real::find_symbol(module, "RAOpenCodec2", &found.RAOpenCodec2) ||
      !real::find_symbol(module, "RAInitDecoder", &found.RAInitDecoder) ||
      !real::find_symbol(module, "RASetFlavor", &found.RASetFlavor)) {
    // The message is read before the module is closed, since closing can replace the last module
    // error.
    PMF_DEBUG_OBJECT(dec, "Could not load all symbols: %s", g_module_error());
    g_module_close(module);
    return false;
  }
  // This symbol is optional: the result is ignored, and the pointer stays null when the library
  // lacks it.
  real::find_symbol(module, "SetDLLAccessPath", &found.SetDLLAccessPath);
  *lib = found;
  // The access path is set before the codec is opened, using the directory where the library was
  // found. The codec receives the same directory with a trailing slash, for example
  // "/usr/lib64/codecs" becomes "/usr/lib64/codecs/".
  if (lib->SetDLLAccessPath)
    lib->SetDLLAccessPath(dir.c_str());
  const std::string codec_path = dir + "/";
  // The record was already handed over above, so close_library can unload the module here, and
  // close the context too if the call set one before failing.
  if (const guint16 res = lib->RAOpenCodec2(&lib->context, codec_path.c_str())) {
    close_library(dec, lib);
    PMF_WARNING_OBJECT(dec, "Initialization of REAL driver failed (%i).", gint(res));
    return false;
  }
  return true;
}

// Probes the versions with a usable library (application thread, NULL to READY). sipr is
// never listed, though caps that ask for it are served.
void probe(PmfRealAudioDec *dec) {
  bool valid[4];
  const gint versions[] = {3, 4, 5, 8};
  for (int i = 0; i < 4; ++i) {
    // A fresh record for each version. open_library goes as far as RAOpenCodec2, so a library that
    // loads but refuses to open counts as not usable.
    PmfRADecLibrary lib{};
    valid[i] = open_library(dec, versions[i], &lib);
    close_library(dec, &lib);
  }
  // The flags are published together, after the slow loading is done. Holding the lock during the
  // loop would deadlock, as string_value takes it as well.
  pmf::object_lock(dec)->lock();
  dec->valid_atrk = valid[0];
  dec->valid_ra14_4 = valid[1];
  dec->valid_ra28_8 = valid[2];
  dec->valid_cook = valid[3];
  dec->valid_sipr = FALSE;
  dec->checked_modules = TRUE;
  pmf::object_lock(dec)->unlock();
}

PmfCaps *sink_getcaps(PmfPad *pad) noexcept {
  auto *dec = PMF_REAL_AUDIO_DEC(PMF_PAD_PARENT(pad));
  PmfCaps *caps;
  // Held while the caps are built, so that the list reflects one probe and not a mix of old and
  // new flags.
  pmf::object_lock(dec)->lock();
  if (dec->checked_modules) {
    PMF_LOG_OBJECT(dec, "constructing caps");
    const real::VersionFound versions[] = {{3, dec->valid_atrk},
                                           {4, dec->valid_ra14_4},
                                           {5, dec->valid_ra28_8},
                                           {6, dec->valid_sipr},
                                           {8, dec->valid_cook}};
    caps =
        real::versions_caps("audio/x-pn-realaudio", "raversion", versions, G_N_ELEMENTS(versions));
    if (dec->valid_sipr)
      pmf_caps_append_structure(caps, pmf_structure_new_empty("audio/x-sipro"));
  } else {
    PMF_LOG_OBJECT(dec, "returning padtemplate caps");
    // Before a probe, or after a return to NULL, nothing is known about the libraries, so
    // everything in the template is offered. The caller gets a copy of its own, as in the other
    // branch.
    caps = pmf_caps_copy(pmf_pad_get_pad_template_caps(pad));
  }
  pmf::object_lock(dec)->unlock();
  PMF_LOG_OBJECT(dec, "returning caps %" PMF_PTR_FORMAT, caps);
  return caps;
}

// Checks the stream parameters, replaces the library, initialises the codec and then sets the
// source caps. Each failure after the old library is closed leaves dec->lib empty, so chain
// answers "not negotiated" until new caps succeed.
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  auto *dec = PMF_REAL_AUDIO_DEC(PMF_PAD_PARENT(pad));
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  if (!s)
    return FALSE;
  // Only version has a starting value, because the sipro form skips reading raversion; the others
  // are read from the structure or the caps are refused.
  gint version = 0, flavor, channels, width, rate, height, leaf_size, packet_size;
  const bool sipro = g_str_equal(pmf_structure_get_name(s), "audio/x-sipro");
  if (sipro)
    version = 6;
  if ((!sipro && !pmf_structure_get_int(s, "raversion", &version)) ||
      !pmf_structure_get_int(s, "flavor", &flavor) ||
      !pmf_structure_get_int(s, "channels", &channels) ||
      !pmf_structure_get_int(s, "width", &width) || !pmf_structure_get_int(s, "rate", &rate) ||
      !pmf_structure_get_int(s, "height", &height) ||
      !pmf_structure_get_int(s, "leaf_size", &leaf_size) ||
      !pmf_structure_get_int(s, "packet_size", &packet_size)) {
    PMF_ERROR_OBJECT(dec, "Could not find all necessary keys in structure.");
    return FALSE;
  }
  // The output buffer size is width x leaf_size x 16 x height bytes: keep it positive and
  // within what a buffer can hold.
  const guint64 out_size =
      guint64(MAX(width, 0)) * guint64(MAX(leaf_size, 0)) * 16 * guint64(MAX(height, 0));
  // The 0xffff limits exist because width and channels are narrowed to 16 bits for the codec
  // below.
  if (out_size == 0 || out_size > G_MAXINT || channels <= 0 || rate <= 0 || width > 0xffff ||
      channels > 0xffff) {
    PMF_ERROR_OBJECT(dec, "Stream parameters out of range.");
    return FALSE;
  }
  // Codec data is optional; without it the codec is given length 0 and a null pointer.
  PmfBuffer *codec_data = nullptr;
  if (const GValue *v = pmf_structure_get_value(s, "codec_data"))
    if (G_VALUE_HOLDS(v, PMF_TYPE_BUFFER))
      codec_data = pmf_value_get_buffer(v);

  PMF_DEBUG_OBJECT(dec, "opening code for version %d", version);
  // Caps can arrive again in mid-stream, so the previous codec is closed first; open_library would
  // otherwise overwrite its handles and leak them.
  close_library(dec, &dec->lib);
  if (!open_library(dec, version, &dec->lib)) {
    PMF_DEBUG_OBJECT(dec, "Could not find decoder");
    return FALSE;
  }
  real::RAInit init{guint32(rate),
                    guint16(width),
                    guint16(channels),
                    100,
                    0,
                    guint32(leaf_size),
                    guint32(packet_size),
                    codec_data ? PMF_BUFFER_SIZE(codec_data) : 0,
                    codec_data ? PMF_BUFFER_DATA(codec_data) : nullptr};
  // RASetFlavor runs only when RAInitDecoder returned 0. A non-zero result from either ends up in
  // res and shares the cleanup below.
  guint16 res = dec->lib.RAInitDecoder(dec->lib.context, &init);
  if (res) {
    PMF_WARNING_OBJECT(dec, "RAInitDecoder() failed");
  } else if ((res = dec->lib.RASetFlavor(dec->lib.context, guint16(flavor)))) {
    PMF_WARNING_OBJECT(dec, "RASetFlavor(%d) failed", flavor);
  }
  if (res) {
    close_library(dec, &dec->lib);
    PMF_WARNING_OBJECT(dec, "Initialization of REAL driver failed (%i).", gint(res));
    return FALSE;
  }
  // Samples fill their whole container, hence depth equals width. 1234 is the value for
  // little-endian byte order.
  pmf::CapsRef out(
      pmf::kAdopt,
      pmf_caps_new_simple("audio/x-raw-int", "endianness", G_TYPE_INT, 1234, "width", G_TYPE_INT,
                          width, "depth", G_TYPE_INT, width, "rate", G_TYPE_INT, rate, "channels",
                          G_TYPE_INT, channels, "signed", G_TYPE_BOOLEAN, TRUE, NULL));
  if (!pmf_pad_set_caps(dec->src, out.get())) {
    close_library(dec, &dec->lib);
    PMF_ERROR_OBJECT(dec, "Could not convince peer to accept caps.");
    return FALSE;
  }
  // Stored only once every step has succeeded; chain computes its output size from these three.
  dec->width = guint(width);
  dec->height = guint(height);
  dec->leaf_size = guint(leaf_size);
  PMF_DEBUG_OBJECT(dec, "opened module");
  return TRUE;
}

// Turns one input buffer into one output buffer. The reference adopts the input at once, so every
// early return releases it.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *in) noexcept {
  auto *dec = PMF_REAL_AUDIO_DEC(PMF_PAD_PARENT(pad));
  pmf::MiniObjectRef<PmfBuffer> input(pmf::kAdopt, in);
  if (!dec->lib.module || !dec->lib.RADecode) {
    PMF_WARNING_OBJECT(dec,
                       "decoder not open, probably no input caps set yet, caps on input "
                       "buffer: %" PMF_PTR_FORMAT,
                       PMF_BUFFER_CAPS(in));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // The same product that sink_setcaps checked: width 16, leaf_size 2 and height 3 give 16 x 2 x
  // 16 x 3 = 1536 bytes.
  const guint size = dec->width * dec->leaf_size * 16 * dec->height;
  PmfBuffer *out_raw = nullptr;
  PmfFlowReturn ret = pmf_pad_alloc_buffer(dec->src, PMF_BUFFER_OFFSET_NONE, gint(size),
                                           PMF_PAD_CAPS(dec->src), &out_raw);
  if (ret != PMF_FLOW_OK)
    return ret;
  pmf::MiniObjectRef<PmfBuffer> out(pmf::kAdopt, out_raw);
  // A larger buffer is fine, since its size is cut to the decoded length later; a smaller one
  // could be overrun by the codec.
  if (PMF_BUFFER_SIZE(out_raw) < size) {
    // Downstream handed back a smaller buffer: one of our own.
    out = pmf::MiniObjectRef<PmfBuffer>(pmf::kAdopt, pmf_buffer_new_and_alloc(size));
    pmf_buffer_set_caps(out.get(), PMF_PAD_CAPS(dec->src));
  }
  guint32 length = 0;
  const guint16 res = dec->lib.RADecode(dec->lib.context, PMF_BUFFER_DATA(in), PMF_BUFFER_SIZE(in),
                                        PMF_BUFFER_DATA(out.get()), &length, guint32(-1));
  if (res) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL), ("Could not decode buffer (%i).", gint(res)));
    return PMF_FLOW_ERROR;
  }
  // A length beyond the buffer would hand out memory the codec never wrote.
  if (length > size) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL),
                      ("Decoder reported %u bytes for a buffer of %u.", length, size));
    return PMF_FLOW_ERROR;
  }
  // The codec may fill less than was allocated: with 1536 bytes allocated and 1024 reported, 1024
  // are pushed.
  PMF_BUFFER_SIZE(out.get()) = length;
  PMF_BUFFER_TIMESTAMP(out.get()) = PMF_BUFFER_TIMESTAMP(in);
  // The input is let go before the push, so it is not held while downstream works. Its timestamp
  // has to be copied before this point.
  input.reset();
  return pmf_pad_push(dec->src, out.release());
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *dec = PMF_REAL_AUDIO_DEC(element);
  // Probing comes before the parent handler, so the flags are in place when the element reaches
  // READY.
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY)
    probe(dec);
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_real_audio_dec_parent_class)->change_state(element, transition);
  switch (transition) {
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      // Closed after the parent handler has run, because chain uses dec->lib without a lock and
      // must no longer be running.
      close_library(dec, &dec->lib);
      break;
    case PMF_STATE_CHANGE_READY_TO_NULL:
      pmf::object_lock(dec)->lock();
      // Forgets the probe, so sink_getcaps returns to the template and the next start looks for
      // libraries again.
      dec->checked_modules = FALSE;
      pmf::object_lock(dec)->unlock();
      break;
    default:
      break;
  }
  return ret;
}

// A new value is used the next time a library is opened; one already open stays as it is. Setting
// a null string brings the default back, because string_value treats null as unset.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *dec = PMF_REAL_AUDIO_DEC(object);
  pmf::object_lock(dec)->lock();
  if (gchar **field = string_field(dec, prop_id)) {
    g_free(*field);
    *field = g_value_dup_string(value);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  pmf::object_lock(dec)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *dec = PMF_REAL_AUDIO_DEC(object);
  // The range is checked first because string_value needs a valid string id. It returns a fresh
  // copy, which the GValue takes over, so an unset property reads as its default.
  if (prop_id >= PROP_REAL_CODECS_PATH && prop_id <= PROP_RASIPR_NAMES)
    g_value_take_string(value, string_value(dec, prop_id));
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

// Runs when the last reference is gone, so the fields are touched without the lock. The parent's
// finalize comes last because it ends the life of the instance.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  auto *dec = PMF_REAL_AUDIO_DEC(object);
  close_library(dec, &dec->lib);
  for (guint id = PROP_REAL_CODECS_PATH; id <= PROP_RASIPR_NAMES; ++id)
    g_free(std::exchange(*string_field(dec, id), nullptr));
  G_OBJECT_CLASS(pmf_real_audio_dec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_real_audio_dec_class_init(PmfRealAudioDecClass *klass) {
  if (!realaudiodec_debug)
    PMF_DEBUG_CATEGORY_INIT(realaudiodec_debug, "realaudiodec", 0, "RealAudio decoder");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  constexpr auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // Registers every string property from kStrings; the text serves as both nick and description.
  for (guint id = PROP_REAL_CODECS_PATH; id <= PROP_RASIPR_NAMES; ++id)
    g_object_class_install_property(
        gobject_class, id,
        g_param_spec_string(kStrings[id].name, kStrings[id].text, kStrings[id].text,
                            kStrings[id].fallback, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &snk_t);
  pmf_element_class_add_static_pad_template(element_class, &src_t);
  pmf_element_class_set_details_simple(element_class, "RealAudio decoder", "Codec/Decoder/Audio",
                                       "Decoder for RealAudio streams", "Plumora developers");
}

// Only the pads need setting up. GObject zero-fills the instance, which already means no library
// open, no probe done and each property at its default.
static void pmf_real_audio_dec_init(PmfRealAudioDec *dec) PMF_NO_THREAD_SAFETY_ANALYSIS {
  dec->snk = pmf_pad_new_from_static_template(&snk_t, "sink");
  pmf_pad_set_getcaps_function(dec->snk, sink_getcaps);
  pmf_pad_set_setcaps_function(dec->snk, sink_setcaps);
  pmf_pad_set_chain_function(dec->snk, chain);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->snk);
  dec->src = pmf_pad_new_from_static_template(&src_t, "src");
  // The source pad offers just the caps that sink_setcaps has put on it, as the output format
  // follows from the stream.
  pmf_pad_use_fixed_caps(dec->src);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->src);
}
