// "textoverlay": text drawn with Pango and Cairo over raw video, in place (see pmftextoverlay.h).

#include "plugins-vellam/ext/pango/pmftextoverlay.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "plugins-vellam/ext/pango/textrender.h"

// Defined here but set up by the module's plugin_init, before the element type is registered.
PMF_DEBUG_CATEGORY(pmf_text_overlay_debug);
#define PMF_CAT_DEFAULT pmf_text_overlay_debug

namespace {

// The pad templates of both video pads are built from this list, while video_setcaps also asks
// blend_supports about the format; a format added here but unknown to the blender would be offered
// in the template and then refused.
constexpr std::array kFormats = {
    PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_YV12, PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_UYVY,
    PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_xRGB, PMF_VIDEO_FORMAT_RGBx, PMF_VIDEO_FORMAT_xBGR,
    PMF_VIDEO_FORMAT_BGRx, PMF_VIDEO_FORMAT_ARGB, PMF_VIDEO_FORMAT_RGBA, PMF_VIDEO_FORMAT_ABGR,
    PMF_VIDEO_FORMAT_BGRA};

PmfStaticPadTemplate text_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "text_sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("text/plain; text/x-pango-markup"));

// GObject property ids start at 1, so PROP_0 only takes up the zero. VALIGN and HALIGN are string
// views of the same two settings that VALIGNMENT and HALIGNMENT hold as enums, so writing either
// form changes what the other reads.
enum {
  PROP_0,
  PROP_TEXT,
  PROP_VALIGN,
  PROP_HALIGN,
  PROP_HALIGNMENT,
  PROP_VALIGNMENT,
  PROP_XPAD,
  PROP_YPAD,
  PROP_FONT_DESC,
  PROP_SILENT,
  PROP_LINE_ALIGNMENT,
  PROP_WAIT_TEXT
};

// These defaults feed both the Settings initialisers and the param specs in class_init; sharing
// them keeps the default a property reports equal to the value a new element really has.
constexpr PmfTextOverlayVAlign kDefaultValign = PMF_TEXT_OVERLAY_VALIGN_BASELINE;
constexpr PmfTextOverlayHAlign kDefaultHalign = PMF_TEXT_OVERLAY_HALIGN_CENTER;
constexpr PmfTextOverlayLineAlign kDefaultLineAlign = PMF_TEXT_OVERLAY_LINE_ALIGN_CENTER;
constexpr gint kDefaultPad = 25;
constexpr gboolean kDefaultWaitText = TRUE;
constexpr gboolean kDefaultSilent = FALSE;

// The null entry at the end is what stops enum_value_of and enum_nick_of, so it has to stay last
// in each of these tables. The nicks are also the strings that the "valign" and "halign"
// properties accept and return.
const GEnumValue kValignValues[] = {{PMF_TEXT_OVERLAY_VALIGN_BASELINE, "baseline", "baseline"},
                                    {PMF_TEXT_OVERLAY_VALIGN_BOTTOM, "bottom", "bottom"},
                                    {PMF_TEXT_OVERLAY_VALIGN_TOP, "top", "top"},
                                    {0, nullptr, nullptr}};
const GEnumValue kHalignValues[] = {{PMF_TEXT_OVERLAY_HALIGN_LEFT, "left", "left"},
                                    {PMF_TEXT_OVERLAY_HALIGN_CENTER, "center", "center"},
                                    {PMF_TEXT_OVERLAY_HALIGN_RIGHT, "right", "right"},
                                    {0, nullptr, nullptr}};
const GEnumValue kLineAlignValues[] = {{PMF_TEXT_OVERLAY_LINE_ALIGN_LEFT, "left", "left"},
                                       {PMF_TEXT_OVERLAY_LINE_ALIGN_CENTER, "center", "center"},
                                       {PMF_TEXT_OVERLAY_LINE_ALIGN_RIGHT, "right", "right"},
                                       {0, nullptr, nullptr}};

// What the properties set.
struct Settings {
  // Already valid UTF-8, because set_property passes it through markup_of.
  std::string text;  // markup
  PmfTextOverlayVAlign valign = kDefaultValign;
  PmfTextOverlayHAlign halign = kDefaultHalign;
  PmfTextOverlayLineAlign line_align = kDefaultLineAlign;
  // Neither padding is ever negative: the param specs set a minimum of 0, and the wrap width in
  // video_chain counts on that.
  gint xpad = kDefaultPad;
  gint ypad = kDefaultPad;
  std::string font_desc;
  gboolean silent = kDefaultSilent;
  gboolean wait_text = kDefaultWaitText;
};

// The text buffer waiting on "text_sink": its markup and its span in running time (NONE when
// open).
struct PendingText {
  // Already escaped if it came in as plain text, so video_chain can append it to other markup as
  // it is.
  std::string markup;
  // With NONE here the text applies from the first frame that meets it.
  PmfClockTime start = PMF_CLOCK_TIME_NONE;
  // With NONE here the text stays up until the next buffer replaces it, a flush clears it or the
  // element goes back to READY.
  PmfClockTime stop = PMF_CLOCK_TIME_NONE;
};

}  // namespace

// State shared by the two streaming threads, which meet at the one-place slot `text`. text_chain
// fills the slot and blocks while an earlier text with an end still occupies it; video_chain draws
// from it, empties it once the text is over, and may itself block until a text arrives. Each wait
// is ended by a flag as well as by data, so a change to any flag or setting that a wait tests
// needs a broadcast, or the other thread sleeps on.
struct _PmfTextOverlayPrivate {
  // The context is created from the font map, so `font_map` must stay declared before `context`:
  // members are initialised in the order of their declaration, not of this list.
  _PmfTextOverlayPrivate()
      : font_map(pango_cairo_font_map_new()), context(pango_font_map_create_context(font_map)) {
    g_cond_init(&cond);
    pmf_segment_init(&video_segment, PMF_FORMAT_TIME);
    pmf_segment_init(&text_segment, PMF_FORMAT_TIME);
  }
  // Released in the reverse order of creation, the context before the font map it came from.
  ~_PmfTextOverlayPrivate() {
    g_cond_clear(&cond);
    g_object_unref(context);
    g_object_unref(font_map);
  }

  // Guards everything below; `cond` is broadcast when the text buffer, the flags or the
  // segments change.
  pmf::Mutex lock;
  // Both streaming threads wait on this one condition for different reasons, hence broadcast and
  // not signal, and hence each waiter tests its own condition again after waking.
  GCond cond;
  Settings settings PMF_GUARDED_BY(lock);
  std::optional<PendingText> text PMF_GUARDED_BY(lock);
  // Read when a text buffer arrives, so a caps change affects later buffers and not the text
  // already waiting.
  gboolean text_is_markup PMF_GUARDED_BY(lock) = FALSE;  // the text caps
  PmfSegment video_segment PMF_GUARDED_BY(lock);
  PmfSegment text_segment PMF_GUARDED_BY(lock);
  // Makes a waiting video_chain return WRONG_STATE; text_chain does not look at it.
  gboolean video_flushing PMF_GUARDED_BY(lock) = FALSE;
  // Makes text_chain return WRONG_STATE, and also keeps video_chain from waiting for a text that
  // cannot come during the flush.
  gboolean text_flushing PMF_GUARDED_BY(lock) = FALSE;
  // After the last frame nothing empties the slot any more, so this flag is what frees a
  // text_chain that waits for it.
  gboolean video_eos PMF_GUARDED_BY(lock) = FALSE;
  // Ends the video's waiting for further text; a text still in the slot is shown to its end all
  // the same.
  gboolean text_eos PMF_GUARDED_BY(lock) = FALSE;
  // The negotiated video.
  PmfVideoFormat format PMF_GUARDED_BY(lock) = PMF_VIDEO_FORMAT_UNKNOWN;
  gint width PMF_GUARDED_BY(lock) = 0;
  gint height PMF_GUARDED_BY(lock) = 0;
  gint fps_n PMF_GUARDED_BY(lock) = 0;
  // Never 0, since video_setcaps stores 1 in place of a zero denominator.
  gint fps_d PMF_GUARDED_BY(lock) = 1;
  // Used for layout with `lock` held.
  PangoFontMap *font_map;
  // The pointer is set once in the constructor and needs no lock; the object behind it does, which
  // is why video_chain renders before it lets the lock go.
  PangoContext *context PMF_PT_GUARDED_BY(lock);
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfTextOverlay, pmf_text_overlay, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfTextOverlay, pmf_text_overlay, PmfTextOverlayPrivate)

GType pmf_text_overlay_valign_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfTextOverlayVAlign", kValignValues);
}

GType pmf_text_overlay_halign_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfTextOverlayHAlign", kHalignValues);
}

GType pmf_text_overlay_line_align_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfTextOverlayLineAlign", kLineAlignValues);
}

namespace {

PmfTextOverlay *overlay_of(gpointer object) {
  return PMF_TEXT_OVERLAY(object);
}

// The value of |nick| in |values|, or -1.
gint enum_value_of(const GEnumValue *values, const gchar *nick) {
  // A null nick skips the loop and gives -1, which set_by_nick treats like an unknown name.
  for (const GEnumValue *v = values; nick && v->value_nick; ++v)
    if (strcmp(v->value_nick, nick) == 0)
      return v->value;
  return -1;
}

// Sets |*field| to the value whose nick the string |value| names; warns about any other.
template <typename Enum>
void set_by_nick(const GEnumValue *values, const GValue *value, GParamSpec *pspec, Enum *field) {
  // An unknown nick leaves the field as it was, so a bad string never resets the alignment to its
  // default.
  const gint v = enum_value_of(values, g_value_get_string(value));
  if (v >= 0)
    *field = Enum(v);
  else
    g_warning("Invalid value '%s' for textoverlay property '%s'", g_value_get_string(value),
              pspec->name);
}

const gchar *enum_nick_of(const GEnumValue *values, gint value) {
  for (const GEnumValue *v = values; v->value_nick; ++v)
    if (v->value == value)
      return v->value_nick;
  return nullptr;
}

// Valid UTF-8 of |size| bytes at |data|, as markup (plain text escaped).
std::string markup_of(const char *data, gssize size, bool is_markup) {
  // Invalid bytes are replaced rather than refused, so damaged subtitles still give a string Pango
  // can read. A size of -1 means that the data ends at its NUL, which is how set_property calls
  // this.
  pmf::GCharPtr valid(g_utf8_make_valid(data, size));
  if (is_markup)
    return valid.get();
  // Without escaping, plain text holding markup characters would be parsed as markup: "a & b" has
  // to become "a &amp; b" to be drawn as written.
  pmf::GCharPtr escaped(g_markup_escape_text(valid.get(), -1));
  return escaped.get();
}

// --- caps ------------------------------------------------------------------------------------

PmfCaps *new_video_template_caps() {
  return pmf_video_format_new_template_caps(kFormats.data(), guint(kFormats.size()));
}

// Video sink and source: what the other side's peer takes, within the template. Any thread.
PmfCaps *video_getcaps(PmfPad *pad) noexcept {
  PmfTextOverlay *overlay = overlay_of(PMF_OBJECT_PARENT(pad));
  // Caps pass through unchanged, so each video pad can offer only what the element on the opposite
  // side accepts. The one function serves both pads and picks the opposite one here.
  PmfPad *other = pad == overlay->srcpad ? overlay->video_sinkpad : overlay->srcpad;
  const PmfCaps *templ = pmf_pad_get_pad_template_caps(pad);
  PmfCaps *peer = pmf_pad_peer_get_caps_reffed(other);
  // With nothing linked opposite, the template is the only limit. The caller gets a copy because
  // the other path also hands over caps that the caller owns.
  if (!peer)
    return pmf_caps_copy(templ);
  PmfCaps *caps = pmf_caps_intersect(peer, templ);
  pmf_caps_unref(peer);
  return caps;
}

// Streaming thread of the video.
gboolean video_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfTextOverlay *overlay = overlay_of(PMF_OBJECT_PARENT(pad));
  PmfVideoFormat format;
  // The frame rate starts as 0/1, meaning unknown, because caps are accepted without one;
  // video_chain then gives frames without a duration a zero length.
  int width, height, fps_n = 0, fps_d = 1;
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height) ||
      !pmf::pango::blend_supports(format)) {
    PMF_WARNING_OBJECT(overlay, "refusing caps %" PMF_PTR_FORMAT, caps);
    return FALSE;
  }
  pmf_video_parse_caps_framerate(caps, &fps_n, &fps_d);
  // Downstream is asked before anything is stored, so a refusal leaves the old format and size in
  // force. The call is made without the lock, which is taken only for the assignments below.
  if (!pmf_pad_set_caps(overlay->srcpad, caps))
    return FALSE;
  PmfTextOverlayPrivate *priv = overlay->priv;
  pmf::MutexGuard guard(&priv->lock);
  priv->format = format;
  priv->width = width;
  priv->height = height;
  priv->fps_n = fps_n;
  priv->fps_d = fps_d ? fps_d : 1;
  return TRUE;
}

// Streaming thread of the text.
gboolean text_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfTextOverlayPrivate *priv = overlay_of(PMF_OBJECT_PARENT(pad))->priv;
  const gchar *name = pmf_structure_get_name(pmf_caps_get_structure(caps, 0));
  pmf::MutexGuard guard(&priv->lock);
  // Only the first structure's name is compared, and any name other than the markup type counts as
  // plain text and is escaped.
  priv->text_is_markup = strcmp(name, "text/x-pango-markup") == 0;
  return TRUE;
}

// --- source pad --------------------------------------------------------------------------------

// Any thread. A seek goes to the text's upstream too, so that both inputs flush and restart.
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfTextOverlay *overlay = overlay_of(PMF_OBJECT_PARENT(pad));
  // The push gives away a reference, so the text side gets one of its own and the original is left
  // for the video push below. The text's result is ignored: whether the seek succeeded is decided
  // by the video's upstream alone.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_SEEK && overlay->text_sinkpad &&
      pmf_pad_is_linked(overlay->text_sinkpad))
    pmf_pad_push_event(overlay->text_sinkpad, pmf_event_ref(event));
  return pmf_pad_push_event(overlay->video_sinkpad, event);
}

gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  // Position, duration and other queries are answered by the video's upstream; the text input has
  // no say in them.
  return pmf_pad_peer_query(overlay_of(PMF_OBJECT_PARENT(pad))->video_sinkpad, query);
}

// --- events ------------------------------------------------------------------------------------

// Streaming thread of the video.
gboolean video_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfTextOverlay *overlay = overlay_of(PMF_OBJECT_PARENT(pad));
  PmfTextOverlayPrivate *priv = overlay->priv;
  // Each case updates the state inside its own guarded scope, so the lock is free again when the
  // event is pushed at the end. Pushing with it held would block the text thread and the property
  // functions for as long as downstream takes.
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT: {
      gboolean update;
      gdouble rate, applied_rate;
      PmfFormat format;
      gint64 start, stop, time;
      pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                       &time);
      if (format == PMF_FORMAT_TIME) {
        pmf::MutexGuard guard(&priv->lock);
        pmf_segment_set_newsegment_full(&priv->video_segment, update, rate, applied_rate, format,
                                        start, stop, time);
        g_cond_broadcast(&priv->cond);
      } else {
        // The previous segment stays in use for clipping and running times, yet the event still
        // goes downstream.
        PMF_WARNING_OBJECT(overlay, "video segment in format %s, not time",
                           pmf_format_get_name(format));
      }
      break;
    }
    case PMF_EVENT_FLUSH_START: {
      pmf::MutexGuard guard(&priv->lock);
      // Raised before the event is forwarded, so a video_chain that waits for text gives up at
      // once.
      priv->video_flushing = TRUE;
      g_cond_broadcast(&priv->cond);
      break;
    }
    case PMF_EVENT_FLUSH_STOP: {
      pmf::MutexGuard guard(&priv->lock);
      // No broadcast is needed here, because clearing these flags cannot end either thread's wait.
      priv->video_flushing = FALSE;
      priv->video_eos = FALSE;
      pmf_segment_init(&priv->video_segment, PMF_FORMAT_TIME);
      break;
    }
    case PMF_EVENT_EOS: {
      pmf::MutexGuard guard(&priv->lock);
      // The text thread may be waiting for a frame to use up its predecessor; with this set it
      // returns UNEXPECTED instead.
      priv->video_eos = TRUE;
      g_cond_broadcast(&priv->cond);
      break;
    }
    default:
      break;
  }
  return pmf_pad_push_event(overlay->srcpad, event);
}

// Streaming thread of the text. Text events end here.
gboolean text_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfTextOverlayPrivate *priv = overlay_of(PMF_OBJECT_PARENT(pad))->priv;
  // Held for the whole function, which is possible because no event is forwarded from here: the
  // source pad carries only the video's events.
  pmf::MutexGuard guard(&priv->lock);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT: {
      gboolean update;
      gdouble rate, applied_rate;
      PmfFormat format;
      gint64 start, stop, time;
      pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                       &time);
      if (format == PMF_FORMAT_TIME)
        pmf_segment_set_newsegment_full(&priv->text_segment, update, rate, applied_rate, format,
                                        start, stop, time);
      // A new segment announces more text, so video frames wait for it again if "wait-text" is
      // set. This holds for a segment in another format too, although its values are not taken
      // over.
      priv->text_eos = FALSE;
      break;
    }
    case PMF_EVENT_FLUSH_START:
      priv->text_flushing = TRUE;
      break;
    case PMF_EVENT_FLUSH_STOP:
      priv->text_flushing = FALSE;
      priv->text_eos = FALSE;
      // The waiting text was timed against the segment that the flush ends, so its running times
      // mean nothing in the next one.
      priv->text.reset();
      pmf_segment_init(&priv->text_segment, PMF_FORMAT_TIME);
      break;
    case PMF_EVENT_EOS:
      // The waiting text is kept on purpose, so the last subtitle is still drawn for its full
      // span.
      priv->text_eos = TRUE;
      break;
    default:
      break;
  }
  // One broadcast serves all cases; a thread woken for an event that does not concern it tests its
  // condition and waits again.
  g_cond_broadcast(&priv->cond);
  pmf_event_unref(event);
  return TRUE;
}

// --- data --------------------------------------------------------------------------------------

// Streaming thread of the text: keeps the buffer until the video has passed its end.
PmfFlowReturn text_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfTextOverlay *overlay = overlay_of(PMF_OBJECT_PARENT(pad));
  PmfTextOverlayPrivate *priv = overlay->priv;
  // Takes over the caller's reference, so the buffer is released on every return path below.
  pmf::MiniObjectRef<PmfBuffer> held(pmf::kAdopt, buffer);
  pmf::MutexLock lock(&priv->lock);
  if (priv->text_flushing)
    return PMF_FLOW_WRONG_STATE;
  if (priv->text_eos || priv->video_eos)
    return PMF_FLOW_UNEXPECTED;

  // A buffer without a timestamp keeps both times NONE, even if it has a duration: it shows at
  // once and lasts until the next buffer.
  PendingText text;
  const PmfClockTime ts = PMF_BUFFER_TIMESTAMP(buffer);
  if (PMF_CLOCK_TIME_IS_VALID(ts)) {
    // -1 stands for an open end. Whether the text has an end is decided by the buffer's own
    // duration, so clipping never gives an end to a text that came without one.
    const gint64 stop =
        PMF_BUFFER_DURATION_IS_VALID(buffer) ? gint64(ts + PMF_BUFFER_DURATION(buffer)) : -1;
    gint64 clip_start, clip_stop;
    if (!pmf_segment_clip(&priv->text_segment, PMF_FORMAT_TIME, gint64(ts), stop, &clip_start,
                          &clip_stop)) {
      PMF_DEBUG_OBJECT(overlay, "text buffer outside the segment, dropped");
      return PMF_FLOW_OK;
    }
    // Text and video may have different segments, so their raw timestamps cannot be compared;
    // running time is the scale both inputs share.
    text.start =
        PmfClockTime(pmf_segment_to_running_time(&priv->text_segment, PMF_FORMAT_TIME, clip_start));
    if (stop != -1)
      text.stop = PmfClockTime(
          pmf_segment_to_running_time(&priv->text_segment, PMF_FORMAT_TIME, clip_stop));
  }
  text.markup = markup_of(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)),
                          gssize(PMF_BUFFER_SIZE(buffer)), priv->text_is_markup);

  // This wait is the back pressure on the text input: upstream can be only one buffer ahead of the
  // text in the slot.
  while (priv->text && !priv->text_flushing && !priv->video_eos) {
    // A text without an end gives way to the next one.
    if (!PMF_CLOCK_TIME_IS_VALID(priv->text->stop))
      priv->text.reset();
    else
      g_cond_wait(&priv->cond, priv->lock.native());
  }
  // The loop also ends when a flag is raised, so both are tested again before the slot is written;
  // otherwise a text from before a flush could be stored after it.
  if (priv->text_flushing)
    return PMF_FLOW_WRONG_STATE;
  if (priv->video_eos)
    return PMF_FLOW_UNEXPECTED;
  priv->text = std::move(text);
  // Wakes a frame held back in video_chain because of "wait-text".
  g_cond_broadcast(&priv->cond);
  return PMF_FLOW_OK;
}

// Where the image goes in the frame: aligned as set, kept inside the frame where it fits.
void place(const pmf::pango::TextImage &image, const Settings &settings, int width, int height,
           int *x, int *y) {
  // Centring ignores xpad. With a frame 320 wide, an image 100 wide and a padding of 25, left
  // gives x = 25, right 320 - 100 - 25 = 195 and centre 110.
  switch (settings.halign) {
    case PMF_TEXT_OVERLAY_HALIGN_LEFT:
      *x = settings.xpad;
      break;
    case PMF_TEXT_OVERLAY_HALIGN_RIGHT:
      *x = width - image.width - settings.xpad;
      break;
    default:
      *x = (width - image.width) / 2;
      break;
  }
  // The default puts the text's baseline, not the image's lower edge, ypad above the bottom, so
  // lines with and without descenders sit level. For a height of 240, a ypad of 25 and a baseline
  // 30 down the image, y = 240 - 25 - 30 = 185. The clamp below pins an image larger than the
  // frame to 0.
  switch (settings.valign) {
    case PMF_TEXT_OVERLAY_VALIGN_TOP:
      *y = settings.ypad;
      break;
    case PMF_TEXT_OVERLAY_VALIGN_BOTTOM:
      *y = height - image.height - settings.ypad;
      break;
    default:
      *y = height - settings.ypad - image.baseline;
      break;
  }
  *x = std::clamp(*x, 0, std::max(0, width - image.width));
  *y = std::clamp(*y, 0, std::max(0, height - image.height));
}

PangoAlignment pango_alignment(PmfTextOverlayLineAlign align) {
  switch (align) {
    case PMF_TEXT_OVERLAY_LINE_ALIGN_LEFT:
      return PANGO_ALIGN_LEFT;
    case PMF_TEXT_OVERLAY_LINE_ALIGN_RIGHT:
      return PANGO_ALIGN_RIGHT;
    default:
      return PANGO_ALIGN_CENTER;
  }
}

// The frame at |ts|'s stream time (NONE outside the segment). Video streaming thread, lock
// held.
PmfClockTime stream_time_of(PmfTextOverlayPrivate *priv, PmfClockTime ts) {
  // A negative result means that the time has no place in the segment, and is turned into NONE so
  // that get_text never sees it as a huge unsigned time.
  const gint64 t = pmf_segment_to_stream_time(&priv->video_segment, PMF_FORMAT_TIME, gint64(ts));
  return t < 0 ? PMF_CLOCK_TIME_NONE : PmfClockTime(t);
}

// The class's markup for a frame. Video streaming thread, lock held.
std::string text_of(PmfTextOverlay *overlay, const std::string &text, PmfClockTime stream_time) {
  // get_text runs with the lock held, and the lock is not recursive, so an override must not get
  // or set this element's properties. It returns a string that is freed here; null counts as no
  // text.
  pmf::GCharPtr markup(
      PMF_TEXT_OVERLAY_GET_CLASS(overlay)->get_text(overlay, text.c_str(), stream_time));
  return markup ? markup.get() : "";
}

// Hands back a copy, as text_of frees whatever get_text returns.
gchar *default_get_text(PmfTextOverlay *, const gchar *text, PmfClockTime) noexcept {
  return g_strdup(text);
}

// Streaming thread of the video.
PmfFlowReturn video_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfTextOverlay *overlay = overlay_of(PMF_OBJECT_PARENT(pad));
  PmfTextOverlayPrivate *priv = overlay->priv;
  pmf::MiniObjectRef<PmfBuffer> frame(pmf::kAdopt, buffer);
  // Stays empty when there is nothing to draw, and the frame is then pushed on without being made
  // writable or touched.
  pmf::pango::TextImage image;
  PmfVideoFormat format;
  int width, height, x = 0, y = 0;
  {
    pmf::MutexLock lock(&priv->lock);
    if (priv->format == PMF_VIDEO_FORMAT_UNKNOWN)
      return PMF_FLOW_NOT_NEGOTIATED;
    // Copied because the blending below runs after the lock is released.
    format = priv->format;
    width = priv->width;
    height = priv->height;

    // The frame's span in running time; a frame without a time meets no text.
    const PmfClockTime ts = PMF_BUFFER_TIMESTAMP(buffer);
    bool timed = PMF_CLOCK_TIME_IS_VALID(ts);
    PmfClockTime start = 0, stop = 0;
    if (timed) {
      // The frame's end comes from its duration, else from the frame rate: at 25/1 a frame lasts 1
      // s * 1 / 25 = 40 ms. With neither, end equals start and the frame is treated as a single
      // instant.
      gint64 end = gint64(ts);
      if (PMF_BUFFER_DURATION_IS_VALID(buffer))
        end = gint64(ts + PMF_BUFFER_DURATION(buffer));
      else if (priv->fps_n > 0)
        end = gint64(ts + pmf_util_uint64_scale_int(PMF_SECOND, priv->fps_d, priv->fps_n));
      gint64 clip_start, clip_stop;
      if (!pmf_segment_clip(&priv->video_segment, PMF_FORMAT_TIME, gint64(ts), end, &clip_start,
                            &clip_stop)) {
        PMF_DEBUG_OBJECT(overlay, "video frame outside the segment, dropped");
        return PMF_FLOW_OK;
      }
      start = PmfClockTime(
          pmf_segment_to_running_time(&priv->video_segment, PMF_FORMAT_TIME, clip_start));
      stop = clip_stop == -1 ? start
                             : PmfClockTime(pmf_segment_to_running_time(
                                   &priv->video_segment, PMF_FORMAT_TIME, clip_stop));
    }

    std::string markup;
    // Each pass starts afresh after a wait or after dropping an old text, because the flags, the
    // settings and the slot may all have changed while the lock was released.
    while (true) {
      if (priv->video_flushing)
        return PMF_FLOW_WRONG_STATE;
      // Built anew on each pass, so a "text" property changed during the wait already applies to
      // this frame and nothing is appended twice.
      markup = text_of(overlay, priv->settings.text,
                       timed ? stream_time_of(priv, ts) : PMF_CLOCK_TIME_NONE);
      if (priv->settings.silent || !timed || !overlay->text_sinkpad ||
          !pmf_pad_is_linked(overlay->text_sinkpad))
        break;
      if (!priv->text) {
        // The frame is held until its text is known. End of stream or a flush on the text input,
        // or "wait-text" switched off, lets it go on with the class's markup alone.
        if (priv->settings.wait_text && !priv->text_eos && !priv->text_flushing) {
          g_cond_wait(&priv->cond, priv->lock.native());
          continue;
        }
        break;
      }
      const PendingText &text = *priv->text;
      // An end equal to the frame's start counts as over: a text from 0 to 40 ms is not drawn on
      // the frame from 40 to 80 ms. Emptying the slot lets text_chain deliver the next text, which
      // this same frame then looks at.
      if (PMF_CLOCK_TIME_IS_VALID(text.stop) && text.stop <= start) {
        // Over before this frame.
        priv->text.reset();
        g_cond_broadcast(&priv->cond);
        continue;
      }
      // A frame ending just as the text starts is still before it: frame 0 to 40 ms, text from 40
      // ms. An instant frame at 40 ms does get that text, since it is compared by its start. An
      // early text stays in the slot for later frames.
      const bool before = PMF_CLOCK_TIME_IS_VALID(text.start) &&
                          (stop > start ? stop <= text.start : start < text.start);
      if (!before) {
        if (!markup.empty() && !text.markup.empty())
          markup += ' ';
        markup += text.markup;
        // The text ends within this frame, so no later frame needs it and the slot is freed now.
        // Its markup has been copied by then; the reference `text` is dead after the reset.
        if (PMF_CLOCK_TIME_IS_VALID(text.stop) && text.stop <= stop) {
          priv->text.reset();
          g_cond_broadcast(&priv->cond);
        }
      }
      break;
    }
    if (priv->settings.silent)
      markup.clear();
    // Markup left empty, by silence or for want of any text, skips the layout altogether.
    if (!markup.empty()) {
      const Settings settings = priv->settings;
      // The padding counts on both sides but is capped at a quarter of the width each, so at least
      // half the frame is left for text. A width of 320 with xpad 25 wraps at 270; with xpad 100
      // it wraps at 320 - 2 * 80 = 160.
      const int wrap = std::max(1, width - 2 * std::min(settings.xpad, width / 4));
      image = pmf::pango::render_markup(priv->context, markup, settings.font_desc,
                                        pango_alignment(settings.line_align), wrap, height);
      place(image, settings, width, height, &x, &y);
    }
  }

  if (!image.empty()) {
    // Ownership goes through the call: the frame's reference is released into it, and the buffer
    // that comes back, which need not be the same one, is adopted in its place.
    PmfBuffer *writable = pmf_buffer_make_writable(frame.release());
    frame = pmf::MiniObjectRef<PmfBuffer>(pmf::kAdopt, writable);
    // The blender is given only a data pointer and the negotiated size, so a buffer shorter than
    // that size must be stopped here or the blend would run past its end.
    if (PMF_BUFFER_SIZE(writable) < guint(pmf_video_format_get_size(format, width, height))) {
      PMF_ELEMENT_ERROR(overlay, STREAM, FORMAT, (nullptr),
                        ("video frame of %u bytes is too small", PMF_BUFFER_SIZE(writable)));
      return PMF_FLOW_ERROR;
    }
    pmf::pango::blend(image, format, PMF_BUFFER_DATA(writable), width, height, x, y);
  }
  // Pushed with the lock free, so that text, events and property changes are not held up while
  // downstream handles the frame.
  return pmf_pad_push(overlay->srcpad, frame.release());
}

// --- state -------------------------------------------------------------------------------------

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfTextOverlayPrivate *priv = overlay_of(element)->priv;
  switch (transition) {
    case PMF_STATE_CHANGE_READY_TO_PAUSED: {
      pmf::MutexGuard guard(&priv->lock);
      // Done before the parent's change_state, so that the flags left set by the last stop are
      // cleared before data can flow.
      priv->video_flushing = priv->text_flushing = FALSE;
      priv->video_eos = priv->text_eos = FALSE;
      pmf_segment_init(&priv->video_segment, PMF_FORMAT_TIME);
      pmf_segment_init(&priv->text_segment, PMF_FORMAT_TIME);
      break;
    }
    case PMF_STATE_CHANGE_PAUSED_TO_READY: {
      // Wake both streaming threads before their pads go down.
      pmf::MutexGuard guard(&priv->lock);
      // The flags stay set after the stop, so a late buffer is turned away instead of waiting
      // again; the next start clears them.
      priv->video_flushing = priv->text_flushing = TRUE;
      g_cond_broadcast(&priv->cond);
      break;
    }
    default:
      break;
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_text_overlay_parent_class)->change_state(element, transition);
  // The negotiated frames stay known: their caps stay on the pads, and frames of the same caps
  // come again without a new setcaps when the element plays once more.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    pmf::MutexGuard guard(&priv->lock);
    // Cleared only after the parent's part of the transition. A text left over would otherwise be
    // matched against the running times of the next run.
    priv->text.reset();
  }
  return ret;
}

// --- properties --------------------------------------------------------------------------------

void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfTextOverlayPrivate *priv = overlay_of(object)->priv;
  pmf::MutexGuard guard(&priv->lock);
  Settings &s = priv->settings;
  switch (id) {
    case PROP_TEXT: {
      const gchar *text = g_value_get_string(value);
      // The property is markup by definition, so it is only made valid UTF-8 and not escaped. Null
      // is stored as an empty string.
      s.text = text ? markup_of(text, -1, true) : "";
      break;
    }
    case PROP_VALIGN:
      set_by_nick(kValignValues, value, pspec, &s.valign);
      break;
    case PROP_HALIGN:
      set_by_nick(kHalignValues, value, pspec, &s.halign);
      break;
    case PROP_HALIGNMENT:
      s.halign = PmfTextOverlayHAlign(g_value_get_enum(value));
      break;
    case PROP_VALIGNMENT:
      s.valign = PmfTextOverlayVAlign(g_value_get_enum(value));
      break;
    case PROP_XPAD:
      s.xpad = g_value_get_int(value);
      break;
    case PROP_YPAD:
      s.ypad = g_value_get_int(value);
      break;
    case PROP_FONT_DESC: {
      const gchar *font = g_value_get_string(value);
      s.font_desc = font ? font : "";
      break;
    }
    case PROP_SILENT:
      s.silent = g_value_get_boolean(value);
      break;
    case PROP_LINE_ALIGNMENT:
      s.line_align = PmfTextOverlayLineAlign(g_value_get_enum(value));
      break;
    case PROP_WAIT_TEXT:
      s.wait_text = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      return;
  }
  // A frame waiting in video_chain looks at the settings again at once: setting "silent", or
  // clearing "wait-text", lets it go without a text.
  g_cond_broadcast(&priv->cond);
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) noexcept {
  PmfTextOverlayPrivate *priv = overlay_of(object)->priv;
  pmf::MutexGuard guard(&priv->lock);
  switch (id) {
    case PROP_TEXT:
      g_value_set_string(value, priv->settings.text.c_str());
      break;
    case PROP_VALIGN:
      // The deprecated string properties report the shared setting, so "valign" reads "top" after
      // "valignment" has been set to that value.
      g_value_set_string(value, enum_nick_of(kValignValues, priv->settings.valign));
      break;
    case PROP_HALIGN:
      g_value_set_string(value, enum_nick_of(kHalignValues, priv->settings.halign));
      break;
    case PROP_HALIGNMENT:
      g_value_set_enum(value, priv->settings.halign);
      break;
    case PROP_VALIGNMENT:
      g_value_set_enum(value, priv->settings.valign);
      break;
    case PROP_XPAD:
      g_value_set_int(value, priv->settings.xpad);
      break;
    case PROP_YPAD:
      g_value_set_int(value, priv->settings.ypad);
      break;
    case PROP_FONT_DESC:
      g_value_set_string(value, priv->settings.font_desc.c_str());
      break;
    case PROP_SILENT:
      g_value_set_boolean(value, priv->settings.silent);
      break;
    case PROP_LINE_ALIGNMENT:
      g_value_set_enum(value, priv->settings.line_align);
      break;
    case PROP_WAIT_TEXT:
      g_value_set_boolean(value, priv->settings.wait_text);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // The private part is a C++ object, so its destructor must be run explicitly; the parent's
  // finalize comes last, as GObject requires.
  pmf_text_overlay_private_delete(overlay_of(object));
  G_OBJECT_CLASS(pmf_text_overlay_parent_class)->finalize(object);
}

}  // namespace

static void pmf_text_overlay_class_init(PmfTextOverlayClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  element_class->change_state = change_state;
  // Gives the class a working get_text from the start, so text_of can call it without testing for
  // null.
  klass->get_text = default_get_text;
  klass->text_input = TRUE;

  // The names and descriptions are literals that outlive the class, so GObject may keep the
  // pointers instead of copying them.
  constexpr auto kFlags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_TEXT,
      g_param_spec_string("text", "text", "Text to be display.", "", kFlags));
  g_object_class_install_property(
      gobject_class, PROP_VALIGN,
      g_param_spec_string("valign", "vertical alignment",
                          "Vertical alignment of the text (deprecated; use valignment)", "baseline",
                          kFlags));
  g_object_class_install_property(
      gobject_class, PROP_HALIGN,
      g_param_spec_string("halign", "horizontal alignment",
                          "Horizontal alignment of the text (deprecated; use halignment)", "center",
                          kFlags));
  g_object_class_install_property(
      gobject_class, PROP_HALIGNMENT,
      g_param_spec_enum("halignment", "horizontal alignment", "Horizontal alignment of the text",
                        pmf_text_overlay_halign_get_type(), kDefaultHalign, kFlags));
  g_object_class_install_property(
      gobject_class, PROP_VALIGNMENT,
      g_param_spec_enum("valignment", "vertical alignment", "Vertical alignment of the text",
                        pmf_text_overlay_valign_get_type(), kDefaultValign, kFlags));
  g_object_class_install_property(
      gobject_class, PROP_XPAD,
      g_param_spec_int("xpad", "horizontal paddding",
                       "Horizontal paddding when using left/right alignment", 0, G_MAXINT,
                       kDefaultPad, kFlags));
  g_object_class_install_property(
      gobject_class, PROP_YPAD,
      g_param_spec_int("ypad", "vertical padding",
                       "Vertical padding when using top/bottom alignment", 0, G_MAXINT, kDefaultPad,
                       kFlags));
  g_object_class_install_property(
      gobject_class, PROP_FONT_DESC,
      g_param_spec_string("font-desc", "font description",
                          "Pango font description of font to be used for rendering. See "
                          "documentation of pango_font_description_from_string for syntax.",
                          "", kFlags));
  g_object_class_install_property(
      gobject_class, PROP_SILENT,
      g_param_spec_boolean("silent", "silent", "Whether to render the text string", kDefaultSilent,
                           kFlags));
  g_object_class_install_property(
      gobject_class, PROP_LINE_ALIGNMENT,
      g_param_spec_enum("line-alignment", "line alignment",
                        "Alignment of text lines relative to each other.",
                        pmf_text_overlay_line_align_get_type(), kDefaultLineAlign, kFlags));
  g_object_class_install_property(
      gobject_class, PROP_WAIT_TEXT,
      g_param_spec_boolean("wait-text", "Wait Text", "Whether to wait for subtitles",
                           kDefaultWaitText, kFlags));

  // pmf_text_overlay_init looks these templates up by name, so the names "src" and "video_sink"
  // must match there.
  pmf_element_class_add_pad_template(
      element_class,
      pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, new_video_template_caps()));
  pmf_element_class_add_pad_template(
      element_class,
      pmf_pad_template_new("video_sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, new_video_template_caps()));
  pmf_element_class_add_static_pad_template(element_class, &text_sink_template);
  pmf_element_class_set_details_simple(element_class, "Text overlay", "Filter/Editor/Video",
                                       "Adds text strings on top of a video buffer",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_text_overlay_init(PmfTextOverlay *overlay) {
  // Created before any pad is added, because all the pad functions except the caps query, the
  // source event and the source query reach for it.
  overlay->priv = pmf_text_overlay_private_new(overlay);
  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(overlay);

  overlay->video_sinkpad = pmf_pad_new_from_template(
      pmf_element_class_get_pad_template(klass, "video_sink"), "video_sink");
  pmf_pad_set_getcaps_function(overlay->video_sinkpad, video_getcaps);
  pmf_pad_set_setcaps_function(overlay->video_sinkpad, video_setcaps);
  pmf_pad_set_event_function(overlay->video_sinkpad, video_event);
  pmf_pad_set_chain_function(overlay->video_sinkpad, video_chain);
  pmf_element_add_pad(PMF_ELEMENT(overlay), overlay->video_sinkpad);

  if (PMF_TEXT_OVERLAY_GET_CLASS(overlay)->text_input) {
    overlay->text_sinkpad = pmf_pad_new_from_static_template(&text_sink_template, "text_sink");
    pmf_pad_set_setcaps_function(overlay->text_sinkpad, text_setcaps);
    pmf_pad_set_event_function(overlay->text_sinkpad, text_event);
    pmf_pad_set_chain_function(overlay->text_sinkpad, text_chain);
    pmf_element_add_pad(PMF_ELEMENT(overlay), overlay->text_sinkpad);
  }

  overlay->srcpad =
      pmf_pad_new_from_template(pmf_element_class_get_pad_template(klass, "src"), "src");
  pmf_pad_set_getcaps_function(overlay->srcpad, video_getcaps);
  pmf_pad_set_event_function(overlay->srcpad, src_event);
  pmf_pad_set_query_function(overlay->srcpad, src_query);
  pmf_element_add_pad(PMF_ELEMENT(overlay), overlay->srcpad);
}
