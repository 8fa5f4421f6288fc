// PmfKovarluEffect: the base of the kovarlu effects; pixels in a byte-order-free form, the
// last input frames and a seeded generator per instance.

#include "plugins-oskel/pmf/kovarlu/pmfkovarlueffect.h"

#include <pmf/cxx/private.h>

#include <deque>
#include <random>
#include <utility>
#include <vector>

// Turns a video filter into a frame-by-frame drawing interface for subclasses. Accepted caps fix
// the picture size and where each colour sits in a pixel; transform then unpacks a buffer into
// |in|, has the subclass draw into |out|, packs that into the output buffer and files |in| as a
// past frame. Size changes, flushes, start and stop drop the past frames and set a flag, and the
// subclass's reset runs later, in transform, right before the next draw. A new seed reaches the
// streaming thread in the same deferred way, by a flag under the object lock.
PMF_DEBUG_CATEGORY_STATIC(pmf_kovarlu_effect_debug);
#define PMF_CAT_DEFAULT pmf_kovarlu_effect_debug

namespace {

// The 32-bit RGB orders every effect takes and gives, the same on both pads.
constexpr char kCaps[] =
    PMF_VIDEO_CAPS_BGRx ";" PMF_VIDEO_CAPS_RGBx ";" PMF_VIDEO_CAPS_xBGR ";" PMF_VIDEO_CAPS_xRGB;

enum { PROP_0, PROP_SEED };

constexpr guint kDefaultSeed = 0;

}  // namespace

struct _PmfKovarluEffectPrivate {
  // Object lock: the seed, and whether the generator must take it before the next frame.
  guint seed = kDefaultSeed;
  // Starts true, so the first frame seeds the generator even if the property is never set.
  bool reseed = true;

  // Streaming thread from here on.
  std::mt19937 generator{kDefaultSeed};
  bool reset = true;  // the subclass's reset is due before the next frame
  // Byte offsets of red, green and blue in a pixel of the stream.
  int offsets[3] = {0, 0, 0};
  // The last input frames, newest first, and spare frames to reuse.
  std::deque<std::vector<guint32>> history;
  // The current frame's input and output pixels, kept between frames to reuse their storage.
  // keep_history may trade |in| for an older vector, so transform resizes and refills it each
  // time.
  std::vector<guint32> in, out;
};

G_DEFINE_ABSTRACT_TYPE_WITH_CODE(PmfKovarluEffect, pmf_kovarlu_effect, PMF_TYPE_VIDEO_FILTER,
                                 G_ADD_PRIVATE(PmfKovarluEffect);
                                 PMF_DEBUG_CATEGORY_INIT(pmf_kovarlu_effect_debug, "kovarlueffect",
                                                         0, "kovarlu effect base class"))
PMF_DEFINE_CXX_PRIVATE(PmfKovarluEffect, pmf_kovarlu_effect, PmfKovarluEffectPrivate)

namespace {

PmfKovarluEffect *effect_of(PmfBaseTransform *trans) {
  return PMF_KOVARLU_EFFECT(trans);
}

// Streaming thread: drops what belongs to the stream so far.
void restart(PmfKovarluEffect *effect) {
  // Past frames have the old picture size; a subclass indexing them with a larger new size would
  // read past their end.
  effect->priv->history.clear();
  // Only flagged here, because at start the picture size may not be known yet.
  effect->priv->reset = true;
}

// Streaming thread.
gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfKovarluEffect *effect = effect_of(trans);
  PmfVideoFormat format;
  int width = 0, height = 0;
  // unpack and pack step four bytes per pixel, so other strides are refused. Refused caps leave
  // the size and offsets as they were.
  if (!pmf_video_format_parse_caps(incaps, &format, &width, &height) ||
      !pmf_video_format_is_rgb(format) || pmf_video_format_get_pixel_stride(format, 0) != 4)
    return FALSE;
  // Components 0, 1 and 2 are red, green and blue: BGRx gives the offsets 2, 1, 0.
  for (int c = 0; c < 3; ++c)
    effect->priv->offsets[c] = pmf_video_format_get_component_offset(format, c, width, height);
  // A change of byte order alone keeps the history, since past frames are stored unpacked and do
  // not depend on it.
  if (width != effect->width || height != effect->height) {
    effect->width = width;
    effect->height = height;
    restart(effect);
  }
  PMF_DEBUG_OBJECT(effect, "pictures of %dx%d, red, green, blue at bytes %d, %d, %d", width, height,
                   effect->priv->offsets[0], effect->priv->offsets[1], effect->priv->offsets[2]);
  return TRUE;
}

gboolean start(PmfBaseTransform *trans) noexcept {
  PmfKovarluEffect *effect = effect_of(trans);
  pmf::object_lock(effect)->lock();
  // Without this a second run would carry on the number sequence where the first one left it.
  effect->priv->reseed = true;
  pmf::object_lock(effect)->unlock();
  restart(effect);
  return TRUE;
}

gboolean stop(PmfBaseTransform *trans) noexcept {
  PmfKovarluEffect *effect = effect_of(trans);
  restart(effect);
  // Until new caps set a size, transform counts 0 pixels and refuses frames.
  effect->width = effect->height = 0;
  return TRUE;
}

// Streaming thread.
gboolean sink_event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  // Frames after a flush need not follow those before it. The generator is not reseeded here, so
  // its sequence runs on.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP)
    restart(effect_of(trans));
  return PMF_BASE_TRANSFORM_CLASS(pmf_kovarlu_effect_parent_class)->event(trans, event);
}

// Reads |count| pixels as one run, with no padding between rows. With offsets 2, 1, 0 the bytes 10
// 20 30 00 (hex) become 0x00302010.
void unpack(const guint8 *bytes, const int offsets[3], guint32 *pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, bytes += 4)
    pixels[i] =
        (guint32{bytes[offsets[0]]} << 16) | (guint32{bytes[offsets[1]]} << 8) | bytes[offsets[2]];
}

// The byte that is none of red, green and blue stays 0.
void pack(const guint32 *pixels, std::size_t count, const int offsets[3], guint8 *bytes) {
  for (std::size_t i = 0; i < count; ++i, bytes += 4) {
    // Clearing all four bytes first saves working out which one is unused; the colours must be
    // written afterwards. The casts drop whatever a subclass left in the top byte of its pixel.
    bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0;
    bytes[offsets[0]] = static_cast<guint8>(pixels[i] >> 16);
    bytes[offsets[1]] = static_cast<guint8>(pixels[i] >> 8);
    bytes[offsets[2]] = static_cast<guint8>(pixels[i]);
  }
}

// Streaming thread: keeps |priv->in| as the newest past frame, as many as the subclass asks.
void keep_history(PmfKovarluEffect *effect) {
  PmfKovarluEffectClass *klass = PMF_KOVARLU_EFFECT_GET_CLASS(effect);
  PmfKovarluEffectPrivate *priv = effect->priv;
  // Asked anew for each frame, so a length that depends on a property follows its changes.
  const std::size_t length = klass->history_length ? klass->history_length(effect) : 0;
  if (length == 0) {
    priv->history.clear();
    return;
  }
  std::vector<guint32> spare;
  // Makes room for one more: with length 3 and 5 frames kept, three are dropped, two stay, and the
  // push below makes three. The last vector dropped is the one reused.
  while (priv->history.size() >= length) {
    spare = std::move(priv->history.back());
    priv->history.pop_back();
  }
  // Swapping copies no pixels, and once the history is full |in| gets the storage of the dropped
  // frame for the next input.
  spare.swap(priv->in);
  priv->history.push_front(std::move(spare));
}

// Streaming thread.
PmfFlowReturn transform(PmfBaseTransform *trans, PmfBuffer *inbuf, PmfBuffer *outbuf) noexcept {
  PmfKovarluEffect *effect = effect_of(trans);
  PmfKovarluEffectClass *klass = PMF_KOVARLU_EFFECT_GET_CLASS(effect);
  PmfKovarluEffectPrivate *priv = effect->priv;
  const std::size_t count = static_cast<std::size_t>(effect->width) * effect->height;
  // These checks bound every read in unpack and every write in pack. Larger buffers pass, and
  // their extra bytes are ignored.
  if (count == 0 || PMF_BUFFER_SIZE(inbuf) < count * 4 || PMF_BUFFER_SIZE(outbuf) < count * 4) {
    PMF_ELEMENT_ERROR(effect, STREAM, FORMAT, (NULL),
                      ("frame of %u bytes for a picture of %dx%d", PMF_BUFFER_SIZE(inbuf),
                       effect->width, effect->height));
    return PMF_FLOW_ERROR;
  }

  pmf::object_lock(effect)->lock();
  // Seeding happens here because the generator belongs to the streaming thread; the setter never
  // touches it.
  if (priv->reseed) {
    priv->generator.seed(priv->seed);
    priv->reseed = false;
  }
  pmf::object_lock(effect)->unlock();
  // Comes after the seeding, so random numbers drawn by a subclass's reset already follow the new
  // seed.
  if (priv->reset) {
    if (klass->reset)
      klass->reset(effect);
    priv->reset = false;
  }

  priv->in.resize(count);
  priv->out.resize(count);
  unpack(PMF_BUFFER_DATA(inbuf), priv->offsets, priv->in.data(), count);
  // Called without a check, unlike the optional functions, so a concrete subclass must set draw.
  klass->draw(effect, priv->in.data(), priv->out.data());
  pack(priv->out.data(), count, priv->offsets, PMF_BUFFER_DATA(outbuf));
  // Must follow draw: during draw, age 1 then means the previous input and not the current one.
  keep_history(effect);
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfKovarluEffect *effect = PMF_KOVARLU_EFFECT(object);
  switch (prop_id) {
    case PROP_SEED:
      pmf::object_lock(effect)->lock();
      effect->priv->seed = g_value_get_uint(value);
      // Setting the same seed again also restarts the sequence, from the next frame on.
      effect->priv->reseed = true;
      pmf::object_lock(effect)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfKovarluEffect *effect = PMF_KOVARLU_EFFECT(object);
  switch (prop_id) {
    case PROP_SEED:
      pmf::object_lock(effect)->lock();
      g_value_set_uint(value, effect->priv->seed);
      pmf::object_lock(effect)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  // Goes before the parent's finalize, which ends with the instance's memory being released.
  pmf_kovarlu_effect_private_delete(PMF_KOVARLU_EFFECT(object));
  G_OBJECT_CLASS(pmf_kovarlu_effect_parent_class)->finalize(object);
}

}  // namespace

static void pmf_kovarlu_effect_class_init(PmfKovarluEffectClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  g_object_class_install_property(
      gobject_class, PROP_SEED,
      g_param_spec_uint("seed", "Seed",
                        "Seed of the random numbers the effect draws; one seed gives the same "
                        "pictures every run",
                        0, G_MAXUINT, kDefaultSeed,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  // Both pads share one caps string, as pack writes the output with the offsets read from the
  // input caps.
  for (const auto &[name, direction] :
       {std::pair{"sink", PMF_PAD_SINK}, std::pair{"src", PMF_PAD_SRC}})
    pmf_element_class_add_pad_template(
        element_class,
        pmf_pad_template_new(name, direction, PMF_PAD_ALWAYS, pmf_caps_from_string(kCaps)));

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->set_caps = set_caps;
  trans_class->start = start;
  trans_class->stop = stop;
  trans_class->event = sink_event;
  trans_class->transform = transform;
}

static void pmf_kovarlu_effect_init(PmfKovarluEffect *effect) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // GObject runs this before the subclass's own init, which can therefore rely on priv.
  effect->priv = pmf_kovarlu_effect_private_new(effect);
}

const guint32 *pmf_kovarlu_effect_past_frame(PmfKovarluEffect *effect, guint age) {
  const auto &history = effect->priv->history;
  // The current frame is not in the history, so age 1 is history[0]. With two frames kept, age 2
  // gives history[1] and age 3 gives NULL. Use the pointer only within the current draw, as
  // keep_history may reuse its storage afterwards.
  if (age == 0 || age > history.size())
    return nullptr;
  return history[age - 1].data();
}

guint32 pmf_kovarlu_effect_random(PmfKovarluEffect *effect) {
  return static_cast<guint32>(effect->priv->generator());
}

// Scales a 32-bit number r to r * n / 2^32, which stays below n: for n = 3, r = 0x80000000 gives
// 1. The product needs 64 bits. Each call takes one number from the generator.
guint32 pmf_kovarlu_effect_random_below(PmfKovarluEffect *effect, guint32 n) {
  // Multiply and shift: the same numbers with every standard library.
  return static_cast<guint32>((guint64{pmf_kovarlu_effect_random(effect)} * n) >> 32);
}
