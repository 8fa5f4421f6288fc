// The photography interface: its properties, the settings record implementations keep, and
// the typed getters and setters over the properties.

#include <pmf/photography/photography.h>

#include <array>
#include <climits>

namespace {

// Registers a GObject interface whose nine camera settings are properties, and gives callers typed
// access to them. The position in kNames is the shared key: the interface's specs, the ids an
// implementing class overrides, and the two switches that move values between a settings record
// and a GValue use the same order, 0 to 8. A typed setter goes through g_object_set into the
// implementing object's property handler, which can store the value with the settings helpers
// here. Autofocus bypasses the properties and calls a function slot of the interface.
constexpr auto kFlags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

// Property names in the order of PmfPhotoSettings.
constexpr std::array<const char *, 9> kNames = {
    PMF_PHOTOGRAPHY_PROP_SCENE_MODE, PMF_PHOTOGRAPHY_PROP_EV_COMP,
    PMF_PHOTOGRAPHY_PROP_APERTURE,   PMF_PHOTOGRAPHY_PROP_FLASH_MODE,
    PMF_PHOTOGRAPHY_PROP_EXPOSURE,   PMF_PHOTOGRAPHY_PROP_ISO_SPEED,
    PMF_PHOTOGRAPHY_PROP_WB_MODE,    PMF_PHOTOGRAPHY_PROP_COLOUR_TONE,
    PMF_PHOTOGRAPHY_PROP_ZOOM};

// Position, C type and default of each spec are repeated elsewhere and must change together: the
// type in the two settings switches and the typed accessors, the default in
// pmf_photography_settings_init. The ranges matter too, since GObject checks a value against them
// before it calls a property handler.
void interface_init(gpointer g_iface) noexcept {
  g_object_interface_install_property(
      g_iface, g_param_spec_int(kNames[0], "Scene mode", "Scene mode", 0, G_MAXINT, 6, kFlags));
  g_object_interface_install_property(
      g_iface, g_param_spec_float(kNames[1], "EV compensation", "EV compensation", -2.5f, 2.5f,
                                  0.0f, kFlags));
  g_object_interface_install_property(
      g_iface, g_param_spec_uint(kNames[2], "Aperture", "Aperture value", 0, 255, 0, kFlags));
  g_object_interface_install_property(
      g_iface, g_param_spec_int(kNames[3], "Flash mode", "Flash mode", 0, G_MAXINT, 0, kFlags));
  g_object_interface_install_property(
      g_iface, g_param_spec_int64(kNames[4], "Exposure time in milliseconds",
                                  "Exposure time in milliseconds", 0, G_MAXINT64, 0, kFlags));
  g_object_interface_install_property(
      g_iface, g_param_spec_uint(kNames[5], "ISO speed", "ISO speed", 0, 6400, 0, kFlags));
  g_object_interface_install_property(
      g_iface, g_param_spec_int(kNames[6], "White balance mode", "White balance mode", 0, G_MAXINT,
                                0, kFlags));
  g_object_interface_install_property(
      g_iface,
      g_param_spec_int(kNames[7], "Colour tone mode", "Colour tone mode", 0, G_MAXINT, 0, kFlags));
  g_object_interface_install_property(
      g_iface,
      g_param_spec_float(kNames[8], "Zoom property", "How much the resulted image will be zoomed",
                         1.0f, 10.0f, 1.0f, kFlags));
}

// GObject runs an interface's base_init again for further classes that implement it, so the
// once-guard keeps the properties from being installed a second time. A thread that arrives during
// the first run waits until the specs are in place.
void base_init(gpointer g_iface) noexcept {
  static gsize initialized = 0;
  if (g_once_init_enter(&initialized)) {
    interface_init(g_iface);
    g_once_init_leave(&initialized, 1);
  }
}

// TRUE tells that the object implements the interface and the property was handed to GObject, not
// that the value was accepted: an out-of-range one, such as zoom 12 against a maximum of 10, is
// refused there with a warning.
template <typename T>
gboolean set_prop(PmfPhotography *photo, const char *name, T value) {
  g_return_val_if_fail(PMF_IS_PHOTOGRAPHY(photo), FALSE);
  // The value travels as a C variable argument, so T must have the width GObject collects for the
  // property's type; a plain int for the 64-bit exposure would be misread.
  g_object_set(photo, name, value, nullptr);
  return TRUE;
}

template <typename T>
gboolean get_prop(PmfPhotography *photo, const char *name, T *value) {
  g_return_val_if_fail(PMF_IS_PHOTOGRAPHY(photo), FALSE);
  g_return_val_if_fail(value != nullptr, FALSE);
  // GObject writes through the pointer according to the property's type, so T must be exactly that
  // type. A float property needs a gfloat pointer here, although the setter passes a double.
  g_object_get(photo, name, value, nullptr);
  return TRUE;
}

}  // namespace

GType pmf_photography_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    const GTypeInfo info = {sizeof(PmfPhotographyInterface),
                            base_init,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            0,
                            0,
                            nullptr,
                            nullptr};
    GType t = g_type_register_static(G_TYPE_INTERFACE, "PmfPhotography", &info,
                                     static_cast<GTypeFlags>(0));
    // Restricts implementers to elements. It is added before g_once_init_leave publishes the type,
    // so no other thread obtains the type without it.
    g_type_interface_add_prerequisite(t, PMF_TYPE_ELEMENT);
    g_once_init_leave(&type, t);
  }
  return type;
}

// With first_prop_id 1, "scene-mode" gets id 1 and "zoom" id 9; a handler subtracts first_prop_id
// again before using the settings helpers. The id must be above 0, which GObject reserves, and the
// class's type must already implement the interface, or the names are not found.
void pmf_photography_install_properties(GObjectClass *klass, guint first_prop_id) {
  for (guint i = 0; i < kNames.size(); ++i)
    g_object_class_override_property(klass, first_prop_id + i, kNames[i]);
}

// The specs' defaults are not written to an object by themselves, as kFlags has no construct flag,
// so an implementation has to call this before its settings are read. The values repeat those
// defaults: scene mode 6, zoom 1, the rest 0.
void pmf_photography_settings_init(PmfPhotoSettings *settings) {
  *settings = PmfPhotoSettings{6, 0.0f, 0, 0, 0, 0, 0, 0, 1.0f};
}

// The id is unsigned, so one below the implementation's first id wraps to a huge number after the
// subtraction and gives null, just as 9 does.
const gchar *pmf_photography_property_name(guint prop_id) {
  return prop_id < kNames.size() ? kNames[prop_id] : nullptr;
}

// The value must already be initialised with the property's type, as it is in a GObject property
// handler. On FALSE it is left untouched, so the caller can go on to its own properties or warn.
// No lock is taken here; the caller holds its own.
gboolean pmf_photography_settings_get(const PmfPhotoSettings *s, guint prop_id, GValue *value) {
  switch (prop_id) {
    case 0:
      g_value_set_int(value, s->scene_mode);
      return TRUE;
    case 1:
      g_value_set_float(value, s->ev_compensation);
      return TRUE;
    case 2:
      g_value_set_uint(value, s->aperture);
      return TRUE;
    case 3:
      g_value_set_int(value, s->flash_mode);
      return TRUE;
    case 4:
      g_value_set_int64(value, s->exposure);
      return TRUE;
    case 5:
      g_value_set_uint(value, s->iso_speed);
      return TRUE;
    case 6:
      g_value_set_int(value, s->wb_mode);
      return TRUE;
    case 7:
      g_value_set_int(value, s->colour_tone_mode);
      return TRUE;
    case 8:
      g_value_set_float(value, s->zoom);
      return TRUE;
    default:
      return FALSE;
  }
}

// Stores without a range check, relying on GObject having validated the value against the spec
// first; a caller that comes by another way must check it itself. FALSE leaves the record
// unchanged.
gboolean pmf_photography_settings_set(PmfPhotoSettings *s, guint prop_id, const GValue *value) {
  switch (prop_id) {
    case 0:
      s->scene_mode = g_value_get_int(value);
      return TRUE;
    case 1:
      s->ev_compensation = g_value_get_float(value);
      return TRUE;
    case 2:
      s->aperture = g_value_get_uint(value);
      return TRUE;
    case 3:
      s->flash_mode = g_value_get_int(value);
      return TRUE;
    case 4:
      s->exposure = g_value_get_int64(value);
      return TRUE;
    case 5:
      s->iso_speed = g_value_get_uint(value);
      return TRUE;
    case 6:
      s->wb_mode = g_value_get_int(value);
      return TRUE;
    case 7:
      s->colour_tone_mode = g_value_get_int(value);
      return TRUE;
    case 8:
      s->zoom = g_value_get_float(value);
      return TRUE;
    default:
      return FALSE;
  }
}

// An implementation without the slot makes this a silent no-op, and the caller gets no sign of it.
void pmf_photography_set_autofocus(PmfPhotography *photo, gboolean on) {
  g_return_if_fail(PMF_IS_PHOTOGRAPHY(photo));
  PmfPhotographyInterface *iface = PMF_PHOTOGRAPHY_GET_IFACE(photo);
  if (iface->set_autofocus)
    iface->set_autofocus(photo, on);
}

// The accessors from here on differ in the kNames index and the C type, which must fit the spec at
// that index: int for 0, 3, 6 and 7, unsigned for 2 and 5, 64-bit for 4, float for 1 and 8.
gboolean pmf_photography_set_scene_mode(PmfPhotography *p, gint v) {
  return set_prop(p, kNames[0], v);
}
gboolean pmf_photography_get_scene_mode(PmfPhotography *p, gint *v) {
  return get_prop(p, kNames[0], v);
}
gboolean pmf_photography_set_ev_compensation(PmfPhotography *p, gfloat v) {
  // A float passed as a variable argument becomes a double, and GObject collects a double for a
  // float property; the cast spells that out.
  return set_prop(p, kNames[1], static_cast<gdouble>(v));
}
gboolean pmf_photography_get_ev_compensation(PmfPhotography *p, gfloat *v) {
  return get_prop(p, kNames[1], v);
}
gboolean pmf_photography_set_aperture(PmfPhotography *p, guint v) {
  return set_prop(p, kNames[2], v);
}
gboolean pmf_photography_get_aperture(PmfPhotography *p, guint *v) {
  return get_prop(p, kNames[2], v);
}
gboolean pmf_photography_set_flash_mode(PmfPhotography *p, gint v) {
  return set_prop(p, kNames[3], v);
}
gboolean pmf_photography_get_flash_mode(PmfPhotography *p, gint *v) {
  return get_prop(p, kNames[3], v);
}
gboolean pmf_photography_set_exposure(PmfPhotography *p, gint64 v) {
  return set_prop(p, kNames[4], v);
}
gboolean pmf_photography_get_exposure(PmfPhotography *p, gint64 *v) {
  return get_prop(p, kNames[4], v);
}
gboolean pmf_photography_set_iso_speed(PmfPhotography *p, guint v) {
  return set_prop(p, kNames[5], v);
}
gboolean pmf_photography_get_iso_speed(PmfPhotography *p, guint *v) {
  return get_prop(p, kNames[5], v);
}
gboolean pmf_photography_set_white_balance_mode(PmfPhotography *p, gint v) {
  return set_prop(p, kNames[6], v);
}
gboolean pmf_photography_get_white_balance_mode(PmfPhotography *p, gint *v) {
  return get_prop(p, kNames[6], v);
}
gboolean pmf_photography_set_colour_tone_mode(PmfPhotography *p, gint v) {
  return set_prop(p, kNames[7], v);
}
gboolean pmf_photography_get_colour_tone_mode(PmfPhotography *p, gint *v) {
  return get_prop(p, kNames[7], v);
}
gboolean pmf_photography_set_zoom(PmfPhotography *p, gfloat v) {
  return set_prop(p, kNames[8], static_cast<gdouble>(v));
}
gboolean pmf_photography_get_zoom(PmfPhotography *p, gfloat *v) {
  return get_prop(p, kNames[8], v);
}
