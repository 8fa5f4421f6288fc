/* PmfOgmParse: the OGM stream parsers "ogmaudioparse", "ogmvideoparse" and "ogmtextparse", one
 * subclass each of an abstract type. Each takes the packets of one OGM logical stream as the
 * Ogg demuxer gives them ("application/x-ogm-audio", "-video", "-text"): the stream header sets
 * the caps of the source pad (the codec from the header's FourCC or WAVE format tag, with the
 * picture size and frame rate, or the sample rate and channels; "text/plain" for text), the
 * comment packet becomes a tag message, and each data packet goes out without its OGM header
 * bytes, timed from upstream or, where upstream gives no time, from the units counted so far;
 * its duration comes from its length field. Video packets without the key-frame flag are delta
 * units; empty text packets are dropped.
 *
 * Threads: upstream's streaming thread runs the chain and event functions; the state is reset
 * on state changes while no data flows. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_OGM_PARSE (pmf_ogm_parse_get_type())
#define PMF_OGM_PARSE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OGM_PARSE, PmfOgmParse))
#define PMF_OGM_PARSE_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_OGM_PARSE, PmfOgmParseClass))

typedef struct _PmfOgmParse PmfOgmParse;
typedef struct _PmfOgmParseClass PmfOgmParseClass;

struct _PmfOgmParse {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
};

struct _PmfOgmParseClass {
  PmfElementClass parent_class;

  /*< private >*/
  gint kind; /* the stream type the subclass parses */
};

GType pmf_ogm_parse_get_type(void);
GType pmf_ogm_audio_parse_get_type(void);
GType pmf_ogm_video_parse_get_type(void);
GType pmf_ogm_text_parse_get_type(void);

/* Registers the three parsers with |plugin|. */
gboolean pmf_ogm_parse_plugin_init(PmfPlugin *plugin) noexcept;

G_END_DECLS
