/* PmfSubtitleOverlay ("subtitleoverlay"): a bin that puts subtitles on a video stream with
 * whatever the registry offers. Always pads "video_sink" and "subtitle_sink" in, "src" out,
 * ghost pads whose targets the bin sets itself. Inside it builds one of three shapes: a
 * subtitle renderer alone (video and subtitles in, video out), a subtitle parser followed by
 * an overlay, or an "identity" passing the video through with the subtitles dropped; raw
 * video gets an "ffmpegcolorspace" before and after the renderer or overlay.
 *
 * The shape is decided, and rebuilt whenever subtitle caps, video caps, links or errors
 * change, in one place: the pad-block callback of the two input pads. Pad functions and
 * property setters request a rebuild by blocking both inputs under `lock`.
 *
 * Threads: the callback runs in the streaming thread whose pad blocked and holds `lock`
 * throughout, taking `factories_lock` inside it (always in that order). Pad functions run in
 * the streaming threads of the inputs and the output; properties are set from the
 * application thread. Getcaps on "subtitle_sink" takes only `factories_lock`. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_SUBTITLE_OVERLAY (pmf_subtitle_overlay_get_type())
#define PMF_SUBTITLE_OVERLAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SUBTITLE_OVERLAY, PmfSubtitleOverlay))
#define PMF_SUBTITLE_OVERLAY_CAST(obj) ((PmfSubtitleOverlay *)(obj))
#define PMF_IS_SUBTITLE_OVERLAY(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_SUBTITLE_OVERLAY))

typedef struct _PmfSubtitleOverlay PmfSubtitleOverlay;
typedef struct _PmfSubtitleOverlayClass PmfSubtitleOverlayClass;

struct _PmfSubtitleOverlay {
  PmfBin parent;

  /*< private >*/
  gboolean silent;  /* "silent"; written under `lock`, read atomically */
  gchar *font_desc; /* "font-desc"; `lock` */
  gchar *encoding;  /* "subtitle-encoding"; `lock` */

  gboolean do_async; /* an async-start was posted and async-done is owed; `lock` */

  PmfPad *srcpad;                  /* "src"; set at instance init */
  gboolean downstream_chain_error; /* a buffer out of "src" came back with a flow error; atomic */

  PmfPad *video_sinkpad;       /* "video_sink" */
  PmfPad *video_block_pad;     /* its internal pad, the one that is blocked */
  gboolean video_sink_blocked; /* atomic: written in the block callback */
  PmfSegment video_segment;    /* video streaming thread; the block callback reads it */
  /* frame rate of the video input (0/0 unknown) */
  gint fps_n PMF_GUARDED_BY(lock), fps_d PMF_GUARDED_BY(lock);

  PmfPad *subtitle_sinkpad;
  PmfPad *subtitle_block_pad;
  gboolean subtitle_sink_blocked; /* atomic */
  PmfSegment subtitle_segment;    /* subtitle streaming thread; the block callback reads it */
  /* rebuild even when the current shape takes the caps */
  gboolean subtitle_flush PMF_GUARDED_BY(lock);
  gboolean subtitle_error PMF_GUARDED_BY(lock); /* stay in passthrough until reset */

  /* Guards factories, factories_cookie and factory_caps. */
  pmf::Mutex factories_lock;
  /* of PmfElementFactory, each with a reference */
  GList *factories PMF_GUARDED_BY(factories_lock);
  /* the registry's feature-list cookie when they were built */
  guint32 factories_cookie PMF_GUARDED_BY(factories_lock);
  PmfCaps *factory_caps PMF_GUARDED_BY(factories_lock); /* union of their subtitle caps */

  /* Serialises the block callback's decisions and rebuilds and the removal of the children
   * at READY to NULL; held while children are made, linked, started, set and removed. Only
   * those take it (never a pad function, property accessor or message handler, which a
   * child's call-outs may reach), always before `lock`. */
  pmf::Mutex rebuild_lock;

  /* Guards the flags marked `lock`, subcaps, reconfigure_cookie, silent_property(_invert)
   * and the child slots; held for short reads and writes only, never across a call into a
   * child, a pad or the bus. The slots are written with `rebuild_lock`, `lock` and the object
   * lock held, so that the rebuild reads them with `rebuild_lock` alone and handle_message
   * with the object lock alone. */
  pmf::Mutex lock;
  PmfCaps *subcaps PMF_GUARDED_BY(lock);
  guint reconfigure_cookie PMF_GUARDED_BY(lock); /* counts the rebuilds asked for */

  PmfElement *passthrough_identity;
  PmfElement *pre_colorspace;
  PmfElement *post_colorspace;
  PmfElement *parser;
  PmfElement *overlay;
  PmfElement *renderer;

  /* boolean property silencing the renderer or overlay */
  const gchar *silent_property PMF_GUARDED_BY(lock);
  gboolean silent_property_invert PMF_GUARDED_BY(lock);
};

struct _PmfSubtitleOverlayClass {
  PmfBinClass parent;
};

GType pmf_subtitle_overlay_get_type(void);

/* Creates the "subtitleoverlay" category, makes the event marker and registers the factory
 * "subtitleoverlay" at rank 0; answers that registration's result. */
gboolean pmf_subtitle_overlay_plugin_init(PmfPlugin *plugin);

/* A new reference to the union of the subtitle caps of every usable factory of the registry,
 * kept for the process and rebuilt when the registry changes. Any thread. */
PmfCaps *pmf_subtitle_overlay_create_factory_caps(void);

/* The debug category "subtitleoverlay" ("Subtitle Overlay"). */
PMF_DEBUG_CATEGORY_EXTERN(pmf_subtitle_overlay_debug);

G_END_DECLS
