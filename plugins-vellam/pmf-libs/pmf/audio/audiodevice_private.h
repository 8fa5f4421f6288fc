// The ring buffer of PmfAudioSink and PmfAudioSrc: a thread of its own moves one segment at a
// time between the ring buffer and the element's device through the element's class slots.
#pragma once

#include <pmf/audio/pmfringbuffer.h>

namespace pmf::detail {

// The device slots, laid out alike in PmfAudioSinkClass (transfer is write) and
// PmfAudioSrcClass (transfer is read). transfer moves up to |length| bytes and returns how
// many it moved, 0 for none yet, negative on an error. Missing slots do nothing and succeed;
// a missing transfer moves everything.
struct AudioDeviceSlots {
  gboolean (*open)(gpointer element);
  gboolean (*prepare)(gpointer element, PmfRingBufferSpec *spec);
  gboolean (*unprepare)(gpointer element);
  gboolean (*close)(gpointer element);
  gint (*transfer)(gpointer element, gpointer data, guint length);
  guint (*delay)(gpointer element);
  void (*reset)(gpointer element);
};

// A new ring buffer (transfer full) for |element|'s device, whose class holds the device
// slots at |slots_offset|. A |playback| thread plays segments and clears them; otherwise it
// records them. The element outlives the ring buffer: it is its parent.
PmfRingBuffer *audio_device_ring_buffer_new(PmfElement *element, gsize slots_offset, bool playback);

}  // namespace pmf::detail
