// PmfBaseAudioVisualizer: blocks of stereo audio in, one shaded video frame per block out.
#include "plugins-teskor/pmf/audiovisualizers/pmfbaseaudiovisualizer.h"

#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <cstring>
#include <new>

// Collects stereo audio in an adapter and makes a video frame from each block of req_spf samples
// per channel. The chain function seeds the frame with the shaded previous picture, lets the
// subclass's render draw on it, has the shader write the next background into pixelbuf, and pushes
// the frame. The sink caps bring the rate and the source caps the size and frame rate, from which
// the block size follows; the first buffer triggers that negotiation. The configuration is shared
// with the property handlers under config_lock, which chain drops around calls that may come back
// for it.
PMF_DEBUG_CATEGORY_STATIC(base_audio_visualizer_debug);
#define PMF_CAT_DEFAULT base_audio_visualizer_debug

namespace {

enum { PROP_0, PROP_SHADER, PROP_SHADE_AMOUNT };

constexpr PmfBaseAudioVisualizerShader kDefaultShader = PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE;
// Holds 10 (0x0A) in each of the three colour bytes and 0 in the alpha byte.
constexpr guint32 kDefaultShadeAmount = 0x000A0A0A;

// GObject keeps using this table after registration, so it must stay static, and it finds the end
// by the zero entry.
const GEnumValue kShaders[] = {
    {PMF_BASE_AUDIO_VISUALIZER_SHADER_NONE, "None", "none"},
    {PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE, "Fade", "fade"},
    {PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE_AND_MOVE_UP, "Fade and move up", "fade-and-move-up"},
    {PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE_AND_MOVE_DOWN, "Fade and move down",
     "fade-and-move-down"},
    {PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE_AND_MOVE_LEFT, "Fade and move left",
     "fade-and-move-left"},
    {PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE_AND_MOVE_RIGHT, "Fade and move right",
     "fade-and-move-right"},
    {PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE_AND_MOVE_HORIZ_OUT, "Fade and move horizontally out",
     "fade-and-move-horiz-out"},
    {PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE_AND_MOVE_HORIZ_IN, "Fade and move horizontally in",
     "fade-and-move-horiz-in"},
    {PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE_AND_MOVE_VERT_OUT, "Fade and move vertically out",
     "fade-and-move-vert-out"},
    {PMF_BASE_AUDIO_VISUALIZER_SHADER_FADE_AND_MOVE_VERT_IN, "Fade and move vertically in",
     "fade-and-move-vert-in"},
    {0, nullptr, nullptr},
};

gpointer parent_class = nullptr;

using pmf::MutexGuard;

PmfBaseAudioVisualizer *scope_of(PmfPad *pad) {
  return PMF_BASE_AUDIO_VISUALIZER(PMF_PAD_PARENT(pad));
}

// Selects the shader of |scope|->shader_type.
void change_shader(PmfBaseAudioVisualizer *scope) PMF_REQUIRES(scope->config_lock) {
  // Null is a valid result for the "none" type: chain then starts each frame zeroed and leaves
  // pixelbuf alone.
  scope->shader = pmf::audiovisualizers::shader_for(scope->shader_type);
  if (!scope->shader && scope->shader_type != PMF_BASE_AUDIO_VISUALIZER_SHADER_NONE)
    PMF_ERROR_OBJECT(scope, "invalid shader function");
}

// The audio caps: interleaved stereo at a positive rate. Streaming thread.
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfBaseAudioVisualizer *scope = scope_of(pad);
  const PmfStructure *structure = pmf_caps_get_structure(caps, 0);
  int channels = 0, rate = 0;
  if (!pmf_structure_get_int(structure, "channels", &channels) ||
      !pmf_structure_get_int(structure, "rate", &rate)) {
    PMF_WARNING_OBJECT(scope, "missing channels or rate in the caps");
    return FALSE;
  }
  if (channels != 2) {
    PMF_WARNING_OBJECT(scope, "number of channels must be 2, but is %d", channels);
    return FALSE;
  }
  if (rate <= 0) {
    PMF_WARNING_OBJECT(scope, "sample rate must be >0, but is %d", rate);
    return FALSE;
  }
  // Locked only after the checks, so refused caps leave the previous configuration in place.
  MutexGuard guard(&scope->config_lock);
  scope->channels = channels;
  scope->rate = rate;
  return TRUE;
}

// The video caps: size, rate and the samples per frame they make. Streaming thread.
gboolean src_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfBaseAudioVisualizer *scope = scope_of(pad);
  PmfVideoFormat format;
  int width, height, fps_n, fps_d;
  // Zero or negative rates are refused because fps_n is the divisor in the scalings below.
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height) ||
      !pmf_video_parse_caps_framerate(caps, &fps_n, &fps_d) || fps_n <= 0 || fps_d <= 0) {
    PMF_WARNING_OBJECT(scope, "missing width, height or framerate in the caps");
    return FALSE;
  }
  PmfBaseAudioVisualizerClass *klass = PMF_BASE_AUDIO_VISUALIZER_GET_CLASS(scope);
  MutexGuard guard(&scope->config_lock);
  scope->video_format = format;
  scope->width = width;
  scope->height = height;
  scope->fps_n = fps_n;
  scope->fps_d = fps_d;
  // At 25/1 a frame lasts 40 ms, and at a rate of 44100 it covers 44100 * 1 / 25 = 1764 samples
  // per channel. The rate is the one sink_setcaps stored, or the 44100 of instance set-up.
  scope->frame_duration = pmf_util_uint64_scale_int(PMF_SECOND, fps_d, fps_n);
  scope->spf = scope->req_spf =
      static_cast<guint>(pmf_util_uint64_scale_int(scope->rate, fps_d, fps_n));
  // Four bytes per pixel: 320 x 200 gives 256000 bytes.
  scope->bpf = static_cast<guint>(width * height * 4);
  g_free(scope->pixelbuf);
  // The old picture no longer fits the new size. The new buffer is zeroed because the first frame
  // is copied from it before any shader has run.
  scope->pixelbuf = static_cast<guint8 *>(g_malloc0(scope->bpf));
  PMF_DEBUG_OBJECT(scope, "%dx%d at %d/%d: %u samples per frame", width, height, fps_n, fps_d,
                   scope->spf);
  // Runs last so that the subclass sees the new sizes, and its result decides whether the caps are
  // accepted. It is called with config_lock held and must not take the lock itself.
  return klass->setup ? klass->setup(scope) : TRUE;
}

// Fixes video caps with downstream when the source pad has none. Streaming thread.
bool negotiate(PmfBaseAudioVisualizer *scope) {
  const PmfCaps *templ = pmf_pad_get_pad_template_caps(scope->srcpad);
  pmf::CapsRef peer(pmf::kAdopt, pmf_pad_peer_get_caps(scope->srcpad));
  pmf::CapsRef target(pmf::kAdopt,
                      peer ? pmf_caps_intersect(templ, peer.get()) : pmf_caps_copy(templ));
  if (pmf_caps_is_empty(target.get()))
    return false;
  int width, height, fps_n, fps_d;
  {
    // Only a snapshot is taken under the lock: setting the caps below leads to src_setcaps, which
    // takes config_lock itself.
    MutexGuard guard(&scope->config_lock);
    width = scope->width;
    height = scope->height;
    fps_n = scope->fps_n;
    fps_d = scope->fps_d;
  }
  // Fixing works on one structure, so just the first, preferred one is kept. If that one allows
  // widths from 640 up, a current width of 320 becomes 640.
  pmf_caps_truncate(target.get());
  PmfStructure *structure = pmf_caps_get_structure(target.get(), 0);
  pmf_structure_fixate_field_nearest_int(structure, "width", width);
  pmf_structure_fixate_field_nearest_int(structure, "height", height);
  pmf_structure_fixate_field_nearest_fraction(structure, "framerate", fps_n, fps_d);
  PMF_DEBUG_OBJECT(scope, "negotiated %" PMF_PTR_FORMAT, target.get());
  return pmf_pad_set_caps(scope->srcpad, target.get());
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfBaseAudioVisualizer *scope = scope_of(pad);
  PmfBaseAudioVisualizerClass *klass = PMF_BASE_AUDIO_VISUALIZER_GET_CLASS(scope);
  // After a gap the leftover samples do not join up with the new ones, and the running timestamp
  // no longer holds.
  if (PMF_BUFFER_IS_DISCONT(buffer)) {
    pmf_adapter_clear(scope->adapter);
    pmf::MutexGuard guard(&scope->config_lock);
    scope->next_ts = PMF_CLOCK_TIME_NONE;
  }
  if (!PMF_PAD_CAPS(scope->srcpad) && !negotiate(scope)) {
    // The chain function owns the incoming buffer, so it has to be released on this early return.
    pmf_buffer_unref(buffer);
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // Timestamp and metadata are taken first because the push hands the buffer to the adapter. inbuf
  // carries the metadata of the latest buffer to render.
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  pmf_buffer_copy_metadata(scope->inbuf, buffer, PMF_BUFFER_COPY_ALL);
  pmf_adapter_push(scope->adapter, buffer);

  PmfFlowReturn ret = PMF_FLOW_OK;
  // Held while the configuration is read, the frame drawn and shaded; dropped around the
  // calls out.
  pmf::MutexLock lock(&scope->config_lock);
  // A buffer without a timestamp leaves next_ts as the previous frames advanced it.
  if (PMF_CLOCK_TIME_IS_VALID(timestamp))
    scope->next_ts = timestamp;
  // Bytes in a block: samples per channel, two bytes each, times the channels. With 1764 samples
  // and stereo that is 7056.
  guint sbpf = scope->req_spf * 2 * static_cast<guint>(scope->channels);
  guint avail = pmf_adapter_available(scope->adapter);
  // A block size of 0 would satisfy the comparison forever, hence the first test.
  while (sbpf > 0 && avail >= sbpf) {
    const guint bpf = scope->bpf;
    PmfBuffer *frame = nullptr;
    // Allocation goes downstream and may bring new caps, which end in src_setcaps and need this
    // lock.
    lock.unlock();
    ret = pmf_pad_alloc_buffer_and_set_caps(scope->srcpad, PMF_BUFFER_OFFSET_NONE,
                                            static_cast<gint>(bpf), PMF_PAD_CAPS(scope->srcpad),
                                            &frame);
    lock.lock();
    if (ret != PMF_FLOW_OK)
      break;
    // The configuration may have changed while the lock was dropped, so the block size is worked
    // out again.
    sbpf = scope->req_spf * 2 * static_cast<guint>(scope->channels);
    if (const PmfClockTime next_ts = scope->next_ts; PMF_CLOCK_TIME_IS_VALID(next_ts)) {
      // Syncing controlled properties goes through set_property, which takes config_lock; holding
      // it here would deadlock.
      lock.unlock();
      pmf_object_sync_values(G_OBJECT(scope), next_ts);
      lock.lock();
    }
    PMF_BUFFER_TIMESTAMP(frame) = scope->next_ts;
    PMF_BUFFER_DURATION(frame) = scope->frame_duration;
    // The frame was allocated for the size read before the lock was dropped. If new caps have
    // replaced pixelbuf since, the sizes differ and the frame is zeroed instead of being copied
    // past its end.
    if (scope->shader && PMF_BUFFER_SIZE(frame) == scope->bpf)
      std::memcpy(PMF_BUFFER_DATA(frame), scope->pixelbuf, scope->bpf);
    else
      std::memset(PMF_BUFFER_DATA(frame), 0, PMF_BUFFER_SIZE(frame));
    // The block, presented without copying or taking it from the adapter.
    const guint8 *block = pmf_adapter_available(scope->adapter) >= sbpf
                              ? pmf_adapter_peek(scope->adapter, sbpf)
                              : nullptr;
    // Reached when the block size grew during the unlocked stretch and the adapter holds too
    // little. The frame has not been pushed, so it is still ours to release; the samples wait for
    // the next call.
    if (!block) {
      pmf_buffer_unref(frame);
      break;
    }
    // inbuf only borrows the adapter's memory for the render call. The pointer is cleared
    // afterwards, since a flush invalidates it.
    PMF_BUFFER_DATA(scope->inbuf) = const_cast<guint8 *>(block);
    PMF_BUFFER_SIZE(scope->inbuf) = sbpf;
    // Render runs under config_lock. The shader follows only if render returned TRUE and the frame
    // still matches pixelbuf, into which it writes the faded or moved picture that the next frame
    // starts from.
    if (klass->render && klass->render(scope, scope->inbuf, frame) && scope->shader &&
        PMF_BUFFER_SIZE(frame) == scope->bpf)
      scope->shader(PMF_BUFFER_DATA(frame), scope->pixelbuf, scope->width, scope->height,
                    scope->shade_amount);
    PMF_BUFFER_DATA(scope->inbuf) = nullptr;
    PMF_BUFFER_SIZE(scope->inbuf) = 0;
    lock.unlock();
    // The push takes the frame over whatever it returns, so it is not released here on failure.
    ret = pmf_pad_push(scope->srcpad, frame);
    lock.lock();
    sbpf = scope->req_spf * 2 * static_cast<guint>(scope->channels);
    // With 7056-byte blocks, 10000 available bytes leave 2944 after this block: those 2944 oldest
    // bytes go and 7056 stay. With 20000, 12944 remain, so one whole block is flushed and the loop
    // goes on.
    if (avail - sbpf < sbpf) {
      // Fewer than two blocks: keep exactly the newest one for the next call.
      pmf_adapter_flush(scope->adapter, avail - sbpf);
      break;
    }
    pmf_adapter_flush(scope->adapter, sbpf);
    avail = pmf_adapter_available(scope->adapter);
    if (ret != PMF_FLOW_OK)
      break;
    // Further frames from the same buffer get consecutive times: from 0 at 25 frames a second, 40
    // ms and then 80 ms.
    if (PMF_CLOCK_TIME_IS_VALID(scope->next_ts))
      scope->next_ts += scope->frame_duration;
  }
  return ret;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfBaseAudioVisualizer *scope = PMF_BASE_AUDIO_VISUALIZER(element);
  // Clears what an earlier run left before the parent class starts the pads. Without complete
  // instance set-up there is neither a lock nor an adapter to use, hence set_up.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED && scope->set_up) {
    {
      pmf::MutexGuard guard(&scope->config_lock);
      scope->next_ts = PMF_CLOCK_TIME_NONE;
    }
    pmf_adapter_clear(scope->adapter);
  }
  return PMF_ELEMENT_CLASS(parent_class)->change_state(element, transition);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfBaseAudioVisualizer *scope = PMF_BASE_AUDIO_VISUALIZER(object);
  // Taken here for both properties, so code that sets them must not hold config_lock. The
  // streaming thread sees the change the next time it takes the lock.
  MutexGuard guard(&scope->config_lock);
  switch (prop_id) {
    case PROP_SHADER:
      scope->shader_type = static_cast<PmfBaseAudioVisualizerShader>(g_value_get_enum(value));
      change_shader(scope);
      break;
    case PROP_SHADE_AMOUNT:
      scope->shade_amount = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfBaseAudioVisualizer *scope = PMF_BASE_AUDIO_VISUALIZER(object);
  MutexGuard guard(&scope->config_lock);
  switch (prop_id) {
    case PROP_SHADER:
      g_value_set_enum(value, scope->shader_type);
      break;
    case PROP_SHADE_AMOUNT:
      g_value_set_uint(value, scope->shade_amount);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Releases only what instance set-up made: it stops early for a subclass without templates.
void dispose(GObject *object) noexcept {
  PmfBaseAudioVisualizer *scope = PMF_BASE_AUDIO_VISUALIZER(object);
  // Dispose can run more than once, so each pointer is cleared after its release.
  if (scope->adapter) {
    g_object_unref(scope->adapter);
    scope->adapter = nullptr;
  }
  if (scope->inbuf) {
    pmf_buffer_unref(scope->inbuf);
    scope->inbuf = nullptr;
  }
  g_free(scope->pixelbuf);
  scope->pixelbuf = nullptr;
  G_OBJECT_CLASS(parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  PmfBaseAudioVisualizer *scope = PMF_BASE_AUDIO_VISUALIZER(object);
  // The mutex was built by placement new and needs its destructor called by hand, but only if
  // instance set-up got that far. It is left until finalize because property calls can still take
  // it after dispose.
  if (scope->set_up)
    scope->config_lock.~Mutex();
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

void class_init(gpointer g_class, gpointer) noexcept {
  PMF_DEBUG_CATEGORY_INIT(base_audio_visualizer_debug, "baseaudiovisualizer", 0,
                          "scope audio visualisation base class");
  parent_class = g_type_class_peek_parent(g_class);
  GObjectClass *object_class = G_OBJECT_CLASS(g_class);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->dispose = dispose;
  object_class->finalize = finalize;
  PMF_ELEMENT_CLASS(g_class)->change_state = change_state;
  // The controllable flag lets the sync in chain drive these properties over time. The spec
  // defaults are not applied on construction; instance_init sets the same constants itself.
  const auto flags =
      static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | PMF_PARAM_CONTROLLABLE);
  g_object_class_install_property(
      object_class, PROP_SHADER,
      g_param_spec_enum("shader", "shader type", "Shader function to apply on each frame",
                        pmf_base_audio_visualizer_shader_get_type(), kDefaultShader, flags));
  g_object_class_install_property(
      object_class, PROP_SHADE_AMOUNT,
      g_param_spec_uint("shade-amount", "shade amount", "Shading color to use (big-endian ARGB)", 0,
                        G_MAXUINT32, kDefaultShadeAmount, flags));
}

// A pad from the template |name| of the instance's own class; none, with the critical
// "pad_template != NULL", when the class lacks it.
PmfPad *add_pad(PmfBaseAudioVisualizer *scope, gpointer g_class, const char *name) {
  PmfPadTemplate *pad_template =
      pmf_element_class_get_pad_template(PMF_ELEMENT_CLASS(g_class), name);
  g_return_val_if_fail(pad_template != NULL, nullptr);
  PmfPad *pad = pmf_pad_new_from_template(pad_template, name);
  // Adding the pad gives it to the element; the stored pointers are plain ones, and dispose does
  // not release them.
  pmf_element_add_pad(PMF_ELEMENT(scope), pad);
  return pad;
}

// |g_class| is the class of the instance being made, whose templates name the pads.
// No other thread sees the instance yet: the configuration is written without the lock.
void instance_init(GTypeInstance *instance,
                   gpointer g_class) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfBaseAudioVisualizer *scope = PMF_BASE_AUDIO_VISUALIZER(instance);
  // While a base class's initialiser runs, GObject has the instance's class pointer set to that
  // base, which lacks the subclass's templates. The lookup therefore uses g_class.
  scope->sinkpad = add_pad(scope, g_class, "sink");
  if (!scope->sinkpad)
    return;
  pmf_pad_set_chain_function(scope->sinkpad, chain);
  pmf_pad_set_setcaps_function(scope->sinkpad, sink_setcaps);
  scope->srcpad = add_pad(scope, g_class, "src");
  if (!scope->srcpad)
    return;
  pmf_pad_set_setcaps_function(scope->srcpad, src_setcaps);

  scope->adapter = pmf_adapter_new();
  // GObject hands out zeroed memory and runs no C++ constructors, so the mutex has to be
  // constructed in place.
  new (&scope->config_lock) pmf::Mutex();
  scope->inbuf = pmf_buffer_new();
  scope->shader_type = kDefaultShader;
  scope->shader = pmf::audiovisualizers::shader_for(kDefaultShader);
  scope->shade_amount = kDefaultShadeAmount;
  // Until caps are set, size and frame rate serve as the targets negotiate fixes towards.
  scope->width = 320;
  scope->height = 200;
  scope->fps_n = 25;
  scope->fps_d = 1;
  scope->frame_duration = PMF_CLOCK_TIME_NONE;
  scope->rate = 44100;
  scope->channels = 2;
  scope->next_ts = PMF_CLOCK_TIME_NONE;
  // Set last: it tells change_state and finalize that the lock and the adapter exist. The early
  // returns above leave it FALSE.
  scope->set_up = TRUE;
}

}  // namespace

GType pmf_base_audio_visualizer_shader_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfBaseAudioVisualizerShader", kShaders);
}

GType pmf_base_audio_visualizer_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    // Abstract, so only subclasses can be instantiated; they have to provide the "sink" and "src"
    // templates that instance_init looks up.
    const GType registered = g_type_register_static_simple(
        PMF_TYPE_ELEMENT, g_intern_static_string("PmfBaseAudioVisualizer"),
        sizeof(PmfBaseAudioVisualizerClass), class_init, sizeof(PmfBaseAudioVisualizer),
        instance_init, G_TYPE_FLAG_ABSTRACT);
    g_once_init_leave(&type, registered);
  }
  return type;
}
