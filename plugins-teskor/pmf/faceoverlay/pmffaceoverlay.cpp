// "faceoverlay": an SVG image placed over the face a detector finds.

#include "plugins-teskor/pmf/faceoverlay/pmffaceoverlay.h"

#include <cfloat>
#include <initializer_list>
#include <utility>

// Turns face detection messages into property changes on a child element that draws an SVG image.
// change_state builds the three children on the way out of NULL and swaps the element's targetless
// pads for ghost pads on both ends of the chain; on the way back it drops them, while the links to
// the outside stay. Frames pass through the children without entering this code: handle_message
// sees the messages alone and computes the image's place from the last face and the settings. It
// runs in another thread than the setters and state changes, so the object lock covers the
// settings and the overlay pointer.
PMF_DEBUG_CATEGORY(pmf_face_overlay_debug);
#define PMF_CAT_DEFAULT pmf_face_overlay_debug

namespace {

// With big-endian order the highest mask is the first byte in memory, so a pixel is stored as
// blue, green, red, alpha. Both pad templates share these caps.
constexpr const char *kCaps =
    "video/x-raw-rgb, bpp = (int) 32, depth = (int) 32, endianness = (int) BIG_ENDIAN, red_mask "
    "= (int) 0x0000FF00, green_mask = (int) 0x00FF0000, blue_mask = (int) 0xFF000000, "
    "alpha_mask = (int) 0x000000FF, width = (int) [ 1, max ], height = (int) [ 1, max ], "
    "framerate = (fraction) [ 0, max ]";
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kCaps));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kCaps));

// GObject property ids start at 1, so PROP_0 only takes up the zero.
enum { PROP_0, PROP_LOCATION, PROP_X, PROP_Y, PROP_W, PROP_H };

}  // namespace

// Also defines pmf_face_overlay_parent_class, through which the overrides below chain up to the
// bin.
G_DEFINE_TYPE(PmfFaceOverlay, pmf_face_overlay, PMF_TYPE_BIN)

namespace {

// Replaces the element's pad |*current| by a ghost pad |name| on |target|, linked to the peer
// the old pad had. The ghost pad has no template: its caps are those of the child it targets.
// Application thread, in the state change.
bool replace_pad(PmfFaceOverlay *fo, PmfPad **current, const char *name, PmfPad *target) {
  // The peer is kept referenced over the swap, and its direction decides the argument order of
  // both unlink and link, which take the source pad first.
  PmfPad *peer = pmf_pad_get_peer(*current);
  const bool peer_is_src = peer && PMF_PAD_IS_SRC(peer);
  if (peer) {
    if (peer_is_src)
      pmf_pad_unlink(peer, *current);
    else
      pmf_pad_unlink(*current, peer);
  }
  // The old pad goes before the new one is added because both carry the same name. Clearing
  // *current at once means a failure below leaves null there, which drop_children checks for, and
  // not a pad that is gone.
  pmf_element_remove_pad(PMF_ELEMENT(fo), std::exchange(*current, nullptr));
  PmfPad *ghost = pmf_ghost_pad_new(name, target);
  bool ok = ghost && pmf_element_add_pad(PMF_ELEMENT(fo), ghost);
  if (ok)
    *current = ghost;
  if (ok && peer)
    ok = (peer_is_src ? pmf_pad_link(peer, ghost) : pmf_pad_link(ghost, peer)) == PMF_PAD_LINK_OK;
  if (peer)
    pmf_object_unref(peer);
  return ok;
}

// Application thread, in the state change.
bool create_children(PmfFaceOverlay *fo) {
  fo->colorspace = pmf_element_factory_make("ffmpegcolorspace", nullptr);
  fo->face_detect = pmf_element_factory_make("facedetect", nullptr);
  PmfElement *overlay = pmf_element_factory_make("rsvgoverlay", nullptr);
  // Nothing has been added to the bin yet, so this branch must release whichever children were
  // made. Sinking the floating reference first makes the unref the final one. The fields end up
  // null, so the drop_children call that follows finds nothing to remove.
  if (!fo->colorspace || !fo->face_detect || !overlay) {
    PMF_ELEMENT_ERROR(fo, CORE, MISSING_PLUGIN, (nullptr),
                      ("facedetect, ffmpegcolorspace and rsvgoverlay are needed"));
    for (PmfElement **child : {&fo->colorspace, &fo->face_detect, &overlay}) {
      if (*child)
        pmf_object_unref(PMF_OBJECT(pmf_object_ref_sink(PMF_OBJECT(*child))));
      *child = nullptr;
    }
    return false;
  }
  g_object_set(fo->face_detect, "display", FALSE, nullptr);
  pmf_bin_add_many(PMF_BIN(fo), fo->face_detect, fo->colorspace, overlay, nullptr);
  {
    // handle_message may read this pointer from the streaming thread, hence the lock. Until here
    // the overlay is a local variable, which lets the failure branch above work without it.
    pmf::MutexGuard guard(pmf::object_lock(fo));
    fo->svg_overlay = overlay;
  }
  // A failure from here on leaves the children in the bin; change_state then calls drop_children
  // to take them out.
  if (!pmf_element_link_pads(fo->face_detect, "src", fo->colorspace, "sink") ||
      !pmf_element_link_pads(fo->colorspace, "src", overlay, "sink"))
    return false;
  PmfPad *detect_sink = pmf_element_get_static_pad(fo->face_detect, "sink");
  PmfPad *overlay_src = pmf_element_get_static_pad(overlay, "src");
  const bool targeted = replace_pad(fo, &fo->sinkpad, "sink", detect_sink) &&
                        replace_pad(fo, &fo->srcpad, "src", overlay_src);
  pmf_object_unref(detect_sink);
  pmf_object_unref(overlay_src);
  return targeted;
}

// Application thread, in the state change.
void drop_children(PmfFaceOverlay *fo) {
  // The ghost pads stay on the element without a target, so the neighbours remain linked. The next
  // create_children replaces them and carries those links over.
  for (PmfPad *pad : {fo->sinkpad, fo->srcpad})
    if (pad && PMF_IS_GHOST_PAD(pad))
      pmf_ghost_pad_set_target(PMF_GHOST_PAD(pad), nullptr);
  // The overlay leaves handle_message's reach before the bin drops it.
  PmfElement *overlay;
  {
    pmf::MutexGuard guard(pmf::object_lock(fo));
    overlay = std::exchange(fo->svg_overlay, nullptr);
  }
  // Entries are null when create_children failed early. Each remaining child is brought to NULL
  // before its removal, since losing its last reference while still active would break the state
  // rules of elements.
  for (PmfElement *child :
       {std::exchange(fo->face_detect, nullptr), overlay, std::exchange(fo->colorspace, nullptr)}) {
    if (!child)
      continue;
    pmf_element_set_state(child, PMF_STATE_NULL);
    pmf_bin_remove(PMF_BIN(fo), child);
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfFaceOverlay *fo = PMF_FACEOVERLAY(element);
  // The children must exist before the parent class runs this transition, because the bin passes
  // the state change on to what it contains.
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && !create_children(fo)) {
    drop_children(fo);
    return PMF_STATE_CHANGE_FAILURE;
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_face_overlay_parent_class)->change_state(element, transition);
  // Runs after the parent class has taken the children down, so they are no longer processing
  // frames when they are unlinked from the pads and removed.
  if (transition == PMF_STATE_CHANGE_READY_TO_NULL)
    drop_children(fo);
  return ret;
}

// The detector's streaming thread; takes the object lock.
void handle_message(PmfBin *bin, PmfMessage *message) noexcept {
  PmfFaceOverlay *fo = PMF_FACEOVERLAY(bin);
  const PmfStructure *s = pmf_message_get_structure(message);
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT && s &&
      pmf_structure_has_name(s, "facedetect")) {
    const GValue *faces = pmf_structure_get_value(s, "faces");
    // A missing field or one that is not a list counts as no faces. The overlay then keeps the
    // place that an earlier message gave it.
    const guint n = faces && PMF_VALUE_HOLDS_LIST(faces) ? pmf_value_list_get_size(faces) : 0;
    if (n > 0) {
      const PmfStructure *face = pmf_value_get_structure(pmf_value_list_get_value(faces, n - 1));
      guint fx = 0, fy = 0, fw = 0, fh = 0;
      pmf_structure_get_uint(face, "x", &fx);
      pmf_structure_get_uint(face, "y", &fy);
      pmf_structure_get_uint(face, "width", &fw);
      pmf_structure_get_uint(face, "height", &fh);
      // Takes a snapshot under the lock: the string is copied because set_property may free the
      // original, and the extra reference keeps the overlay alive if drop_children runs meanwhile.
      // The lock is released before g_object_set, which runs the overlay's own setter and any
      // notify handlers.
      pmf::object_lock(fo)->lock();
      gchar *location = g_strdup(fo->location);
      const float x = fo->x, y = fo->y, w = fo->w, h = fo->h;
      PmfElement *overlay =
          fo->svg_overlay ? PMF_ELEMENT(pmf_object_ref(fo->svg_overlay)) : nullptr;
      pmf::object_lock(fo)->unlock();
      // With a face at 10, 100 wide, and x = -0.5, the offset is -50; the unsigned sum wraps and
      // the cast back to int gives -40, left of the frame. A width of 101 with w = 1.5 gives
      // 151.5, set as 151.
      if (overlay) {
        // Products in single precision, truncated toward zero.
        g_object_set(overlay, "location", location, "x",
                     static_cast<int>(fx + static_cast<int>(x * static_cast<float>(fw))), "y",
                     static_cast<int>(fy + static_cast<int>(y * static_cast<float>(fh))), "width",
                     static_cast<int>(w * static_cast<float>(fw)), "height",
                     static_cast<int>(h * static_cast<float>(fh)), nullptr);
        pmf_object_unref(overlay);
      }
      g_free(location);
    }
  }
  // The parent class gets every message, face or not, so that the bin's normal handling and
  // forwarding go on.
  PMF_BIN_CLASS(pmf_face_overlay_parent_class)->handle_message(bin, message);
}

// Only stores the value; the overlay child is not touched, so a change shows with the next message
// that holds a face.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfFaceOverlay *fo = PMF_FACEOVERLAY(object);
  pmf::object_lock(fo)->lock();
  switch (prop_id) {
    case PROP_LOCATION:
      g_free(fo->location);
      fo->location = g_value_dup_string(value);
      break;
    case PROP_X:
      fo->x = g_value_get_float(value);
      break;
    case PROP_Y:
      fo->y = g_value_get_float(value);
      break;
    case PROP_W:
      fo->w = g_value_get_float(value);
      break;
    case PROP_H:
      fo->h = g_value_get_float(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(fo)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfFaceOverlay *fo = PMF_FACEOVERLAY(object);
  pmf::object_lock(fo)->lock();
  switch (prop_id) {
    // g_value_set_string copies the text, so the caller's value stays valid after the lock is
    // released and the setting is replaced.
    case PROP_LOCATION:
      g_value_set_string(value, fo->location);
      break;
    case PROP_X:
      g_value_set_float(value, fo->x);
      break;
    case PROP_Y:
      g_value_set_float(value, fo->y);
      break;
    case PROP_W:
      g_value_set_float(value, fo->w);
      break;
    case PROP_H:
      g_value_set_float(value, fo->h);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(fo)->unlock();
}

// No lock is needed: the last reference is gone, so no other thread can reach the fields. That is
// why the thread analysis is switched off.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  g_free(PMF_FACEOVERLAY(object)->location);
  G_OBJECT_CLASS(pmf_face_overlay_parent_class)->finalize(object);
}

constexpr auto kRw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

}  // namespace

static void pmf_face_overlay_class_init(PmfFaceOverlayClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_LOCATION,
      g_param_spec_string("location", "Location", "Location of SVG file to use for face overlay",
                          "", kRw));
  g_object_class_install_property(
      gobject_class, PROP_X,
      g_param_spec_float("x", "face x offset", "Specify image x relative to detected face x.",
                         -G_MAXFLOAT, G_MAXFLOAT, 0, kRw));
  // Offsets may be negative, which puts the image left of or above the face's corner, while the
  // size factors below start at 0.
  g_object_class_install_property(
      gobject_class, PROP_Y,
      g_param_spec_float("y", "face y offset", "Specify image y relative to detected face y.",
                         -G_MAXFLOAT, G_MAXFLOAT, 0, kRw));
  g_object_class_install_property(
      gobject_class, PROP_W,
      g_param_spec_float("w", "face width percent", "Specify image width relative to face width.",
                         0, G_MAXFLOAT, 1, kRw));
  g_object_class_install_property(
      gobject_class, PROP_H,
      g_param_spec_float("h", "face height percent",
                         "Specify image height relative to face height.", 0, G_MAXFLOAT, 1, kRw));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&sink_template));
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&src_template));
  pmf_element_class_set_details_simple(element_class, "faceoverlay", "Filter/Editor/Video",
                                       "Overlays SVG graphics over a detected face in a video "
                                       "stream",
                                       "Plumora developers <dev@plumora.invalid>");
  // Messages the children post reach the bin through this method, which is how the detector's
  // results get here.
  PMF_BIN_CLASS(klass)->handle_message = handle_message;
}

// The pads are made without targets so that the application can link the element while it is still
// in NULL, before any child exists.
static void pmf_face_overlay_init(PmfFaceOverlay *fo) PMF_NO_THREAD_SAFETY_ANALYSIS {
  fo->sinkpad = pmf_ghost_pad_new_no_target_from_template(
      "sink", pmf_static_pad_template_get(&sink_template));
  fo->srcpad =
      pmf_ghost_pad_new_no_target_from_template("src", pmf_static_pad_template_get(&src_template));
  pmf_element_add_pad(PMF_ELEMENT(fo), fo->sinkpad);
  pmf_element_add_pad(PMF_ELEMENT(fo), fo->srcpad);
  fo->face_detect = fo->colorspace = fo->svg_overlay = nullptr;
  fo->location = nullptr;
  // GObject does not apply the defaults of these properties to a new instance, so the numbers here
  // have to match those in class_init.
  fo->x = fo->y = 0;
  fo->w = fo->h = 1;
}
