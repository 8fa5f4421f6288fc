/* PmfPhotography: the settings of a still camera offered by a camera source. Each setting is
 * an interface property ("scene-mode", "ev-compensation", "aperture", "flash-mode",
 * "exposure", "iso-speed", "white-balance-mode", "colour-tone-mode", "zoom"); the getters and
 * setters below read and write those properties. Autofocus is a class slot: a source starts or
 * stops focusing and posts the element message "autofocus-done" when it is done.
 *
 * Threads: the interface functions may be called from any thread; implementations guard their
 * own settings. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_PHOTOGRAPHY (pmf_photography_get_type())
#define PMF_PHOTOGRAPHY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PHOTOGRAPHY, PmfPhotography))
#define PMF_IS_PHOTOGRAPHY(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PHOTOGRAPHY))
#define PMF_PHOTOGRAPHY_GET_IFACE(inst) \
  (G_TYPE_INSTANCE_GET_INTERFACE((inst), PMF_TYPE_PHOTOGRAPHY, PmfPhotographyInterface))

/* The element message a source posts when autofocusing has ended. */
#define PMF_PHOTOGRAPHY_AUTOFOCUS_DONE "autofocus-done"

/* The interface's property names. */
#define PMF_PHOTOGRAPHY_PROP_SCENE_MODE "scene-mode"
#define PMF_PHOTOGRAPHY_PROP_EV_COMP "ev-compensation"
#define PMF_PHOTOGRAPHY_PROP_APERTURE "aperture"
#define PMF_PHOTOGRAPHY_PROP_FLASH_MODE "flash-mode"
#define PMF_PHOTOGRAPHY_PROP_EXPOSURE "exposure"
#define PMF_PHOTOGRAPHY_PROP_ISO_SPEED "iso-speed"
#define PMF_PHOTOGRAPHY_PROP_WB_MODE "white-balance-mode"
#define PMF_PHOTOGRAPHY_PROP_COLOUR_TONE "colour-tone-mode"
#define PMF_PHOTOGRAPHY_PROP_ZOOM "zoom"

typedef struct _PmfPhotography PmfPhotography; /* dummy instance type */
typedef struct _PmfPhotographyInterface PmfPhotographyInterface;

struct _PmfPhotographyInterface {
  GTypeInterface parent;

  /* Starts (on) or stops (off) focusing; optional. */
  void (*set_autofocus)(PmfPhotography *photo, gboolean on);

  /*< private >*/
  gpointer _pmf_reserved[8];
};

/* The settings an implementation stores, in the interface's property order. */
typedef struct {
  gint scene_mode;
  gfloat ev_compensation;
  guint aperture;
  gint flash_mode;
  gint64 exposure;
  guint iso_speed;
  gint wb_mode;
  gint colour_tone_mode;
  gfloat zoom;
} PmfPhotoSettings;

GType pmf_photography_get_type(void);

/* Overrides the nine interface properties on |klass| with the ids |first_prop_id| onwards, in
 * the order of PmfPhotoSettings. */
void pmf_photography_install_properties(GObjectClass *klass, guint first_prop_id);
/* The defaults of every setting. */
void pmf_photography_settings_init(PmfPhotoSettings *settings);
/* Property |prop_id| (relative to the first one, 0 to 8) of |settings| into or from |value|;
 * FALSE for an id outside the interface. */
gboolean pmf_photography_settings_get(const PmfPhotoSettings *settings, guint prop_id,
                                      GValue *value);
gboolean pmf_photography_settings_set(PmfPhotoSettings *settings, guint prop_id,
                                      const GValue *value);
/* The property name of |prop_id| (relative, 0 to 8), or NULL. */
const gchar *pmf_photography_property_name(guint prop_id);

void pmf_photography_set_autofocus(PmfPhotography *photo, gboolean on);

gboolean pmf_photography_set_scene_mode(PmfPhotography *photo, gint mode);
gboolean pmf_photography_get_scene_mode(PmfPhotography *photo, gint *mode);
gboolean pmf_photography_set_ev_compensation(PmfPhotography *photo, gfloat ev);
gboolean pmf_photography_get_ev_compensation(PmfPhotography *photo, gfloat *ev);
gboolean pmf_photography_set_aperture(PmfPhotography *photo, guint aperture);
gboolean pmf_photography_get_aperture(PmfPhotography *photo, guint *aperture);
gboolean pmf_photography_set_flash_mode(PmfPhotography *photo, gint mode);
gboolean pmf_photography_get_flash_mode(PmfPhotography *photo, gint *mode);
gboolean pmf_photography_set_exposure(PmfPhotography *photo, gint64 exposure);
gboolean pmf_photography_get_exposure(PmfPhotography *photo, gint64 *exposure);
gboolean pmf_photography_set_iso_speed(PmfPhotography *photo, guint iso);
gboolean pmf_photography_get_iso_speed(PmfPhotography *photo, guint *iso);
gboolean pmf_photography_set_white_balance_mode(PmfPhotography *photo, gint mode);
gboolean pmf_photography_get_white_balance_mode(PmfPhotography *photo, gint *mode);
gboolean pmf_photography_set_colour_tone_mode(PmfPhotography *photo, gint mode);
gboolean pmf_photography_get_colour_tone_mode(PmfPhotography *photo, gint *mode);
gboolean pmf_photography_set_zoom(PmfPhotography *photo, gfloat zoom);
gboolean pmf_photography_get_zoom(PmfPhotography *photo, gfloat *zoom);

G_END_DECLS
