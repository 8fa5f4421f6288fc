/* PmfInterSurface: the one record through which pipelines of this process hand video and
 * audio to each other. "intervideosink" leaves the latest frame with its format, rate and
 * size; "interaudiosink" queues its bytes with their rate and channel count (16-bit signed
 * samples in host order); "intervideosrc" and "interaudiosrc" read them in another pipeline.
 *
 * The surface is made by the module's init and lives until the process ends: whatever an
 * element leaves in it outlives that element and is seen by the next one. Any thread; every
 * field but |mutex| is read and written with |mutex| held. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>
#include <pmf/video/video.h>

/* The audio the surface carries: 16-bit signed samples in host order. */
#define PMF_INTER_AUDIO_CAPS                                                  \
  "audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) true, " \
  "width = (int) 16, depth = (int) 16, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ]"
#define PMF_INTER_AUDIO_BYTES_PER_SAMPLE 2

struct PmfInterSurface {
  // Guards every field below.
  pmf::Mutex mutex;
  PmfVideoFormat format PMF_GUARDED_BY(mutex) = PMF_VIDEO_FORMAT_UNKNOWN;
  gint fps_n PMF_GUARDED_BY(mutex) = 0;
  gint fps_d PMF_GUARDED_BY(mutex) = 0;
  gint width PMF_GUARDED_BY(mutex) = 0;
  gint height PMF_GUARDED_BY(mutex) = 0;
  // Frames handed over so far.
  gint n_frames PMF_GUARDED_BY(mutex) = 0;
  // How often the frame in |video_buffer| was sent on by a source (0 for a new frame).
  gint video_buffer_count PMF_GUARDED_BY(mutex) = 0;
  gint sample_rate PMF_GUARDED_BY(mutex) = 0;
  gint n_channels PMF_GUARDED_BY(mutex) = 0;
  // The latest frame handed over (the surface's own reference), or NULL.
  PmfBuffer *video_buffer PMF_GUARDED_BY(mutex) = nullptr;
  // Audio bytes handed over and not yet read, one byte stream.
  PmfAdapter *audio_adapter PMF_GUARDED_BY(mutex) = nullptr;
};

/* Makes the process-wide surface, zeroed with a new empty adapter. Called once, by the
 * module's init; a later call keeps the surface made first. */
void pmf_inter_surface_init(void);

/* The process-wide surface (transfer none); NULL before pmf_inter_surface_init. */
PmfInterSurface *pmf_inter_surface_get(void);
