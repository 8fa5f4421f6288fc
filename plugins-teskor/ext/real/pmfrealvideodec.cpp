// "realvideodec": RealVideo through the RealPlayer codec libraries.
#include "plugins-teskor/ext/real/pmfrealvideodec.h"

#include <pmf/cxx/ref.h>

#include <utility>

// Decodes RealVideo buffers to I420 pictures through a codec library loaded at run time. Going to
// READY tries the library of each version and records which ones load; sink caps then open the
// matching library, initialise it and fix the output format. Each input buffer is checked, decoded
// into a buffer of the largest allowed size and trimmed to the real picture before it is pushed.
// The codec may change the picture size on its own, and chain then renews the source caps.
// Properties and probe flags are under the object lock, while the library, sizes and error count
// are used without it.
PMF_DEBUG_CATEGORY_STATIC(realvideodec_debug);
#define PMF_CAT_DEFAULT realvideodec_debug

namespace {

namespace real = pmf::real;

PmfStaticPadTemplate snk_t =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("video/x-pn-realvideo, rmversion = (int) [ 2, 4 ]"));
// The 16 to 4096 limits are repeated in sink_setcaps and chain, and the maximum also sets
// kMaxFrameBytes; they have to change together.
PmfStaticPadTemplate src_t = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-raw-yuv, format = (fourcc) I420, framerate = (fraction) [0/1, MAX], "
                    "width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ] "));

// finalize walks from PROP_REAL_CODECS_PATH to PROP_RV40_NAMES, so the string ids must stay
// contiguous, with PROP_MAX_ERRORS outside that range.
enum {
  PROP_0,
  PROP_REAL_CODECS_PATH,
  PROP_RV20_NAMES,
  PROP_RV30_NAMES,
  PROP_RV40_NAMES,
  PROP_MAX_ERRORS,
};

constexpr const char *kDefaultPath =
    "/usr/lib64/win32:/usr/lib64/codecs:/usr/local/lib64/win32:/usr/local/lib64/codecs";
constexpr const char *kDefaultRv20 = "drv2.so:drv2.so.6.0";
// The lists for versions 3 and 4 both begin with drvc.so, so a single library under that name can
// serve both.
constexpr const char *kDefaultRv30 = "drvc.so:drv3.so.6.0";
constexpr const char *kDefaultRv40 = "drvc.so:drv4.so.6.0";
constexpr gint kDefaultMaxErrors = 25;

// Output buffers hold the largest picture the source template allows, so that a picture
// size the codec changes to on its own cannot write past them.
constexpr gsize kMaxFrameBytes = gsize(4096) * 4096 * 3 / 2;

// I420 has a full-size luma plane and two chroma planes of a quarter each, hence 3/2 bytes per
// pixel: 320 x 240 gives 115200. The widening cast comes first so that the product is formed in
// gsize.
gsize frame_bytes(guint width, guint height) {
  return gsize(width) * height * 3 / 2;
}

}  // namespace

// Needed before the functions below, as change_state and finalize call through the parent class
// pointer it defines.
G_DEFINE_TYPE(PmfRealVideoDec, pmf_real_video_dec, PMF_TYPE_ELEMENT)

namespace {

// Accepts an empty or partly filled record and leaves it zeroed, so repeated calls are harmless.
// The context is freed first, since Free is code inside the module that is unloaded next.
void close_library(PmfRealVideoDec *dec, PmfRVDecLibrary *lib) {
  if (lib->context) {
    PMF_DEBUG_OBJECT(dec, "closing library");
    if (lib->Free)
      lib->Free(lib->context);
  }
  if (lib->module) {
    PMF_DEBUG_OBJECT(dec, "closing library module");
    g_module_close(lib->module);
  }
  *lib = PmfRVDecLibrary{};
}

// Loads the library for a version and resolves its four entry points, but does not create a codec
// context; sink_setcaps does that with Init. The record is written only on success and without
// closing what it held, so it has to be closed beforehand.
bool open_library(PmfRealVideoDec *dec, gint version, PmfRVDecLibrary *lib) {
  PMF_DEBUG_OBJECT(dec, "Attempting to open shared library for real video version %d", version);
  pmf::object_lock(dec)->lock();
  const gchar *names = nullptr;
  switch (version) {
    case PMF_REAL_VIDEO_DEC_VERSION2:
      names = dec->rv20_names ? dec->rv20_names : kDefaultRv20;
      break;
    case PMF_REAL_VIDEO_DEC_VERSION3:
      names = dec->rv30_names ? dec->rv30_names : kDefaultRv30;
      break;
    case PMF_REAL_VIDEO_DEC_VERSION4:
      names = dec->rv40_names ? dec->rv40_names : kDefaultRv40;
      break;
    default:
      break;
  }
  // Copied while the lock is held, as set_property may free the originals. An unknown version
  // leaves names null, g_strdup passes the null on, and the check after the unlock reports it.
  pmf::GCharPtr names_copy(g_strdup(names));
  pmf::GCharPtr paths(g_strdup(dec->real_codecs_path ? dec->real_codecs_path : kDefaultPath));
  pmf::object_lock(dec)->unlock();
  if (!names_copy) {
    PMF_ERROR_OBJECT(dec, "Cannot handle version %i.", version);
    return false;
  }
  std::string dir;
  GModule *module = real::open_first(paths.get(), names_copy.get(), &dir, realvideodec_debug,
                                     G_OBJECT(dec), "trying", PMF_LEVEL_LOG);
  if (!module)
    return false;
  PMF_DEBUG_OBJECT(dec, "module opened, finding symbols");
  PmfRVDecLibrary found{};
  found.module = module;
  // Libraries export the same four functions under either an RV20 or an RV40 prefix. A set counts
  // only when complete: if the RV20 lookup stops half-way, the second branch fills all four
  // pointers again, so the two sets are never mixed.
  if (real::find_symbol(module, "RV20toYUV420Init", &found.Init) &&
      real::find_symbol(module, "RV20toYUV420Free", &found.Free) &&
      real::find_symbol(module, "RV20toYUV420Transform", &found.Transform) &&
      real::find_symbol(module, "RV20toYUV420CustomMessage", &found.Message)) {
    PMF_DEBUG_OBJECT(dec, "Loaded legacy symbols");
  } else if (real::find_symbol(module, "RV40toYUV420Init", &found.Init) &&
             real::find_symbol(module, "RV40toYUV420Free", &found.Free) &&
             real::find_symbol(module, "RV40toYUV420Transform", &found.Transform) &&
             real::find_symbol(module, "RV40toYUV420CustomMessage", &found.Message)) {
    PMF_DEBUG_OBJECT(dec, "Loaded new symbols");
  } else {
    // Logged before the module is closed, because closing can replace the last module error.
    PMF_ERROR_OBJECT(dec, "Could not load all symbols: %s", g_module_error());
    g_module_close(module);
    return false;
  }
  *lib = found;
  // A newly opened library starts with a clean count, so errors from the previous stream do not
  // bring the limit closer.
  dec->error_count = 0;
  return true;
}

// Probes the versions with a usable library (application thread, NULL to READY).
void probe(PmfRealVideoDec *dec) {
  bool valid[3];
  for (gint version = 2; version <= 4; ++version) {
    PmfRVDecLibrary lib{};
    // Versions 2, 3 and 4 land in slots 0, 1 and 2. Finding the symbols is enough to count as
    // usable; no context is created here, so close_library only unloads the module.
    valid[version - 2] = open_library(dec, version, &lib);
    close_library(dec, &lib);
  }
  // Taken only after the loop, since open_library locks the object itself. All flags change in one
  // step for sink_getcaps.
  pmf::object_lock(dec)->lock();
  dec->valid_rv20 = valid[0];
  dec->valid_rv30 = valid[1];
  dec->valid_rv40 = valid[2];
  dec->checked_modules = TRUE;
  pmf::object_lock(dec)->unlock();
}

PmfCaps *sink_getcaps(PmfPad *pad) noexcept {
  auto *dec = PMF_REAL_VIDEO_DEC(PMF_PAD_PARENT(pad));
  PmfCaps *caps;
  // Keeps the three flags consistent with each other while the caps are built from them.
  pmf::object_lock(dec)->lock();
  if (dec->checked_modules) {
    PMF_LOG_OBJECT(dec, "constructing caps");
    const real::VersionFound versions[] = {
        {2, dec->valid_rv20}, {3, dec->valid_rv30}, {4, dec->valid_rv40}};
    caps =
        real::versions_caps("video/x-pn-realvideo", "rmversion", versions, G_N_ELEMENTS(versions));
  } else {
    PMF_LOG_OBJECT(dec, "returning padtemplate caps");
    // Without probe results the full template is offered, as a copy that belongs to the caller
    // like the caps built above.
    caps = pmf_caps_copy(pmf_pad_get_pad_template_caps(pad));
  }
  pmf::object_lock(dec)->unlock();
  PMF_LOG_OBJECT(dec, "returning caps %" PMF_PTR_FORMAT, caps);
  return caps;
}

// Checks the caps, swaps the library, runs Init and the optional message, then sets the source
// caps. Once the old library is closed, any failure leaves dec->lib empty and chain refuses
// buffers until new caps succeed.
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  auto *dec = PMF_REAL_VIDEO_DEC(PMF_PAD_PARENT(pad));
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  // All seven values are required. Only codec_data and pixel-aspect-ratio, read further down, may
  // be missing.
  gint version, width, height, format, subformat, fps_n, fps_d;
  if (!s || !pmf_structure_get_int(s, "rmversion", &version) ||
      !pmf_structure_get_int(s, "width", &width) || !pmf_structure_get_int(s, "height", &height) ||
      !pmf_structure_get_int(s, "format", &format) ||
      !pmf_structure_get_int(s, "subformat", &subformat) ||
      !pmf_structure_get_fraction(s, "framerate", &fps_n, &fps_d)) {
    PMF_ERROR_OBJECT(dec, "Could not find all necessary keys in structure.");
    return FALSE;
  }
  // The codec's block holds 16-bit sizes; the source template the rest.
  if (width < 16 || width > 4096 || height < 16 || height > 4096) {
    PMF_ERROR_OBJECT(dec, "Picture size %d x %d out of range.", width, height);
    return FALSE;
  }
  // Stays null when the field is absent or holds something other than a buffer; the message step
  // is then skipped.
  PmfBuffer *codec_data = nullptr;
  if (const GValue *v = pmf_structure_get_value(s, "codec_data"))
    if (G_VALUE_HOLDS(v, PMF_TYPE_BUFFER))
      codec_data = pmf_value_get_buffer(v);
  // Codec data shorter than its 8-byte preamble has no message to make.
  if (codec_data && PMF_BUFFER_SIZE(codec_data) < 8) {
    PMF_ERROR_OBJECT(dec, "Codec data of %u bytes is too short.", PMF_BUFFER_SIZE(codec_data));
    return FALSE;
  }

  PMF_DEBUG_OBJECT(dec, "Setting version to %d", version);
  // Closes the codec of earlier caps first, because open_library overwrites the record and its
  // handles would be lost.
  close_library(dec, &dec->lib);
  if (!open_library(dec, version, &dec->lib)) {
    PMF_ERROR_OBJECT(dec, "failed to open library");
    return FALSE;
  }
  // The narrowing of width and height to 16 bits loses nothing, as both were limited to 4096
  // above.
  real::RVInitBlock init{11, guint16(width),  guint16(height), 0, 0, guint32(subformat),
                         1,  guint32(format), {0, 0, 0}};
  // A non-zero result means failure. On success the context is stored in dec->lib, where Message,
  // Transform and Free take it from.
  if (const guint32 res = dec->lib.Init(&init, &dec->lib.context)) {
    PMF_ERROR_OBJECT(dec, "Initialization of REAL driver failed (%i).", gint(res));
    close_library(dec, &dec->lib);
    return FALSE;
  }
  // The message goes out after Init because it needs the context, and before any picture is
  // decoded. Codec data of 20 bytes is logged as a message of length 12, the 8-byte preamble being
  // left out.
  if (codec_data) {
    const guint size = PMF_BUFFER_SIZE(codec_data);
    PMF_LOG_OBJECT(dec, "Creating custom message of length %d", gint(size) - 8);
    std::vector<guint32> data =
        real::custom_message_data(guint(width), guint(height), PMF_BUFFER_DATA(codec_data), size);
    // msg only points at the words in data, so the vector has to outlive the Message call.
    real::RVCustomMessage msg{
        0x24, real::custom_message_value(guint32(subformat)), data.data(), {0, 0, 0, 0, 0, 0}};
    if (const guint32 res = dec->lib.Message(&msg, dec->lib.context)) {
      PMF_ERROR_OBJECT(dec, "Failed to send custom message needed for initialization (%i).",
                       gint(res));
      close_library(dec, &dec->lib);
      return FALSE;
    }
  }

  pmf::CapsRef out(pmf::kAdopt,
                   pmf_caps_new_simple("video/x-raw-yuv", "format", PMF_TYPE_FOURCC,
                                       PMF_MAKE_FOURCC('I', '4', '2', '0'), "framerate",
                                       PMF_TYPE_FRACTION, fps_n, fps_d, "width", G_TYPE_INT, width,
                                       "height", G_TYPE_INT, height, NULL));
  // Copied only when the input has it, so the output never claims an aspect ratio the stream did
  // not give.
  if (const GValue *par = pmf_structure_get_value(s, "pixel-aspect-ratio"))
    pmf_structure_set_value(pmf_caps_get_structure(out.get(), 0), "pixel-aspect-ratio", par);
  if (!pmf_pad_set_caps(dec->src, out.get())) {
    PMF_ERROR_OBJECT(dec, "Could not convince peer to accept dimensions %i x %i.", width, height);
    close_library(dec, &dec->lib);
    return FALSE;
  }
  // Stored only after every step has succeeded. chain compares width and height with what the
  // codec reports and computes the output size from them.
  dec->version = PmfRealVideoDecVersion(version);
  dec->width = guint(width);
  dec->height = guint(height);
  dec->format = format;
  dec->subformat = subformat;
  dec->framerate_num = fps_n;
  dec->framerate_denom = fps_d;
  return TRUE;
}

// One more consecutive decoding error: a warning, or an error once "max-errors" of them came.
PmfFlowReturn decode_error(PmfRealVideoDec *dec, const gchar *text) {
  // The limit can be changed from the application thread, so it is read under the lock. Messages
  // are posted after the lock is released.
  pmf::object_lock(dec)->lock();
  const gint max_errors = dec->max_errors;
  pmf::object_lock(dec)->unlock();
  ++dec->error_count;
  // With a limit of 25, failed decodes 1 to 24 in a row give a warning and PMF_FLOW_OK, so the
  // stream goes on without those pictures; the 25th posts an error and returns PMF_FLOW_ERROR. A
  // limit of 0 never stops the stream.
  if (max_errors != 0 && dec->error_count >= max_errors) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, ("%s", text), (NULL));
    return PMF_FLOW_ERROR;
  }
  PMF_ELEMENT_WARNING(dec, STREAM, DECODE, ("%s", text), (NULL));
  return PMF_FLOW_OK;
}

// Decodes one input buffer into one output picture. Both buffers are held by references, so each
// early return releases what was taken so far.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *in) noexcept {
  auto *dec = PMF_REAL_VIDEO_DEC(PMF_PAD_PARENT(pad));
  pmf::MiniObjectRef<PmfBuffer> input(pmf::kAdopt, in);
  if (!dec->lib.module || !dec->lib.Transform) {
    PMF_WARNING_OBJECT(dec,
                       "decoder not open, probably no input caps set yet, caps on input "
                       "buffer: %" PMF_PTR_FORMAT,
                       PMF_BUFFER_CAPS(in));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // Kept in a local because it is still needed after the input has been released.
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(in);
  PMF_LOG_OBJECT(dec, "got buffer of size %u, timestamp %" PMF_TIME_FORMAT, PMF_BUFFER_SIZE(in),
                 PMF_TIME_ARGS(timestamp));

  // Input too short for its own fragment table never reaches the codec.
  real::RVInputLayout layout;
  // The check comes before any output is allocated, so a damaged buffer costs nothing but one
  // counted error.
  if (!real::rv_input_layout(PMF_BUFFER_DATA(in), PMF_BUFFER_SIZE(in), &layout))
    return decode_error(dec, "Input buffer shorter than its fragment table");

  PmfBuffer *out_raw = nullptr;
  // The largest size is requested whatever the current picture is: 4096 x 4096 x 3 / 2 = 25165824
  // bytes, which fits a gint. The codec reports its picture size only after it has written.
  PmfFlowReturn ret = pmf_pad_alloc_buffer(dec->src, PMF_BUFFER_OFFSET_NONE, gint(kMaxFrameBytes),
                                           PMF_PAD_CAPS(dec->src), &out_raw);
  if (ret != PMF_FLOW_OK) {
    PMF_DEBUG_OBJECT(dec, "buffer alloc failed: %s", pmf_flow_get_name(ret));
    return ret;
  }
  pmf::MiniObjectRef<PmfBuffer> out(pmf::kAdopt, out_raw);
  if (PMF_BUFFER_SIZE(out_raw) < kMaxFrameBytes) {
    // Downstream handed back a smaller buffer: one of our own.
    out = pmf::MiniObjectRef<PmfBuffer>(pmf::kAdopt, pmf_buffer_new_and_alloc(kMaxFrameBytes));
    pmf_buffer_set_caps(out.get(), PMF_PAD_CAPS(dec->src));
  }
  // Set by hand because the codec returns only picture data; the output takes the input's time and
  // duration.
  PMF_BUFFER_TIMESTAMP(out.get()) = timestamp;
  PMF_BUFFER_DURATION(out.get()) = PMF_BUFFER_DURATION(in);

  PMF_LOG_OBJECT(dec, "frag_count %u, frag_size %u, data size %u", layout.count,
                 guint(layout.table_size), guint(layout.data_size));
  // The table begins after the first byte and the picture data right after the table: with a table
  // of 16 bytes, the data starts at byte 17 of the input.
  const guint8 *table = PMF_BUFFER_DATA(in) + 1;
  // The codec sees only the low 32 bits of the timestamp; the full value travels on the output
  // buffer. table points into the input, which must therefore stay alive until Transform returns.
  real::RVInData in_data{guint32(layout.data_size), 0, gint32(layout.count), table, 0,
                         guint32(timestamp)};
  // Zeroed so that frames reads as 0 if the codec leaves the block untouched.
  real::RVOutData out_data{};
  const guint32 res = dec->lib.Transform(table + layout.table_size, PMF_BUFFER_DATA(out.get()),
                                         &in_data, &out_data, dec->lib.context);
  if (res != 0) {
    // The text is allocated here and freed after decode_error has used it.
    gchar *text = g_strdup_printf("Could not decode buffer: %u", res);
    ret = decode_error(dec, text);
    g_free(text);
    return ret;
  }
  // A successful decode breaks the run of errors, as the limit is about consecutive ones.
  dec->error_count = 0;
  // Nothing below reads the input any more, so it is released before downstream takes over the
  // thread.
  input.reset();

  // The reported size counts only when frames is not zero; otherwise the previous size stays in
  // force and the buffer is still pushed.
  if (out_data.frames && (out_data.width != dec->width || out_data.height != dec->height)) {
    PMF_DEBUG_OBJECT(dec, "New dimensions: %u x %u", out_data.width, out_data.height);
    if (out_data.width < 16 || out_data.width > 4096 || out_data.height < 16 ||
        out_data.height > 4096)
      return decode_error(dec, "Decoder reported a picture size out of range");
    // Working on a copy leaves the caps already in use unchanged, and carries over the framerate
    // and any aspect ratio.
    pmf::CapsRef caps(pmf::kAdopt, pmf_caps_copy(PMF_PAD_CAPS(dec->src)));
    pmf_caps_set_simple(caps.get(), "width", G_TYPE_INT, gint(out_data.width), "height", G_TYPE_INT,
                        gint(out_data.height), NULL);
    pmf_pad_set_caps(dec->src, caps.get());
    // The buffer was allocated with the old caps, so it has to be given the new ones as well as
    // the pad.
    pmf_buffer_set_caps(out.get(), caps.get());
    // Remembered so that the next picture of this size does not trigger another caps change.
    dec->width = out_data.width;
    dec->height = out_data.height;
  }
  // Cuts the buffer from the maximum to the real picture: at 640 x 480 it becomes 460800 bytes.
  PMF_BUFFER_SIZE(out.get()) = guint(frame_bytes(dec->width, dec->height));

  PMF_LOG_OBJECT(dec, "Pushing out buffer with timestamp %" PMF_TIME_FORMAT,
                 PMF_TIME_ARGS(timestamp));
  // release() gives the buffer away, so out must not be used after this call.
  ret = pmf_pad_push(dec->src, out.release());
  if (ret != PMF_FLOW_OK)
    PMF_DEBUG_OBJECT(dec, "Could not push buffer: %s", pmf_flow_get_name(ret));
  return ret;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *dec = PMF_REAL_VIDEO_DEC(element);
  // The probe runs ahead of the parent handler, so the sink caps are already narrowed when READY
  // is reached.
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY)
    probe(dec);
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_real_video_dec_parent_class)->change_state(element, transition);
  switch (transition) {
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      // Left until the parent handler has run, as chain calls into the library without a lock and
      // unloading it during a decode would pull the code away.
      close_library(dec, &dec->lib);
      break;
    case PMF_STATE_CHANGE_READY_TO_NULL:
      pmf::object_lock(dec)->lock();
      // The old results no longer count; the next NULL to READY probes again, perhaps with other
      // paths or names.
      dec->checked_modules = FALSE;
      pmf::object_lock(dec)->unlock();
      break;
    default:
      break;
  }
  return ret;
}

// Gives the address of a string field, so the same switch serves get, set and finalize. It returns
// null for "max-errors" too, which is how set_property and get_property reach their second branch.
gchar **string_field(PmfRealVideoDec *dec, guint prop_id) PMF_REQUIRES(pmf::object_lock(dec)) {
  switch (prop_id) {
    case PROP_REAL_CODECS_PATH:
      return &dec->real_codecs_path;
    case PROP_RV20_NAMES:
      return &dec->rv20_names;
    case PROP_RV30_NAMES:
      return &dec->rv30_names;
    case PROP_RV40_NAMES:
      return &dec->rv40_names;
    default:
      return nullptr;
  }
}

// Call it only with an id string_field has accepted: whatever is not matched here gets the version
// 4 default.
const gchar *string_default(guint prop_id) {
  switch (prop_id) {
    case PROP_REAL_CODECS_PATH:
      return kDefaultPath;
    case PROP_RV20_NAMES:
      return kDefaultRv20;
    case PROP_RV30_NAMES:
      return kDefaultRv30;
    default:
      return kDefaultRv40;
  }
}

// New paths and names matter at the next library opening, while a new "max-errors" applies from
// the next decoding error. A null string restores the default.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *dec = PMF_REAL_VIDEO_DEC(object);
  pmf::object_lock(dec)->lock();
  if (gchar **field = string_field(dec, prop_id)) {
    g_free(*field);
    *field = g_value_dup_string(value);
  } else if (prop_id == PROP_MAX_ERRORS) {
    dec->max_errors = g_value_get_int(value);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  pmf::object_lock(dec)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *dec = PMF_REAL_VIDEO_DEC(object);
  pmf::object_lock(dec)->lock();
  if (gchar **field = string_field(dec, prop_id)) {
    // An unset field is null and reads as its default. g_value_set_string copies the text, so it
    // stays valid after the lock is released.
    g_value_set_string(value, *field ? *field : string_default(prop_id));
  } else if (prop_id == PROP_MAX_ERRORS) {
    g_value_set_int(value, dec->max_errors);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  pmf::object_lock(dec)->unlock();
}

// No other thread can hold the object at this point, so the lock is not taken. The library is
// closed here too, in case the element never went through PAUSED to READY.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  auto *dec = PMF_REAL_VIDEO_DEC(object);
  close_library(dec, &dec->lib);
  for (guint id = PROP_REAL_CODECS_PATH; id <= PROP_RV40_NAMES; ++id)
    g_free(std::exchange(*string_field(dec, id), nullptr));
  G_OBJECT_CLASS(pmf_real_video_dec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_real_video_dec_class_init(PmfRealVideoDecClass *klass) {
  if (!realvideodec_debug)
    PMF_DEBUG_CATEGORY_INIT(realvideodec_debug, "realvideodec", 0, "RealVideo decoder");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  constexpr auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  const char *path_text = "Path where to search for RealPlayer codecs";
  g_object_class_install_property(
      gobject_class, PROP_REAL_CODECS_PATH,
      g_param_spec_string("real-codecs-path", path_text, path_text, kDefaultPath, flags));
  g_object_class_install_property(gobject_class, PROP_RV20_NAMES,
                                  g_param_spec_string("rv20-names", "Names of rv20 driver",
                                                      "Names of rv20 driver", kDefaultRv20, flags));
  g_object_class_install_property(gobject_class, PROP_RV30_NAMES,
                                  g_param_spec_string("rv30-names", "Names of rv30 driver",
                                                      "Names of rv30 driver", kDefaultRv30, flags));
  g_object_class_install_property(gobject_class, PROP_RV40_NAMES,
                                  g_param_spec_string("rv40-names", "Names of rv40 driver",
                                                      "Names of rv40 driver", kDefaultRv40, flags));
  // The range starts at 0, so a negative limit cannot be set through the property.
  g_object_class_install_property(
      gobject_class, PROP_MAX_ERRORS,
      g_param_spec_int("max-errors", "Max errors",
                       "Maximum number of consecutive errors (0 = unlimited)", 0, G_MAXINT,
                       kDefaultMaxErrors, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &snk_t);
  pmf_element_class_add_static_pad_template(element_class, &src_t);
  pmf_element_class_set_details_simple(element_class, "RealVideo decoder", "Codec/Decoder/Video",
                                       "Decoder for RealVideo streams", "Plumora developers");
}

// The zero-filled instance already means no library, no probe results and default strings; only
// the pads and the error limit need setting.
static void pmf_real_video_dec_init(PmfRealVideoDec *dec) PMF_NO_THREAD_SAFETY_ANALYSIS {
  dec->snk = pmf_pad_new_from_static_template(&snk_t, "sink");
  pmf_pad_set_getcaps_function(dec->snk, sink_getcaps);
  pmf_pad_set_setcaps_function(dec->snk, sink_setcaps);
  pmf_pad_set_chain_function(dec->snk, chain);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->snk);
  dec->src = pmf_pad_new_from_static_template(&src_t, "src");
  // Output caps are dictated by the stream, so the pad offers just what sink_setcaps or chain has
  // set.
  pmf_pad_use_fixed_caps(dec->src);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->src);
  // Set explicitly because the default in the property's description does not reach the field, and
  // the zero left there would mean unlimited errors.
  dec->max_errors = kDefaultMaxErrors;
  dec->error_count = 0;
}
