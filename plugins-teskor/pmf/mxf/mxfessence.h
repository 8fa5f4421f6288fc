/* The MXF essence registries: handlers the demuxer asks whether they take a timeline track,
 * and writers whose pad templates are the muxer's sink pads. Registration happens once, from
 * the module's initialisation; afterwards the registries are only read (no lock). */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* A SMPTE universal label. */
typedef struct {
  guint8 u[16];
} MXFUL;

/* A timeline track as far as the handlers read it: the essence container labels of its
 * descriptors. */
typedef struct {
  const MXFUL *essence_containers;
  guint n_essence_containers;
} MXFMetadataTimelineTrack;

typedef struct {
  gboolean (*handles_track)(const MXFMetadataTimelineTrack *track);
  /* The caps of the track's essence (transfer full), with its tags added to |tags|. */
  PmfCaps *(*create_caps)(const MXFMetadataTimelineTrack *track, PmfTagList **tags);
} MXFEssenceElementHandler;

typedef struct {
  gpointer (*get_descriptor)(PmfPadTemplate *tmpl, PmfCaps *caps);
  void (*update_descriptor)(gpointer descriptor, PmfCaps *caps, gpointer mapping_data,
                            PmfBuffer *buf);
  void (*get_edit_rate)(gpointer descriptor, PmfCaps *caps, gpointer mapping_data, PmfBuffer *buf,
                        gpointer package, gpointer track, gint *edit_rate_n, gint *edit_rate_d);
  guint32 (*get_track_number_template)(gpointer descriptor, PmfCaps *caps, gpointer mapping_data);
  PmfPadTemplate *pad_template;
  MXFUL data_definition;
} MXFEssenceElementWriter;

/* Adds |handler| (static, not copied) at the head of the handler registry. */
void mxf_essence_element_handler_register(const MXFEssenceElementHandler *handler);
/* The earliest-registered handler that takes |track|, or NULL. */
const MXFEssenceElementHandler *mxf_essence_element_handler_find(
    const MXFMetadataTimelineTrack *track);

/* Adds |writer| (static) at the head of the writer registry and its template last. */
void mxf_essence_element_writer_register(const MXFEssenceElementWriter *writer);
/* Every writer's template in registration order, NULL-terminated and owned by the registry
 * (valid until the next registration); NULL when no writer is registered. */
const PmfPadTemplate **mxf_essence_element_writer_get_pad_templates(void);
/* The newest writer registered with exactly |templ|, or NULL. */
const MXFEssenceElementWriter *mxf_essence_element_writer_find(const PmfPadTemplate *templ);

G_END_DECLS
