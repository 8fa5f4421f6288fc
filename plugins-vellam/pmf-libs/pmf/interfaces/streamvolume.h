/* PmfStreamVolume: the volume and mute switch of one stream that an element plays, as its
 * properties "volume" (double, linear, 1.0 is unchanged) and "mute" (boolean).
 *
 * The interface installs the two properties; an implementing class overrides them
 * (g_object_class_override_property) and serves them. The functions below read and write them,
 * converting the volume between the linear scale, a cubic scale (what a volume slider shows) and
 * decibels. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef struct _PmfStreamVolume PmfStreamVolume;
typedef struct _PmfStreamVolumeInterface PmfStreamVolumeInterface;

#define PMF_TYPE_STREAM_VOLUME (pmf_stream_volume_get_type())
#define PMF_STREAM_VOLUME(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_STREAM_VOLUME, PmfStreamVolume))
#define PMF_IS_STREAM_VOLUME(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_STREAM_VOLUME))

struct _PmfStreamVolumeInterface {
  GTypeInterface iface;
};

typedef enum {
  PMF_STREAM_VOLUME_FORMAT_LINEAR, /* the factor the samples are multiplied with */
  PMF_STREAM_VOLUME_FORMAT_CUBIC,  /* the cube root of the linear factor */
  PMF_STREAM_VOLUME_FORMAT_DB      /* 20 log10 of the linear factor */
} PmfStreamVolumeFormat;

/* The interface; implementing types are GObjects with the two properties. */
GType pmf_stream_volume_get_type(void);

void pmf_stream_volume_set_volume(PmfStreamVolume *volume, PmfStreamVolumeFormat format,
                                  gdouble val);
gdouble pmf_stream_volume_get_volume(PmfStreamVolume *volume, PmfStreamVolumeFormat format);
void pmf_stream_volume_set_mute(PmfStreamVolume *volume, gboolean mute);
gboolean pmf_stream_volume_get_mute(PmfStreamVolume *volume);

/* |val| in |from| converted to |to|. */
gdouble pmf_stream_volume_convert_volume(PmfStreamVolumeFormat from, PmfStreamVolumeFormat to,
                                         gdouble val);

G_END_DECLS
