/* The ReplayGain tag the core does not define: the reference loudness (dB SPL, double) the
 * gains are relative to, registered by the module's init. */
#pragma once

#define PMF_TAG_REFERENCE_LEVEL "replaygain-reference-level"
