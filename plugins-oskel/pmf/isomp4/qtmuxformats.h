/* The ISO base media muxer family: its formats, the row of each registered muxer (factory,
 * rank, names, caps) and the file-type header each format writes. The muxers themselves are
 * registered unbuilt by the module. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef enum {
  PMF_QT_MUX_FORMAT_NONE = 0,
  PMF_QT_MUX_FORMAT_QT,
  PMF_QT_MUX_FORMAT_MP4,
  PMF_QT_MUX_FORMAT_3GP,
  PMF_QT_MUX_FORMAT_MJ2,
  PMF_QT_MUX_FORMAT_ISML,
} PmfQTMuxFormat;

typedef enum {
  ATOMS_TREE_FLAVOR_MOV = 0,
  ATOMS_TREE_FLAVOR_ISOM,
  ATOMS_TREE_FLAVOR_3GP,
  ATOMS_TREE_FLAVOR_ISML,
} AtomsTreeFlavor;

typedef struct {
  PmfQTMuxFormat format;
  guint rank;
  const gchar *name;
  const gchar *long_name;
  const gchar *type_name;
  PmfStaticCaps src_caps;
  PmfStaticCaps video_sink_caps;
  PmfStaticCaps audio_sink_caps;
} PmfQTMuxFormatProp;

/* What the header choice needs of a track of the movie. */
typedef struct {
  gboolean is_video;
  gboolean is_h264;
} AtomTRAK;

/* The movie's atom tree as far as the header choice reads it: its tracks (AtomTRAK *). */
typedef struct {
  GList *traks;
} AtomMOOV;

/* The muxers, ended by a row of zeros. */
extern PmfQTMuxFormatProp pmf_qt_mux_format_list[];

AtomsTreeFlavor pmf_qt_mux_map_format_to_flavor(PmfQTMuxFormat format);

/* Fills the file-type header of |format|: the prefix buffer (NULL unless the format has one;
 * transfer full), the major brand, its version and a new list of compatible brands (brands
 * as GUINT_TO_POINTER values; the caller frees the list; NULL when there is none). */
void pmf_qt_mux_map_format_to_header(PmfQTMuxFormat format, PmfBuffer **_prefix, guint32 *_major,
                                     guint32 *_version, GList **_compatible, AtomMOOV *moov,
                                     PmfClockTime longest_chunk, gint faststart);

G_END_DECLS
