/* Facts about codec configurations that caps carry: the profile and level of an AAC stream
 * from its audio-specific configuration.
 *
 * Threads: plain functions over their arguments. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* The profile name of the AAC audio-specific configuration in the |len| bytes at
 * |audio_config|: "main", "lc", "ssr" or "ltp" (static), or NULL for another object type or a
 * configuration cut short. */
const gchar *pmf_codec_utils_aac_get_profile(const guint8 *audio_config, guint len);

/* The level of the AAC profile the configuration fits (the lowest of the AAC profile's
 * levels 1, 2, 4 and 5 whose channel count and sampling rate it stays within), as a string
 * (static), or NULL when none does or the configuration cannot be read. */
const gchar *pmf_codec_utils_aac_get_level(const guint8 *audio_config, guint len);

/* Sets "profile" and "level" (strings) on the first structure of |caps|, which must be
 * "audio/mpeg" and writable, from the configuration; FALSE, with |caps| unchanged, when either
 * cannot be found. */
gboolean pmf_codec_utils_aac_caps_set_level_and_profile(PmfCaps *caps, const guint8 *audio_config,
                                                        guint len);

G_END_DECLS
