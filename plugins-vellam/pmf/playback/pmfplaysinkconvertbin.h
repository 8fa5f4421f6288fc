/* PmfPlaySinkConvertBin: the base of the bins a player puts in front of an audio or a video
 * sink. It has one "sink" and one "src" ghost pad. For raw media (every structure's media
 * type starting with "audio/x-raw-" for an audio bin, "video/x-raw-" for a video bin) the
 * ghost pads target a chain of conversion elements that the subclass builds; for anything
 * else they target an "identity". The switch is made with the input blocked, in the block
 * callback of the sink pad's internal pad, when the caps change between raw and non-raw.
 *
 * The bins are made by type; they have no element factory.
 *
 * Threads: setcaps and events run in the upstream streaming thread, the block callback in
 * whichever thread reached the block, property and state changes in the application thread.
 * The switch, setcaps, the chain's rebuilds and the state changes take `switch_lock` across
 * their calls into children and pads; everything takes `lock` for short reads and writes. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfPlaySinkConvertBin PmfPlaySinkConvertBin;
typedef struct _PmfPlaySinkConvertBinClass PmfPlaySinkConvertBinClass;

#define PMF_TYPE_PLAY_SINK_CONVERT_BIN (pmf_play_sink_convert_bin_get_type())
#define PMF_PLAY_SINK_CONVERT_BIN(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PLAY_SINK_CONVERT_BIN, PmfPlaySinkConvertBin))
#define PMF_PLAY_SINK_CONVERT_BIN_CAST(obj) ((PmfPlaySinkConvertBin *)(obj))
#define PMF_IS_PLAY_SINK_CONVERT_BIN(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PLAY_SINK_CONVERT_BIN))

struct _PmfPlaySinkConvertBin {
  PmfBin parent;

  /*< private >*/
  /* Serialises the changes of the targets, the chain and the block: the block callback's
   * switch, setcaps, the chain's rebuilds and the state changes hold it while they call into
   * children and pads. Taken before `lock`; never by getcaps, events or property reads, which
   * a child's call-outs may reach. */
  pmf::Mutex switch_lock;

  /* Guards everything below; held for short reads and writes only, never across a call into
   * a child, a pad or the bus. The chain, the identity and `raw` are written with both locks
   * held, so that either lock is enough to read them. */
  pmf::Mutex lock;

  PmfPad *sinkpad;       /* "sink" */
  PmfPad *sink_proxypad; /* the internal pad of "sink" (a reference); the one blocked */
  /* the last block state the callback reported */
  gboolean sink_proxypad_blocked PMF_GUARDED_BY(lock);
  PmfSegment segment PMF_GUARDED_BY(lock); /* the segment seen on "sink" */

  PmfPad *srcpad; /* "src" */

  gboolean raw PMF_GUARDED_BY(lock); /* the targets are the conversion chain */
  /* the chain, head first; a reference to each. Under the locks too, not named to the
   * analysis (nor is converter_caps): tests read them while no thread changes the chain. */
  GList *conversion_elements;
  PmfElement *identity PMF_GUARDED_BY(lock); /* the passthrough element, or NULL when missing */
  PmfCaps *converter_caps;                   /* the caps of the chain head's "sink" pad, or NULL */

  gboolean audio; /* raw means "audio/x-raw-" (TRUE) or "video/x-raw-" */
};

struct _PmfPlaySinkConvertBinClass {
  PmfBinClass parent;
};

GType pmf_play_sink_convert_bin_get_type(void);

/* Appends |element| to the chain (taking a reference for the list) and adds it to the bin.
 * Callers hold `switch_lock` once the bin is in use (so do those of the functions below). */
void pmf_play_sink_convert_bin_add_conversion_element(PmfPlaySinkConvertBin *self,
                                                      PmfElement *element);
/* Makes an element of |factory| named |name| and adds it as above (transfer none: the bin
 * holds it); NULL, after the missing-element message and a warning, when the factory is
 * missing. */
PmfElement *pmf_play_sink_convert_bin_add_conversion_element_factory(PmfPlaySinkConvertBin *self,
                                                                     const gchar *factory,
                                                                     const gchar *name);
/* Adds the "identity" named "identity" unless there is one. */
void pmf_play_sink_convert_bin_add_identity(PmfPlaySinkConvertBin *self);
/* Takes the chain out: every element to NULL and out of the bin; drops the cached caps. */
void pmf_play_sink_convert_bin_remove_elements(PmfPlaySinkConvertBin *self);
/* Caches the caps of the chain head's "sink" pad (none without a chain). */
void pmf_play_sink_convert_bin_cache_converter_caps(PmfPlaySinkConvertBin *self);
/* After the chain was rebuilt: when the ghost pads pointed at the old
 * chain, they are taken off it and the input is blocked, so that the next data switches
 * them to the new chain, prepared as at any switch to raw. */
void pmf_play_sink_convert_bin_retarget_chain(PmfPlaySinkConvertBin *self);

/* The debug category "playsinkconvertbin", created with the type. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_play_sink_convert_bin_debug);

G_END_DECLS
