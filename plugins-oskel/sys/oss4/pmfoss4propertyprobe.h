/* The device probe of the oss4 elements (PmfPropertyProbe on "device"): the playback devices
 * for oss4sink, the capture devices for oss4src, the mixers for oss4mixer, as OSS version 4
 * lists them; and the human-readable name of a device node.
 *
 * Threads: get_properties and get_values run under the element's object lock; the name
 * lookups take no lock. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* Adds the interface to |type| (from the type's registration). */
void pmf_oss4_add_property_probe_interface(GType type);

/* The name of the audio device whose node is |device_path|, looked up through |fd|; true with
 * a new string in *|name|, false leaving *|name| alone. */
gboolean pmf_oss4_property_probe_find_device_name(PmfObject *object, int fd,
                                                  const gchar *device_path, gchar **name);

/* The same through a descriptor of "/dev/mixer" opened for the lookup. */
gboolean pmf_oss4_property_probe_find_device_name_nofd(PmfObject *object, const gchar *device_path,
                                                       gchar **name);

G_END_DECLS
