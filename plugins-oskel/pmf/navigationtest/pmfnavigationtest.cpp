// "navigationtest": draws the mouse pointer and clicks from navigation events into the frames.

#include "plugins-oskel/pmf/navigationtest/pmfnavigationtest.h"

#include <pmf/video/video.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_navigationtest_debug);
#define PMF_CAT_DEFAULT pmf_navigationtest_debug

namespace {

// One byte for each I420 plane; draw_box_planar411() fills each plane with its own member.
struct Colour {
  guint8 y, u, v;
};
constexpr Colour kPressColour{150, 46, 21};    // green
constexpr Colour kReleaseColour{76, 85, 255};  // red
constexpr Colour kPointerColour{0, 128, 128};  // black

}  // namespace

G_DEFINE_TYPE(PmfNavigationtest, pmf_navigationtest, PMF_TYPE_VIDEO_FILTER)

namespace {

PmfNavigationtest *navtest_of(PmfPad *pad) {
  return PMF_NAVIGATIONTEST(PMF_PAD_PARENT(pad));
}

// Frames to show a click for: the frame rate rounded up. Object lock held.
gint click_frames(PmfNavigationtest *navtest) PMF_REQUIRES(pmf::object_lock(navtest)) {
  const gint num = pmf_value_get_fraction_numerator(&navtest->framerate);
  const gint den = pmf_value_get_fraction_denominator(&navtest->framerate);
  // A denominator that is not positive would break the division below.
  if (den <= 0)
    return 0;
  // Integer division rounded up, so 25/1 gives 25 and 30000/1001 gives 31000 / 1001 = 30. The sum
  // is made in 64 bits because it may not fit a gint.
  return static_cast<gint>((static_cast<gint64>(num) + den - 1) / den);
}

// Any thread that sends events upstream.
gboolean pmf_navigationtest_handle_src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfNavigationtest *navtest = navtest_of(pad);
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_NAVIGATION) {
    const PmfStructure *s = pmf_event_get_structure(event);
    // May be NULL when the event has no such string; g_strcmp0 accepts that, and the event then
    // matches none of the names below.
    const gchar *type = pmf_structure_get_string(s, "event");
    gdouble x = 0, y = 0;
    pmf_structure_get_double(s, "pointer_x", &x);
    pmf_structure_get_double(s, "pointer_y", &y);
    const bool press = g_strcmp0(type, "mouse-button-press") == 0;
    const bool release = g_strcmp0(type, "mouse-button-release") == 0;
    pmf::object_lock(navtest)->lock();
    // Only a move changes the pointer position; a press or release leaves the black square where
    // it was.
    if (g_strcmp0(type, "mouse-move") == 0) {
      navtest->x = x;
      navtest->y = y;
    } else if (press || release) {
      const Colour c = press ? kPressColour : kReleaseColour;
      // The list owns the entry until the transform has shown it often enough or free_clicks()
      // drops it. Its frame count is fixed now, so a later change of the frame rate does not alter
      // it.
      auto *click = g_new0(ButtonClick, 1);
      *click = {x, y, click_frames(navtest), c.y, c.u, c.v};
      navtest->clicks = g_slist_prepend(navtest->clicks, click);
    }
    pmf::object_lock(navtest)->unlock();
  }
  // Called after the unlock, since the event goes on into other elements, whose code must not run
  // under this object's lock. |s| and |type| belong to the event and must not be used after this
  // call.
  return pmf_pad_event_default(pad, event);
}

// Looks at the first structure only. |width| may already be written when |height| turns out to be
// missing, so the values count only on TRUE.
gboolean frame_geometry(PmfCaps *caps, gint *width, gint *height) {
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  return s != nullptr && pmf_structure_get_int(s, "width", width) &&
         pmf_structure_get_int(s, "height", height);
}

// One unit is one whole frame: 320x240 in I420 takes 76800 bytes of luma and twice 19200 of
// chroma, 115200 in all.
gboolean pmf_navigationtest_get_unit_size(PmfBaseTransform *trans, PmfCaps *caps,
                                          guint *size) noexcept {
  gint width = 0, height = 0;
  if (!frame_geometry(caps, &width, &height))
    return FALSE;
  *size = static_cast<guint>(pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, width, height));
  PMF_DEBUG_OBJECT(trans, "our frame size is %d bytes (%dx%d)", *size, width, height);
  return TRUE;
}

gboolean pmf_navigationtest_set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfNavigationtest *navtest = PMF_NAVIGATIONTEST(trans);
  gint width = 0, height = 0;
  if (!frame_geometry(incaps, &width, &height))
    return FALSE;
  const GValue *framerate = pmf_structure_get_value(pmf_caps_get_structure(incaps, 0), "framerate");
  // The copy below needs a source of the type the stored value was initialised with, so caps
  // without a fraction are refused.
  if (framerate == nullptr || !G_VALUE_HOLDS(framerate, PMF_TYPE_FRACTION))
    return FALSE;
  // Nothing is stored until every check has passed, so refused caps leave the old values in place.
  navtest->width = width;
  navtest->height = height;
  // Only the frame rate needs the lock: click_frames() reads it in the threads that send events,
  // while the size stays within the streaming thread.
  pmf::object_lock(navtest)->lock();
  g_value_copy(framerate, &navtest->framerate);
  pmf::object_lock(navtest)->unlock();
  return TRUE;
}

// Where the planes of one I420 frame lie.
struct Planes {
  guint8 *y, *u, *v;
  int y_stride, c_stride;
};

// A 10x10 square (clipped) at the rounded position (|x|, |y|) in |colour|; nothing when the
// position lies outside the picture.
void draw_box_planar411(const Planes &p, int width, int height, gdouble fx, gdouble fy,
                        Colour colour) {
  const double rx = std::rint(fx), ry = std::rint(fy);
  // Checked as doubles before the cast, because converting a value too large for int is undefined.
  if (rx < 0 || ry < 0 || rx >= width || ry >= height)
    return;
  const int x = static_cast<int>(rx), y = static_cast<int>(ry);
  // The ranges exclude their end. Position 100 covers 95 to 104, while position 3 is clipped to 0
  // to 7.
  const int x0 = std::max(x - 5, 0), x1 = std::min(x + 5, width);
  const int y0 = std::max(y - 5, 0), y1 = std::min(y + 5, height);
  for (int row = y0; row < y1; row++)
    memset(p.y + static_cast<size_t>(row) * p.y_stride + x0, colour.y, x1 - x0);
  // Chroma has half the resolution both ways, so luma columns 95 to 104 become the five chroma
  // columns 47 to 51.
  for (int row = y0 / 2; row < y1 / 2; row++) {
    // A clipped box can be too narrow for chroma: in a picture one pixel wide, both halves are 0.
    if (x1 / 2 <= x0 / 2)
      break;
    memset(p.u + static_cast<size_t>(row) * p.c_stride + x0 / 2, colour.u, x1 / 2 - x0 / 2);
    memset(p.v + static_cast<size_t>(row) * p.c_stride + x0 / 2, colour.v, x1 / 2 - x0 / 2);
  }
}

// Streaming thread.
PmfFlowReturn pmf_navigationtest_transform(PmfBaseTransform *trans, PmfBuffer *in,
                                           PmfBuffer *out) noexcept {
  PmfNavigationtest *navtest = PMF_NAVIGATIONTEST(trans);
  pmf_buffer_copy_metadata(out, in, PMF_BUFFER_COPY_TIMESTAMPS);
  memcpy(PMF_BUFFER_DATA(out), PMF_BUFFER_DATA(in),
         std::min(PMF_BUFFER_SIZE(in), PMF_BUFFER_SIZE(out)));

  const int width = navtest->width, height = navtest->height;
  if (PMF_BUFFER_SIZE(out) <
      static_cast<guint>(pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, width, height)))
    return PMF_FLOW_OK;  // base transform checks sizes; nothing to draw into otherwise
  guint8 *data = PMF_BUFFER_DATA(out);
  const Planes planes{
      data + pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, 0, width, height),
      data + pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, 1, width, height),
      data + pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, 2, width, height),
      pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_I420, 0, width),
      pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_I420, 1, width)};

  pmf::object_lock(navtest)->lock();
  // The list runs from newest to oldest, so where squares overlap the older click is drawn over
  // the newer one.
  for (GSList *walk = navtest->clicks; walk != nullptr;) {
    auto *click = static_cast<ButtonClick *>(walk->data);
    // Taken before the link may be deleted below.
    GSList *next = walk->next;
    draw_box_planar411(planes, width, height, click->x, click->y,
                       Colour{click->cy, click->cu, click->cv});
    // A click of a zero frame rate starts at 0: it is shown once, like one of rate 1.
    if (--click->images_left <= 0) {
      navtest->clicks = g_slist_delete_link(navtest->clicks, walk);
      g_free(click);
    }
    walk = next;
  }
  // Drawn last so that the pointer stays visible on top of the clicks.
  draw_box_planar411(planes, width, height, navtest->x, navtest->y, kPointerColour);
  pmf::object_lock(navtest)->unlock();
  return PMF_FLOW_OK;
}

void free_clicks(PmfNavigationtest *navtest) {
  pmf::object_lock(navtest)->lock();
  // The list is detached under the lock and freed outside it; a click that arrives meanwhile
  // starts a new list.
  GSList *clicks = std::exchange(navtest->clicks, nullptr);
  pmf::object_lock(navtest)->unlock();
  g_slist_free_full(clicks, g_free);
}

PmfStateChangeReturn pmf_navigationtest_change_state(PmfElement *element,
                                                     PmfStateChange transition) noexcept {
  // The parent goes first, so its part of the shutdown is over before the clicks are dropped. The
  // pointer position is kept for the next run.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_navigationtest_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    free_clicks(PMF_NAVIGATIONTEST(element));
  return ret;
}

void finalize(GObject *object) noexcept {
  PmfNavigationtest *navtest = PMF_NAVIGATIONTEST(object);
  free_clicks(navtest);
  // Pairs with g_value_init() in the instance init and must come before the parent frees the
  // instance.
  g_value_unset(&navtest->framerate);
  G_OBJECT_CLASS(pmf_navigationtest_parent_class)->finalize(object);
}

}  // namespace

static void pmf_navigationtest_class_init(PmfNavigationtestClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf_navigationtest_change_state;
  // The size calculation and the drawing are written for the I420 layout alone, so another format
  // here would need changes in both.
  const PmfVideoFormat formats[] = {PMF_VIDEO_FORMAT_I420};
  for (const auto &[name, direction] :
       {std::pair{"sink", PMF_PAD_SINK}, std::pair{"src", PMF_PAD_SRC}})
    pmf_element_class_add_pad_template(
        element_class, pmf_pad_template_new(name, direction, PMF_PAD_ALWAYS,
                                            pmf_video_format_new_template_caps(formats, 1)));
  pmf_element_class_set_details_simple(
      element_class, "Video navigation test", "Filter/Effect/Video",
      "Handle navigation events showing a black square following mouse pointer",
      "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->get_unit_size = pmf_navigationtest_get_unit_size;
  trans_class->set_caps = pmf_navigationtest_set_caps;
  trans_class->transform = pmf_navigationtest_transform;
}

static void pmf_navigationtest_init(PmfNavigationtest *navtest) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // This handler takes the place of the pad's event function, so it has to forward the events
  // itself.
  pmf_pad_set_event_function(PMF_BASE_TRANSFORM_SRC_PAD(navtest),
                             pmf_navigationtest_handle_src_event);
  // A negative position is outside every picture, so no pointer is drawn before the first
  // mouse-move.
  navtest->x = -1;
  navtest->y = -1;
  navtest->clicks = nullptr;
  // g_value_copy() in set_caps needs a destination that already has its type.
  g_value_init(&navtest->framerate, PMF_TYPE_FRACTION);
}
