// KrlParSetter: forces the disc's display ratio onto the decoded video's caps.
#include "plugins-teskor/ext/korreldvd/krlparsetter.h"

#include <pmf/cxx/lock.h>
#include <pmf/video/video.h>

#include <new>

#include "plugins-teskor/ext/korreldvd/korreldvd-events.h"
#include "plugins-teskor/ext/korreldvd/krlwrappedbuffer.h"

// Created by the type function.
PMF_DEBUG_CATEGORY(krl_parsetter_debug);
#define PMF_CAT_DEFAULT krl_parsetter_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-raw-rgb; video/x-raw-yuv"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-raw-rgb; video/x-raw-yuv"));

PmfElementClass *parent_class = nullptr;

}  // namespace

G_DEFINE_TYPE(KrlParSetter, krl_parsetter, PMF_TYPE_ELEMENT)

namespace {

// The pads belong to the element, so the pad's parent is the setter.
KrlParSetter *setter_of(PmfPad *pad) {
  return KRL_PAR_SETTER(PMF_PAD_PARENT(pad));
}

// Makes |*slot| hold its own reference to |caps|, or null. The new caps are referenced before the
// old are released, so passing the caps already in the slot doesn't free them.
void replace_caps(PmfCaps **slot, PmfCaps *caps) {
  if (caps)
    pmf_caps_ref(caps);
  if (*slot)
    pmf_caps_unref(*slot);
  *slot = caps;
}

// Whether |caps| already give the disc's display ratio; remembers the answer for the caps.
bool check_caps(KrlParSetter *setter, PmfCaps *caps) PMF_REQUIRES(setter->caps_lock) {
  // The pointer test is the cheap, common case; equal caps in another object get the remembered
  // answer too. The answer holds only for the current ratio, which is why sink_event() drops the
  // cache when that changes.
  if (caps == setter->in_caps_last ||
      (setter->in_caps_last && pmf_caps_is_equal(caps, setter->in_caps_last)))
    return setter->in_caps_was_ok;
  if (pmf_caps_get_size(caps) < 1)
    return false;
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint width, height;
  if (!pmf_structure_get_int(s, "width", &width) || !pmf_structure_get_int(s, "height", &height))
    return false;
  // Square pixels unless the caps say otherwise: 1024x576 without a ratio counts as 16:9.
  gint par_n = 1, par_d = 1;
  pmf_structure_get_fraction(s, "pixel-aspect-ratio", &par_n, &par_d);
  guint dar_n, dar_d;
  if (width <= 0 || height <= 0 || par_n <= 0 || par_d <= 0 ||
      !pmf_video_calculate_display_ratio(&dar_n, &dar_d, guint(width), guint(height), guint(par_n),
                                         guint(par_d), 1, 1))
    return false;
  PMF_DEBUG_OBJECT(setter, "Incoming video caps now: w %d h %d PAR %d/%d = DAR %d/%d", width,
                   height, par_n, par_d, dar_n, dar_d);
  // The display ratio comes back reduced, so comparing the two numbers is enough: 720x576 with
  // pixels of 64/45 gives exactly 16/9.
  const bool ok = setter->is_widescreen ? (dar_n == 16 && dar_d == 9) : (dar_n == 4 && dar_d == 3);
  // The cache moves on to these caps, and the conversion of the previous ones goes with it;
  // keeping it would let convert_caps() return another format's caps. Caps that failed the tests
  // above aren't cached.
  replace_caps(&setter->in_caps_last, caps);
  replace_caps(&setter->in_caps_converted, nullptr);
  setter->in_caps_was_ok = ok;
  return ok;
}

// |caps| with the pixel aspect ratio that gives the disc's display ratio (transfer full).
PmfCaps *convert_caps(KrlParSetter *setter, PmfCaps *caps) PMF_REQUIRES(setter->caps_lock) {
  // Compares pointers only, so caps that are merely equal to the cached ones are converted anew.
  if (caps == setter->in_caps_last && setter->in_caps_converted)
    return pmf_caps_ref(setter->in_caps_converted);
  PmfCaps *out = pmf_caps_copy(caps);
  if (pmf_caps_get_size(out) < 1)
    return out;
  PmfStructure *s = pmf_caps_get_structure(out, 0);
  gint width, height;
  // Caps without a fixed width and height, such as ranges in a caps query, come back as an
  // unchanged copy.
  if (pmf_structure_get_int(s, "width", &width) && pmf_structure_get_int(s, "height", &height) &&
      width > 0 && height > 0) {
    // Solves width * n / (height * d) = display ratio for the pixel ratio. For 720x480 and 16:9
    // that is 7680/6480, divided by 240 to 32/27; for 4:3 it is 1920/2160, or 8/9.
    gint n = (setter->is_widescreen ? 16 : 4) * height;
    gint d = (setter->is_widescreen ? 9 : 3) * width;
    const gint g = gint(pmf_util_greatest_common_divisor(n, d));
    if (g > 1) {
      n /= g;
      d /= g;
    }
    pmf_structure_set(s, "pixel-aspect-ratio", PMF_TYPE_FRACTION, n, d, NULL);
    // Only the conversion of the caps the cache is about is kept, so that a conversion of
    // other caps (a caps query) never answers for them.
    if (caps == setter->in_caps_last)
      replace_caps(&setter->in_caps_converted, out);
  }
  return out;
}

// Streaming thread.
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  KrlParSetter *setter = setter_of(pad);
  pmf::MutexGuard guard(&setter->caps_lock);
  if (check_caps(setter, caps)) {
    setter->override_outcaps = FALSE;
    replace_caps(&setter->outcaps, caps);
  } else {
    PmfCaps *converted = convert_caps(setter, caps);
    replace_caps(&setter->outcaps, converted);
    pmf_caps_unref(converted);
    setter->override_outcaps = TRUE;
  }
  PMF_DEBUG_OBJECT(setter, "caps changed: need_override now = %d", setter->override_outcaps);
  return TRUE;
}

// Streaming thread.
PmfFlowReturn buffer_alloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                           PmfBuffer **buf) noexcept {
  KrlParSetter *setter = setter_of(pad);
  PMF_LOG_OBJECT(setter, "Entering bufferalloc");
  PmfCaps *converted = nullptr;
  bool ok = true;
  if (caps) {
    // Held only for the check and the conversion, not for the allocation below, which calls
    // downstream and may come back into src_getcaps(), which takes the same lock.
    pmf::MutexGuard guard(&setter->caps_lock);
    ok = check_caps(setter, caps);
    if (!ok)
      converted = convert_caps(setter, caps);
  }
  // Caps that fit, or none at all, need no wrapper: downstream's buffer and result are passed on
  // as they are.
  if (ok) {
    const PmfFlowReturn ret = pmf_pad_alloc_buffer(setter->srcpad, offset, gint(size), caps, buf);
    PMF_LOG_OBJECT(setter, "Not wrapping buf %p", static_cast<void *>(*buf));
    return ret;
  }
  PmfBuffer *ds = nullptr;
  const PmfFlowReturn ret =
      pmf_pad_alloc_buffer(setter->srcpad, offset, gint(size), converted, &ds);
  pmf_caps_unref(converted);
  if (ret != PMF_FLOW_OK || ds == nullptr) {
    *buf = ds;
    return ret;
  }
  KrlWrappedBuffer *wrap = krl_wrapped_buffer_new(ds);
  if (wrap == nullptr)
    return PMF_FLOW_ERROR;
  // The owner is how chain() tells its own wrappers from those of another setter.
  krl_wrapped_buffer_set_owner(wrap, PMF_ELEMENT(setter));
  pmf_buffer_set_caps(PMF_BUFFER_CAST(wrap), caps);
  PMF_LOG_OBJECT(setter,
                 "Wrapped ds buf %p with caps %" PMF_PTR_FORMAT
                 " into new buf %p with caps %" PMF_PTR_FORMAT,
                 static_cast<void *>(ds), PMF_BUFFER_CAPS(ds), static_cast<void *>(wrap), caps);
  *buf = PMF_BUFFER_CAST(wrap);
  return PMF_FLOW_OK;
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  KrlParSetter *setter = setter_of(pad);
  // Only wrappers made by this element are opened; other buffers go on as they came. The wrapper's
  // reference is given up here, and |buffer| is from now on the downstream buffer.
  if (KRL_IS_WRAPPED_BUFFER(buffer) && KRL_WRAPPED_BUFFER(buffer)->owner == PMF_ELEMENT(setter)) {
    PmfBuffer *wrapper = buffer;
    buffer = krl_wrappedbuffer_unwrap_and_unref(KRL_WRAPPED_BUFFER(buffer));
    PMF_LOG_OBJECT(setter, "Unwrapping %p yields buffer %p with caps %" PMF_PTR_FORMAT,
                   static_cast<void *>(wrapper), static_cast<void *>(buffer),
                   PMF_BUFFER_CAPS(buffer));
    if (buffer == nullptr)
      return PMF_FLOW_ERROR;
  }
  // With the same caps object there is nothing to do, which is the usual case once the stream
  // runs.
  if (setter->outcaps && setter->outcaps != PMF_BUFFER_CAPS(buffer)) {
    if (setter->override_outcaps || PMF_BUFFER_CAPS(buffer) == nullptr ||
        !pmf_caps_is_equal(setter->outcaps, PMF_BUFFER_CAPS(buffer))) {
      // Caps are metadata, so a buffer shared with others must not be changed in place. The call
      // may return a different buffer, which replaces the old one from here on.
      buffer = pmf_buffer_make_metadata_writable(buffer);
      PMF_LOG_OBJECT(setter, "Replacing caps on buffer %p with caps %" PMF_PTR_FORMAT,
                     static_cast<void *>(buffer), setter->outcaps);
      pmf_buffer_set_caps(buffer, setter->outcaps);
    } else {
      // Equal caps in a different object: adopting the buffer's object lets the pointer test above
      // succeed for the next buffers that carry it.
      replace_caps(&setter->outcaps, PMF_BUFFER_CAPS(buffer));
    }
  }
  return pmf_pad_push(setter->srcpad, buffer);
}

// Any thread: the template caps within what the decoder offers, with the disc's ratio.
PmfCaps *src_getcaps(PmfPad *pad) noexcept {
  KrlParSetter *setter = setter_of(pad);
  PmfCaps *templ = pmf_caps_copy(pmf_pad_get_pad_template_caps(pad));
  // No peer to ask, or one that gives no caps, leaves the template as the answer.
  PmfCaps *peer = pmf_pad_peer_get_caps(setter->sinkpad);
  if (peer == nullptr)
    return templ;
  PmfCaps *both = pmf_caps_intersect(templ, peer);
  pmf_caps_unref(templ);
  pmf_caps_unref(peer);
  // Taken only after the peer was asked, so the lock isn't held while another element's code runs.
  pmf::MutexGuard guard(&setter->caps_lock);
  PmfCaps *out = convert_caps(setter, both);
  pmf_caps_unref(both);
  return out;
}

// Streaming thread (flushes: any thread).
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  KrlParSetter *setter = setter_of(pad);
  if (pmf::korreldvd::is_dvd_command(event, "dvd-video-format")) {
    gboolean widescreen = FALSE;
    pmf_structure_get_boolean(pmf_event_get_structure(event), "video-widescreen", &widescreen);
    pmf::MutexGuard guard(&setter->caps_lock);
    PMF_DEBUG_OBJECT(setter, "Video is %s", setter->is_widescreen ? "16:9" : "4:3");
    // The negations reduce both flags to 0 or 1 before they are compared. The cached check and
    // conversion were made for the old ratio, so they go when it changes; a repeated event with
    // the same ratio keeps them.
    if (!widescreen != !setter->is_widescreen) {
      replace_caps(&setter->in_caps_last, nullptr);
      replace_caps(&setter->in_caps_converted, nullptr);
    }
    setter->is_widescreen = widescreen;
  }
  // The event is passed on in any case, so elements further down see the format too.
  return pmf_pad_event_default(pad, event);
}

void finalize(GObject *object) noexcept {
  KrlParSetter *setter = KRL_PAR_SETTER(object);
  replace_caps(&setter->outcaps, nullptr);
  {
    pmf::MutexGuard guard(&setter->caps_lock);
    replace_caps(&setter->in_caps_last, nullptr);
    replace_caps(&setter->in_caps_converted, nullptr);
  }
  // The mutex was built by placement new in init, and GObject frees the instance without running
  // C++ destructors, so it is destroyed by hand, after the guard above has released it.
  setter->caps_lock.~Mutex();
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

}  // namespace

static void krl_parsetter_class_init(KrlParSetterClass *klass) {
  parent_class = PMF_ELEMENT_CLASS(krl_parsetter_parent_class);
  if (krl_parsetter_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(krl_parsetter_debug, "krlparsetter", 0,
                            "Korrel DVD aspect ratio adjuster");
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Korrel Aspect Ratio Setter", "Filter/Video",
                                       "Overrides caps on video buffers to force a particular "
                                       "display ratio",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void krl_parsetter_init(KrlParSetter *setter) {
  // GObject hands out zeroed memory without running constructors. The lock has to exist before the
  // pads do, since their functions take it.
  new (&setter->caps_lock) pmf::Mutex();
  setter->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  // The decoder is offered what downstream accepts, without the ratio being touched; the forced
  // ratio only shows on the source pad, through src_getcaps().
  pmf_pad_set_getcaps_function(setter->sinkpad, pmf_pad_proxy_getcaps);
  pmf_pad_set_chain_function(setter->sinkpad, chain);
  pmf_pad_set_event_function(setter->sinkpad, sink_event);
  pmf_pad_set_setcaps_function(setter->sinkpad, sink_setcaps);
  pmf_pad_set_bufferalloc_function(setter->sinkpad, buffer_alloc);
  pmf_element_add_pad(PMF_ELEMENT(setter), setter->sinkpad);
  setter->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getcaps_function(setter->srcpad, src_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(setter), setter->srcpad);
}
