/* The conversions the PulseAudio elements share between the framework's audio descriptions and
 * libpulse's: ring-buffer spec to sample specification, channel positions to and from channel
 * maps, the client name every connection announces, a linear volume as a per-channel volume,
 * and a structure of strings as a property list. The module's debug category "pulse" lives
 * here too. */
#pragma once

#include <pmf/audio/pmfringbuffer.h>
#include <pmf/pmf.h>
#include <pulse/pulseaudio.h>

G_BEGIN_DECLS

PMF_DEBUG_CATEGORY_EXTERN(pmf_pulse_debug);

/* Sets |ss| from |spec|'s format, channels and rate; FALSE when the format has no libpulse
 * counterpart or libpulse judges the result invalid. */
gboolean pmf_pulse_fill_sample_spec(PmfRingBufferSpec *spec, pa_sample_spec *ss);

/* The name a connection introduces itself with (transfer full): the application name, else
 * the program's binary name, else "Plumora-pid-PID". */
gchar *pmf_pulse_client_name(void);

/* Fills |map| from the channel positions of |spec|'s caps; |map|, or NULL when the caps carry
 * no usable positions or libpulse judges the map invalid. */
pa_channel_map *pmf_pulse_pmf_to_channel_map(pa_channel_map *map, const PmfRingBufferSpec *spec);

/* Sets the channel positions of |spec|'s caps from |map| (all none when |map| has positions
 * without a framework counterpart); |spec|, or NULL when the channel counts differ. */
PmfRingBufferSpec *pmf_pulse_channel_map_to_pmf(const pa_channel_map *map, PmfRingBufferSpec *spec);

/* Sets all |channels| channels of |v| to libpulse's software volume for the linear |volume|. */
void pmf_pulse_cvolume_from_linear(pa_cvolume *v, unsigned channels, gdouble volume);

/* A new property list (transfer full) with one property per string field of |properties|. */
pa_proplist *pmf_pulse_make_proplist(const PmfStructure *properties);

G_END_DECLS
