// "navseek": seeks back and forth on the left and right arrow keys.

#include "plugins-oskel/pmf/debug/pmfnavseek.h"

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_navseek_debug);
#define PMF_CAT_DEFAULT pmf_navseek_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_SEEKOFFSET };

constexpr gdouble kDefaultSeekOffset = 5.0;

}  // namespace

G_DEFINE_TYPE(PmfNavSeek, pmf_navseek, PMF_TYPE_BASE_TRANSFORM)

namespace {

// The direction a key moves in: -1 back, +1 forward, 0 for other keys.
int direction_of_key(const gchar *key) {
  // g_strcmp0 accepts NULL, so an event without a "key" string falls through to 0. The match is
  // exact and case-sensitive.
  if (g_strcmp0(key, "Left") == 0)
    return -1;
  if (g_strcmp0(key, "Right") == 0)
    return 1;
  return 0;
}

// Seeks |direction| times "seek-offset" from upstream's position. Thread of the event.
void seek_by(PmfNavSeek *navseek, int direction) {
  PmfPad *sinkpad = PMF_BASE_TRANSFORM(navseek)->sinkpad;
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 position = 0;
  // The format is passed by address and may come back changed, so an answer in anything but time
  // is refused, as is a negative position.
  if (!pmf_pad_query_peer_position(sinkpad, &format, &position) || format != PMF_FORMAT_TIME ||
      position < 0) {
    PMF_DEBUG_OBJECT(navseek, "upstream does not know its position: no seek");
    return;
  }
  // The lock covers only the read of the property and is released before the event is pushed, so
  // it is not held while upstream handles the seek.
  PMF_OBJECT_LOCK(navseek);
  const auto offset = static_cast<gint64>(navseek->seek_offset * PMF_SECOND);
  PMF_OBJECT_UNLOCK(navseek);
  // With the default offset of 5 seconds and a position of 3 seconds, Right gives 3 + 5 = 8
  // seconds, while Left gives 3 - 5 = -2, which is raised to 0.
  const gint64 target = MAX(position + direction * offset, G_GINT64_CONSTANT(0));
  PMF_DEBUG_OBJECT(navseek, "seeking from %" PMF_TIME_FORMAT " to %" PMF_TIME_FORMAT,
                   PMF_TIME_ARGS(position), PMF_TIME_ARGS(target));
  // Normal speed, with an absolute start at |target|; the stop position is given as type NONE, so
  // only the start is requested.
  PmfEvent *seek = pmf_event_new_seek(
      1.0, PMF_FORMAT_TIME, static_cast<PmfSeekFlags>(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_ACCURATE),
      PMF_SEEK_TYPE_SET, target, PMF_SEEK_TYPE_NONE, -1);
  // Sent from the sink pad, so it travels upstream. A refusal is only logged and does not affect
  // what src_event returns.
  if (!pmf_pad_push_event(sinkpad, seek))
    PMF_DEBUG_OBJECT(navseek, "upstream refused the seek");
}

// Thread of the event (a video sink's or the application's).
gboolean src_event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_NAVIGATION) {
    const PmfStructure *structure = pmf_event_get_structure(event);
    // Only the press counts, so releasing the key does not seek a second time. A missing "event"
    // string compares as unequal.
    if (g_strcmp0(pmf_structure_get_string(structure, "event"), "key-press") == 0) {
      if (const int direction = direction_of_key(pmf_structure_get_string(structure, "key")))
        seek_by(PMF_NAVSEEK(trans), direction);
    }
  }
  // Every event reaches the parent class, including key presses already acted on, so elements
  // further upstream still see them. This comes last because the structure read above is borrowed
  // from the event.
  return PMF_BASE_TRANSFORM_CLASS(pmf_navseek_parent_class)->src_event(trans, event);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfNavSeek *navseek = PMF_NAVSEEK(object);
  switch (prop_id) {
    case PROP_SEEKOFFSET:
      // Pairs with the lock in seek_by, which may run in another thread while the application sets
      // the property.
      PMF_OBJECT_LOCK(navseek);
      navseek->seek_offset = g_value_get_double(value);
      PMF_OBJECT_UNLOCK(navseek);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfNavSeek *navseek = PMF_NAVSEEK(object);
  switch (prop_id) {
    case PROP_SEEKOFFSET:
      PMF_OBJECT_LOCK(navseek);
      g_value_set_double(value, navseek->seek_offset);
      PMF_OBJECT_UNLOCK(navseek);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_navseek_class_init(PmfNavSeekClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  // The minimum of 0.0 keeps the offset from turning negative, which would swap the directions of
  // the two keys. At exactly 0.0 a key press still sends a seek, to the current position.
  g_object_class_install_property(
      object_class, PROP_SEEKOFFSET,
      g_param_spec_double("seek-offset", "Seek Offset", "Time in seconds to seek by", 0.0,
                          G_MAXDOUBLE, kDefaultSeekOffset,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  // The only base class hook replaced here; data and downstream events keep the base class's
  // handling.
  trans_class->src_event = src_event;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Seek based on left-right arrows",
                                       "Filter/Video", "Seek based on navigation keys left-right",
                                       "Plumora developers");
}

static void pmf_navseek_init(PmfNavSeek *navseek) {
  // Needs no lock, as no other thread can know the instance yet.
  navseek->seek_offset = kDefaultSeekOffset;
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(navseek), TRUE);
}
