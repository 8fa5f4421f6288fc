/* "wildmidi": renders a standard MIDI file into 44.1 kHz 16-bit stereo with the WildMIDI
 * library. In pull mode the sink pad's task reads the whole file from upstream; in push mode
 * the chain gathers it and the end of stream starts the same task. The task then parses the
 * song and renders it in blocks of 256 sample frames; queries answer in time, samples and
 * bytes, and seeks reposition the song.
 *
 * The task runs on the sink pad; seeks and queries come from other threads. Every library
 * call on the song is made under the object lock; a seek also holds the sink pad's stream
 * lock while it repositions and restarts the task. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_WILDMIDI (pmf_wildmidi_get_type())
#define PMF_WILDMIDI(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_WILDMIDI, PmfWildmidi))
#define PMF_IS_WILDMIDI(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_WILDMIDI))

typedef struct _PmfWildmidi PmfWildmidi;
typedef struct _PmfWildmidiClass PmfWildmidiClass;

typedef enum {
  PMF_WILDMIDI_STATE_LOAD = 0,
  PMF_WILDMIDI_STATE_PARSE = 1,
  PMF_WILDMIDI_STATE_PLAY = 2,
} PmfWildmidiState;

struct _PmfWildmidi {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  /* The task's state and input: the task, the chain, and state changes with the pads
   * inactive; seeks with the task stopped or flushed. */
  PmfWildmidiState state;
  PmfAdapter *adapter;
  guint64 offset;
  gboolean discont;
  guint bytes_per_frame;

  /* The song, its output segment and length, and the properties, for queries and the
   * property setters too: */
  gpointer song PMF_GUARDED_BY(pmf::object_lock(this));        /* the library's song (midi *) */
  PmfSegment o_segment PMF_GUARDED_BY(pmf::object_lock(this)); /* in samples */
  gint64 o_len PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean high_quality PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean linear_volume PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfWildmidiClass {
  PmfElementClass parent_class;
};

GType pmf_wildmidi_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_wildmidi_debug);

G_END_DECLS
