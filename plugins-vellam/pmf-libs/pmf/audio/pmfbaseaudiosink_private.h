// The state of PmfBaseAudioSink shared between its files: the element (type, properties,
// states, caps, events) and the rendering of buffers into the ring buffer.
#pragma once

#include <pmf/audio/pmfbaseaudiosink.h>

struct _PmfBaseAudioSinkPrivate {
  // Under the object lock:
  gboolean provide_clock = TRUE;
  PmfBaseAudioSinkSlaveMethod slave_method = PMF_BASE_AUDIO_SINK_SLAVE_SKEW;
  gint64 drift_tolerance = 40000;  // µs

  // Streaming thread:
  gint accum = 0;  // fraction carried between stretched commits
  // The reference of a sink slaved without correction: the running time at which the
  // device plays sample |none_sample|; made at the first buffer played.
  bool none_synced = false;
  guint64 none_sample = 0;
  PmfClockTime none_running = 0;

  // The sink's own latency when it prerolled in PLAYING (a live stream), the least that
  // buffers are placed by until the pipeline tells its latency; 0 otherwise.
  PmfClockTime preroll_latency = 0;

  // Pull mode, device side:
  guint64 pull_offset = 0;
  // Pulling goes on; then the last data was pulled and the segment holding it is still to
  // be played; then the end of the stream was posted (or pulling failed).
  enum class Pull { kPulling, kLastSegment, kEnded } pull = Pull::kPulling;

  // State changes: the stream is pulled, and the "async" setting to give back at its end.
  bool pulled = false;
  gboolean async_setting = TRUE;
};

namespace pmf::detail {

// Renders |buffer| into the ring buffer (the base sink's render slot). Preroll lock held.
PmfFlowReturn base_audio_sink_render(PmfBaseSink *bsink, PmfBuffer *buffer) noexcept;

// The running time at which the device plays position |sample|; NONE when it cannot be
// told. Streaming thread.
PmfClockTime base_audio_sink_sample_running_time(PmfBaseAudioSink *sink, guint64 sample);

// The ring buffer stopped taking samples (it pauses or flushes): waits, with the preroll lock
// released, until the sink plays again. OK, or WRONG_STATE when flushing. Preroll lock held.
PmfFlowReturn base_audio_sink_wait_playing(PmfBaseSink *bsink);

// Forgets the placement of earlier buffers: after a flush, a new format or a pause.
void base_audio_sink_reset_sync(PmfBaseAudioSink *sink);

}  // namespace pmf::detail
