/* libpmfaudio-0.10: raw audio. Buffer clipping, channel positions, the ring buffer and its
 * format, the audio clock, and the base classes of audio sinks, sources and filters. */
#pragma once

#include <pmf/audio/bufferclip.h>
#include <pmf/audio/multichannel.h>
#include <pmf/audio/pmfaudioclock.h>
#include <pmf/audio/pmfaudiofilter.h>
#include <pmf/audio/pmfaudiosink.h>
#include <pmf/audio/pmfaudiosrc.h>
#include <pmf/audio/pmfbaseaudiosink.h>
#include <pmf/audio/pmfbaseaudiosrc.h>
#include <pmf/audio/pmfringbuffer.h>
