// "rsvgoverlay": an SVG document drawn over BGRA or BGRx video.

#include "plugins-teskor/ext/rsvg/pmfrsvgoverlay.h"

#include "plugins-teskor/ext/rsvg/rsvg_document.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/video/video.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

// Blends a rendered SVG document into raw frames of four bytes per pixel, in place, and turns
// GObject property writes into the document and geometry it uses. The setters load a document
// outside the mutex and hand it to set_document, or edit the geometry under the mutex; neither
// path renders. Once a frame passes its size check, transform_ip takes the same mutex, derives the
// placement from the current geometry, renders again if the resulting key differs from the cached
// one, and blends the cached drawing. set_caps has to accept a format before frames arrive,
// because transform_ip takes the row length and blend mode from what it stored.
PMF_DEBUG_CATEGORY(pmf_rsvgoverlay_debug);
#define PMF_CAT_DEFAULT pmf_rsvgoverlay_debug

namespace {

enum {
  PROP_0,
  PROP_DATA,
  PROP_LOCATION,
  PROP_FIT_TO_FRAME,
  PROP_X,
  PROP_Y,
  PROP_X_RELATIVE,
  PROP_Y_RELATIVE,
  PROP_WIDTH,
  PROP_HEIGHT,
  PROP_WIDTH_RELATIVE,
  PROP_HEIGHT_RELATIVE,
};

// Where the document goes, as the properties give it.
struct Geometry {
  // These initial values have to agree with the defaults in the param specs (FALSE and 0): the
  // properties are not construct properties, so GObject does not write the spec defaults here.
  bool fit_to_frame = false;
  int x = 0, y = 0, width = 0, height = 0;
  float x_relative = 0, y_relative = 0, width_relative = 0, height_relative = 0;

  bool operator==(const Geometry &) const = default;
};

// What the cached drawing was rendered for.
struct OverlayKey {
  unsigned document = 0;  // generation of the document
  // The frame size is part of the key because the drawing is clipped to the frame: a document 100
  // pixels wide at x 0 gives a drawing 50 pixels wide on a 50 pixel frame, but 100 wide on a 200
  // pixel frame.
  int frame_width = 0, frame_height = 0;
  pmf::rsvg::Placement placement{};

  bool operator==(const OverlayKey &o) const {
    return document == o.document && frame_width == o.frame_width &&
           frame_height == o.frame_height && placement.x == o.placement.x &&
           placement.y == o.placement.y && placement.width == o.placement.width &&
           placement.height == o.placement.height;
  }
};

// Saturates instead of wrapping, so an offset sum of 3000000000 becomes 2147483647 and stays right
// of the frame rather than turning negative.
int clamp_int(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

// The product of a relative property and a frame side, truncated toward zero.
std::int64_t relative(float fraction, int side) {
  // The float is widened as it is stored, so truncation can land one pixel low: 0.7f is slightly
  // below 0.7, and on a side of 100 it gives 69, not 70.
  const double v = static_cast<double>(fraction) * side;
  // The properties accept values up to G_MAXFLOAT, and converting a double outside the integer's
  // range is undefined, so the clamp has to come before the cast.
  return static_cast<std::int64_t>(std::clamp(v, double{INT_MIN}, double{INT_MAX}));
}

// The placement on a |frame_width| x |frame_height| frame of a document of |size|.
pmf::rsvg::Placement place(const Geometry &g, pmf::rsvg::PixelSize size, int frame_width,
                           int frame_height) {
  // The fit wins over the offsets and sizes, which keep their values and apply again once it is
  // switched off.
  if (g.fit_to_frame)
    return {0, 0, frame_width, frame_height};
  // The sums are 64-bit because both terms can reach INT_MAX. Each is below 2^32 and a document
  // side is at most 2^30, so the aspect ratio products below also fit.
  std::int64_t width = std::int64_t{g.width} + relative(g.width_relative, frame_width);
  std::int64_t height = std::int64_t{g.height} + relative(g.height_relative, frame_height);
  // A side counts as unset when its absolute and relative parts add up to nothing, which includes
  // a fraction that truncates to 0 pixels.
  if (width <= 0 && height <= 0) {
    width = size.width;
    height = size.height;
  } else if (width <= 0) {
    // Multiplying before dividing keeps the ratio in integers: a 200x100 document with height 50
    // gets width 50 * 200 / 100 = 100. The divisor is at least 1 because document_size rounds
    // positive sides up.
    width = height * size.width / size.height;
  } else if (height <= 0) {
    // The result can round down to 0, as for a 1000x10 document at width 50 (50 * 10 / 1000);
    // Overlay::render then returns an empty overlay and nothing is drawn.
    height = width * size.height / size.width;
  }
  return {clamp_int(std::int64_t{g.x} + relative(g.x_relative, frame_width)),
          clamp_int(std::int64_t{g.y} + relative(g.y_relative, frame_height)), clamp_int(width),
          clamp_int(height)};
}

}  // namespace

struct _PmfRsvgOverlayPrivate {
  // Guards the document, its location and data, the geometry and the rendered drawing.
  pmf::Mutex lock;
  pmf::rsvg::HandlePtr document PMF_GUARDED_BY(lock);
  // Asked for once per document in set_document, so placing a frame needs no call into librsvg. It
  // is empty for a document without a usable size, which is then not drawn.
  std::optional<pmf::rsvg::PixelSize> document_size PMF_GUARDED_BY(lock);
  unsigned generation PMF_GUARDED_BY(lock) = 0;  // counts document changes
  std::string location PMF_GUARDED_BY(lock);
  // Keeps a null location apart from an empty one, so that get_property can return null again.
  bool has_location PMF_GUARDED_BY(lock) = false;
  Geometry geometry PMF_GUARDED_BY(lock);
  pmf::rsvg::Overlay overlay PMF_GUARDED_BY(lock);
  OverlayKey overlay_key PMF_GUARDED_BY(lock);
  // Also true after a render that came out empty, so a document that fails to render is not tried
  // again on every frame.
  bool overlay_valid PMF_GUARDED_BY(lock) = false;

  // Written by set_caps, read by the streaming thread.
  bool has_alpha = false;
  int width = 0, height = 0;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfRsvgOverlay, pmf_rsvg_overlay, PMF_TYPE_VIDEO_FILTER)
PMF_DEFINE_CXX_PRIVATE(PmfRsvgOverlay, pmf_rsvg_overlay, PmfRsvgOverlayPrivate)

namespace {

// Installs |document| (may be none) as the one to draw. Takes the element's mutex.
void set_document(PmfRsvgOverlay *overlay, pmf::rsvg::HandlePtr document) {
  PmfRsvgOverlayPrivate *priv = overlay->priv;
  std::optional<pmf::rsvg::PixelSize> size;
  if (document)
    size = pmf::rsvg::document_size(document.get());
  // Declared outside the locked block so that the previous document is released after the mutex is
  // free, and the streaming thread does not wait for its teardown.
  pmf::rsvg::HandlePtr old;
  {
    pmf::MutexGuard guard(&priv->lock);
    old = std::exchange(priv->document, std::move(document));
    priv->document_size = size;
    // A new generation makes the next key differ even if the new document lands on the same
    // rectangle. Geometry changes need no such step, as they show up in the placement.
    priv->generation++;
    priv->overlay_valid = false;
  }
}

// Any thread.
void set_location(PmfRsvgOverlay *overlay, const char *location) {
  PmfRsvgOverlayPrivate *priv = overlay->priv;
  {
    // The mutex covers the comparison and the bookkeeping, not the load below: reading and parsing
    // a file under it would hold up the streaming thread, which goes on drawing the previous
    // document meanwhile.
    pmf::MutexGuard guard(&priv->lock);
    // Setting the file already shown again (the face overlay does so with every face found)
    // keeps the loaded document.
    if (location && priv->has_location && priv->location == location && priv->document)
      return;
    // Recorded before the load, so the property reads back the requested path even when the file
    // cannot be loaded. The shortcut above also asks for a document, so setting the same path
    // after a failure tries again.
    priv->has_location = location != nullptr;
    priv->location = location ? location : "";
  }
  if (!location || !*location) {
    set_document(overlay, nullptr);
    return;
  }
  std::string reason;
  pmf::rsvg::HandlePtr document = pmf::rsvg::load_document_file(location, &reason);
  if (!document) {
    // A failed load is a warning and the stream goes on. The null document is still installed
    // below, so the previous drawing disappears instead of staying under the new location.
    PMF_ELEMENT_WARNING(overlay, RESOURCE, READ, ("Could not load the SVG file \"%s\".", location),
                        ("%s", reason.c_str()));
  }
  set_document(overlay, std::move(document));
}

// Any thread.
void set_data(PmfRsvgOverlay *overlay, const char *data) {
  {
    pmf::MutexGuard guard(&overlay->priv->lock);
    // Forgetting the location makes it read back as null, and lets a later set_location with the
    // same path load the file again instead of taking its shortcut.
    overlay->priv->has_location = false;
    overlay->priv->location.clear();
  }
  if (!data || !*data) {
    set_document(overlay, nullptr);
    return;
  }
  std::string reason;
  // The length comes from strlen, so the text ends at its first NUL byte.
  pmf::rsvg::HandlePtr document = pmf::rsvg::load_document(
      {reinterpret_cast<const std::uint8_t *>(data), std::strlen(data)}, &reason);
  if (!document) {
    PMF_ELEMENT_WARNING(overlay, STREAM, DECODE, ("Could not load the SVG data."),
                        ("%s", reason.c_str()));
  }
  set_document(overlay, std::move(document));
}

// Streaming thread.
gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfRsvgOverlay *overlay = PMF_RSVG_OVERLAY(trans);
  PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
  int width = 0, height = 0;
  // Nothing is stored until the caps pass, so refused caps leave the earlier size and format in
  // place.
  if (!pmf_video_format_parse_caps(incaps, &format, &width, &height) ||
      (format != PMF_VIDEO_FORMAT_BGRA && format != PMF_VIDEO_FORMAT_BGRx)) {
    PMF_DEBUG_OBJECT(overlay, "caps %" PMF_PTR_FORMAT " refused", incaps);
    return FALSE;
  }
  // For BGRx the fourth byte is padding, and blend must neither read it as coverage nor change it.
  overlay->priv->has_alpha = format == PMF_VIDEO_FORMAT_BGRA;
  overlay->priv->width = width;
  overlay->priv->height = height;
  return TRUE;
}

// Streaming thread; takes the element's mutex while it draws.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfRsvgOverlay *overlay = PMF_RSVG_OVERLAY(trans);
  PmfRsvgOverlayPrivate *priv = overlay->priv;
  const int width = priv->width, height = priv->height;
  const int stride = width * 4;
  // Checked before anything is drawn, since blend writes by frame geometry and knows no buffer
  // length. A 640x480 frame needs 640 * 4 * 480 = 1228800 bytes. The check applies even when no
  // document is set.
  if (PMF_BUFFER_SIZE(buffer) < static_cast<guint>(stride) * static_cast<guint>(height)) {
    PMF_ELEMENT_ERROR(
        overlay, STREAM, FORMAT, (nullptr),
        ("buffer of %u bytes too small for a %dx%d frame", PMF_BUFFER_SIZE(buffer), width, height));
    return PMF_FLOW_ERROR;
  }
  // Held until the function returns, so a property set from another thread waits for the rendering
  // and blending and cannot replace the document in between.
  pmf::MutexGuard guard(&priv->lock);
  if (!priv->document || !priv->document_size)
    return PMF_FLOW_OK;
  // The placement is worked out afresh for every frame, which is how geometry changes take effect
  // without the setters touching the cache.
  OverlayKey key{priv->generation, width, height,
                 place(priv->geometry, *priv->document_size, width, height)};
  if (!priv->overlay_valid || !(key == priv->overlay_key)) {
    // The render runs in the streaming thread, so the first frame after a change carries its cost;
    // later frames with an equal key only blend.
    priv->overlay = pmf::rsvg::Overlay::render(priv->document.get(), key.placement, width, height);
    priv->overlay_key = key;
    priv->overlay_valid = true;
  }
  if (!priv->overlay.empty())
    priv->overlay.blend(PMF_BUFFER_DATA(buffer), stride, priv->has_alpha);
  return PMF_FLOW_OK;
}

// Runs |change| on the geometry under the element's mutex.
template <typename Change>
void update_geometry(PmfRsvgOverlay *overlay, Change change) {
  // Each property is its own critical section. Moving the document by setting x and then y can
  // therefore let one frame through with the new x and the old y.
  pmf::MutexGuard guard(&overlay->priv->lock);
  change(overlay->priv->geometry);
}

// Called from GObject's C code, hence noexcept: an exception here ends the process instead of
// unwinding through C frames.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfRsvgOverlay *overlay = PMF_RSVG_OVERLAY(object);
  switch (prop_id) {
    case PROP_DATA:
      set_data(overlay, g_value_get_string(value));
      break;
    case PROP_LOCATION:
      set_location(overlay, g_value_get_string(value));
      break;
    case PROP_FIT_TO_FRAME:
      update_geometry(overlay, [&](Geometry &g) { g.fit_to_frame = g_value_get_boolean(value); });
      break;
    case PROP_X:
      update_geometry(overlay, [&](Geometry &g) { g.x = g_value_get_int(value); });
      break;
    case PROP_Y:
      update_geometry(overlay, [&](Geometry &g) { g.y = g_value_get_int(value); });
      break;
    case PROP_X_RELATIVE:
      update_geometry(overlay, [&](Geometry &g) { g.x_relative = g_value_get_float(value); });
      break;
    case PROP_Y_RELATIVE:
      update_geometry(overlay, [&](Geometry &g) { g.y_relative = g_value_get_float(value); });
      break;
    case PROP_WIDTH:
      update_geometry(overlay, [&](Geometry &g) { g.width = g_value_get_int(value); });
      break;
    case PROP_HEIGHT:
      update_geometry(overlay, [&](Geometry &g) { g.height = g_value_get_int(value); });
      break;
    case PROP_WIDTH_RELATIVE:
      update_geometry(overlay, [&](Geometry &g) { g.width_relative = g_value_get_float(value); });
      break;
    case PROP_HEIGHT_RELATIVE:
      update_geometry(overlay, [&](Geometry &g) { g.height_relative = g_value_get_float(value); });
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfRsvgOverlay *overlay = PMF_RSVG_OVERLAY(object);
  PmfRsvgOverlayPrivate *priv = overlay->priv;
  // Held while the location is read; g_value_set_string copies the text, so the caller's value
  // stays valid after the mutex is released. The data property is write-only and has no case here.
  pmf::MutexGuard guard(&priv->lock);
  const Geometry g = priv->geometry;
  switch (prop_id) {
    case PROP_LOCATION:
      g_value_set_string(value, priv->has_location ? priv->location.c_str() : nullptr);
      break;
    case PROP_FIT_TO_FRAME:
      g_value_set_boolean(value, g.fit_to_frame);
      break;
    case PROP_X:
      g_value_set_int(value, g.x);
      break;
    case PROP_Y:
      g_value_set_int(value, g.y);
      break;
    case PROP_X_RELATIVE:
      g_value_set_float(value, g.x_relative);
      break;
    case PROP_Y_RELATIVE:
      g_value_set_float(value, g.y_relative);
      break;
    case PROP_WIDTH:
      g_value_set_int(value, g.width);
      break;
    case PROP_HEIGHT:
      g_value_set_int(value, g.height);
      break;
    case PROP_WIDTH_RELATIVE:
      g_value_set_float(value, g.width_relative);
      break;
    case PROP_HEIGHT_RELATIVE:
      g_value_set_float(value, g.height_relative);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // The private part goes first, while the instance still exists; the parent's finalize has to be
  // chained to last.
  pmf_rsvg_overlay_private_delete(PMF_RSVG_OVERLAY(object));
  G_OBJECT_CLASS(pmf_rsvg_overlay_parent_class)->finalize(object);
}

// G_PARAM_STATIC_STRINGS makes GLib keep the name, nick and blurb pointers without copying, so the
// install helpers may only be given string literals or other strings that outlive the class.
constexpr auto kRw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

void install_int(GObjectClass *klass, guint id, const char *name, const char *nick,
                 const char *blurb, int min) {
  g_object_class_install_property(klass, id,
                                  g_param_spec_int(name, nick, blurb, min, G_MAXINT, 0, kRw));
}

void install_float(GObjectClass *klass, guint id, const char *name, const char *nick,
                   const char *blurb, float min) {
  g_object_class_install_property(klass, id,
                                  g_param_spec_float(name, nick, blurb, min, G_MAXFLOAT, 0, kRw));
}

}  // namespace

static void pmf_rsvg_overlay_class_init(PmfRsvgOverlayClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  g_object_class_install_property(
      gobject_class, PROP_DATA,
      g_param_spec_string("data", "data", "SVG data.", nullptr,
                          static_cast<GParamFlags>(G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_LOCATION,
      g_param_spec_string("location", "location", "SVG file location.", nullptr, kRw));
  g_object_class_install_property(
      gobject_class, PROP_FIT_TO_FRAME,
      g_param_spec_boolean("fit-to-frame", "fit to frame", "Fit the SVG to fill the whole frame.",
                           FALSE, kRw));
  // Offsets may be negative, which moves the document partly or wholly past the left or top edge;
  // the sizes further down have a minimum of 0.
  install_int(gobject_class, PROP_X, "x", "x offset", "Specify an x offset.", G_MININT);
  install_int(gobject_class, PROP_Y, "y", "y offset", "Specify a y offset.", G_MININT);
  install_float(gobject_class, PROP_X_RELATIVE, "x-relative", "x relative offset",
                "Specify an x offset, relative to the video size.", -G_MAXFLOAT);
  install_float(gobject_class, PROP_Y_RELATIVE, "y-relative", "y relative offset",
                "Specify a y offset, relative to the video size.", -G_MAXFLOAT);
  install_int(gobject_class, PROP_WIDTH, "width", "width",
              "Specify a width in pixels; 0 follows the height or the SVG's own width.", 0);
  install_int(gobject_class, PROP_HEIGHT, "height", "height",
              "Specify a height in pixels; 0 follows the width or the SVG's own height.", 0);
  install_float(gobject_class, PROP_WIDTH_RELATIVE, "width-relative", "relative width",
                "Specify a width relative to the video width.", 0);
  install_float(gobject_class, PROP_HEIGHT_RELATIVE, "height-relative", "relative height",
                "Specify a height relative to the video height.", 0);

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  // Both pads offer the same formats because frames are changed in place. The count passed below
  // has to follow this array, and set_caps has to accept what is listed here.
  const PmfVideoFormat formats[] = {PMF_VIDEO_FORMAT_BGRA, PMF_VIDEO_FORMAT_BGRx};
  for (const auto &[name, direction] :
       {std::pair{"sink", PMF_PAD_SINK}, std::pair{"src", PMF_PAD_SRC}})
    pmf_element_class_add_pad_template(
        element_class, pmf_pad_template_new(name, direction, PMF_PAD_ALWAYS,
                                            pmf_video_format_new_template_caps(formats, 2)));
  pmf_element_class_set_details_simple(element_class, "RSVG overlay", "Filter/Editor/Video",
                                       "Overlays SVG graphics over a video stream",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->set_caps = set_caps;
  trans_class->transform_ip = transform_ip;
}

static void pmf_rsvg_overlay_init(PmfRsvgOverlay *overlay) {
  // Instance init runs before any property can be set, so the setters can rely on priv being
  // there.
  overlay->priv = pmf_rsvg_overlay_private_new(overlay);
}
