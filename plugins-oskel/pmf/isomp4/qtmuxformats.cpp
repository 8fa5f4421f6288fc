// The muxer family's rows and the file-type header of each format.
#include "plugins-oskel/pmf/isomp4/qtmuxformats.h"

#include <cstring>
#include <initializer_list>

// Maps a mux format to what depends on it: its rows of names and caps, its atom tree flavor and
// the brands that open its file. The header function picks brands by format, and only 3GP has
// brand_3gp look at the movie's tracks first. brand_list builds the compatible brands in the order
// written, and the finished list passes to the caller. The functions share no state and can be
// called in any order. The macro evaluates its argument four times and reads four characters, so a
// brand must be at least four long.
#define FOURCC(s) PMF_MAKE_FOURCC((s)[0], (s)[1], (s)[2], (s)[3])

// Two rows carry PMF_QT_MUX_FORMAT_3GP with the same caps: "3gppmux" at primary rank and "gppmux"
// at rank none. The format is therefore not a unique key: a search by format from the top stops at
// "3gppmux", and a change to the 3GP caps has to be made in both rows. The row of
// PMF_QT_MUX_FORMAT_NONE must stay last, because the array is exported without a length. Adjacent
// string pieces are joined as they stand, so the space at the end of a piece is part of the caps
// text.
PmfQTMuxFormatProp pmf_qt_mux_format_list[] = {
    {PMF_QT_MUX_FORMAT_QT, PMF_RANK_PRIMARY, "qtmux", "QuickTime", "PmfQTMux",
     PMF_STATIC_CAPS("video/quicktime, variant = (string) apple; video/quicktime"),
     PMF_STATIC_CAPS(
         "video/x-raw-rgb, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], "
         "framerate = (fraction) [ 0, MAX ]; video/x-raw-yuv, format = (fourcc) UYVY, "
         "width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], framerate = "
         "(fraction) [ 0, MAX ]; video/mpeg, mpegversion = (int) 4, systemstream = "
         "(boolean) false, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], "
         "framerate = (fraction) [ 0, MAX ]; video/x-divx, divxversion = (int) 5, width "
         "= (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], framerate = (fraction) [ 0, "
         "MAX ]; video/x-h263, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], "
         "framerate = (fraction) [ 0, MAX ]; video/x-h264, stream-format = (string) avc, "
         "alignment = (string) au, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 "
         "], framerate = (fraction) [ 0, MAX ]; video/x-svq, svqversion = (int) 3, width "
         "= (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], framerate = (fraction) [ 0, "
         "MAX ]; video/x-dv, systemstream = (boolean) false, width = (int) [ 16, 4096 ], "
         "height = (int) [ 16, 4096 ], framerate = (fraction) [ 0, MAX ]; image/jpeg, "
         "width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ]; video/x-vp8, width = "
         "(int) [ 16, 4096 ], height = (int) [ 16, 4096 ], framerate = (fraction) [ 0, "
         "MAX ]; video/x-dirac, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], "
         "framerate = (fraction) [ 0, MAX ]; video/x-qt-part, width = (int) [ 16, 4096 "
         "], height = (int) [ 16, 4096 ], framerate = (fraction) [ 0, MAX ]"),
     PMF_STATIC_CAPS(
         "audio/x-raw-int, width = (int) 8, depth = (int) 8, channels = (int) [ 1, 2 ], "
         "rate = (int) [ 1, MAX ], signed = (boolean) { true, false }; audio/x-raw-int, "
         "width = (int) 16, depth = (int) 16, endianness = (int) { 4321, 1234 }, "
         "channels = (int) [ 1, 2 ], rate = (int) [ 1, MAX ], signed = (boolean) true; "
         "audio/x-raw-int, width = (int) 24, depth = (int) 24, endianness = (int) { "
         "4321, 1234 }, channels = (int) [ 1, 2 ], rate = (int) [ 1, MAX ], signed = "
         "(boolean) true; audio/x-raw-int, width = (int) 32, depth = (int) 32, "
         "endianness = (int) { 4321, 1234 }, channels = (int) [ 1, 2 ], rate = (int) [ "
         "1, MAX ], signed = (boolean) true; audio/mpeg, mpegversion = (int) 1, layer = "
         "(int) 3, channels = (int) [ 1, 2 ], rate = (int) [ 1, MAX ]; audio/mpeg, "
         "mpegversion = (int) 4, stream-format = (string) raw, channels = (int) [ 1, 8 "
         "], rate = (int) [ 1, MAX ]; audio/x-adpcm, layout = (string) dvi, block_align "
         "= (int) [ 64, 8096 ], channels = (int) [ 1, 2 ], rate = (int) [ 1, MAX ]; "
         "audio/x-alaw, channels = (int) [ 1, 2 ], rate = (int) [ 1, MAX ]; audio/AMR, "
         "rate = (int) 8000, channels = (int) [ 1, 2 ]; audio/AMR-WB, rate = (int) "
         "16000, channels = (int) [ 1, 2 ]; audio/x-alac, channels = (int) [ 1, 2 ], "
         "rate = (int) [ 1, MAX ]")},
    {PMF_QT_MUX_FORMAT_MP4, PMF_RANK_PRIMARY, "mp4mux", "MP4", "PmfMP4Mux",
     PMF_STATIC_CAPS("video/quicktime, variant = (string) iso"),
     PMF_STATIC_CAPS(
         "video/mpeg, mpegversion = (int) 4, systemstream = (boolean) false, width = "
         "(int) [ 16, 4096 ], height = (int) [ 16, 4096 ], framerate = (fraction) [ 0, "
         "MAX ]; video/x-divx, divxversion = (int) 5, width = (int) [ 16, 4096 ], height "
         "= (int) [ 16, 4096 ], framerate = (fraction) [ 0, MAX ]; video/x-h264, "
         "stream-format = (string) avc, alignment = (string) au, width = (int) [ 16, "
         "4096 ], height = (int) [ 16, 4096 ], framerate = (fraction) [ 0, MAX ]; "
         "video/x-mp4-part, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], "
         "framerate = (fraction) [ 0, MAX ]"),
     PMF_STATIC_CAPS(
         "audio/mpeg, mpegversion = (int) 1, layer = (int) 3, channels = (int) [ 1, 2 ], "
         "rate = (int) [ 1, MAX ]; audio/mpeg, mpegversion = (int) 4, stream-format = "
         "(string) raw, channels = (int) [ 1, 8 ], rate = (int) [ 1, MAX ]; "
         "audio/x-alac, channels = (int) [ 1, 2 ], rate = (int) [ 1, MAX ]")},
    {PMF_QT_MUX_FORMAT_ISML, PMF_RANK_PRIMARY, "ismlmux", "ISML", "PmfISMLMux",
     PMF_STATIC_CAPS("video/quicktime, variant = (string) iso-fragmented"),
     PMF_STATIC_CAPS(
         "video/mpeg, mpegversion = (int) 4, systemstream = (boolean) false, width = "
         "(int) [ 16, 4096 ], height = (int) [ 16, 4096 ], framerate = (fraction) [ 0, "
         "MAX ]; video/x-divx, divxversion = (int) 5, width = (int) [ 16, 4096 ], height "
         "= (int) [ 16, 4096 ], framerate = (fraction) [ 0, MAX ]; video/x-h264, "
         "stream-format = (string) avc, alignment = (string) au, width = (int) [ 16, "
         "4096 ], height = (int) [ 16, 4096 ], framerate = (fraction) [ 0, MAX ]"),
     PMF_STATIC_CAPS(
         "audio/mpeg, mpegversion = (int) 1, layer = (int) 3, channels = (int) [ 1, 2 ], "
         "rate = (int) [ 1, MAX ]; audio/mpeg, mpegversion = (int) 4, stream-format = "
         "(string) raw, channels = (int) [ 1, 8 ], rate = (int) [ 1, MAX ]")},
    {PMF_QT_MUX_FORMAT_3GP, PMF_RANK_PRIMARY, "3gppmux", "3GPP", "Pmf3GPPMux",
     PMF_STATIC_CAPS("video/quicktime, variant = (string) 3gpp"),
     PMF_STATIC_CAPS(
         "video/x-h263, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], "
         "framerate = (fraction) [ 0, MAX ]; video/mpeg, mpegversion = (int) 4, "
         "systemstream = (boolean) false, width = (int) [ 16, 4096 ], height = (int) [ "
         "16, 4096 ], framerate = (fraction) [ 0, MAX ]; video/x-divx, divxversion = "
         "(int) 5, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], framerate = "
         "(fraction) [ 0, MAX ]; video/x-h264, stream-format = (string) avc, alignment = "
         "(string) au, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], "
         "framerate = (fraction) [ 0, MAX ]"),
     PMF_STATIC_CAPS(
         "audio/AMR, rate = (int) 8000, channels = (int) [ 1, 2 ]; audio/AMR-WB, rate = "
         "(int) 16000, channels = (int) [ 1, 2 ]; audio/mpeg, mpegversion = (int) 1, "
         "layer = (int) 3, channels = (int) [ 1, 2 ], rate = (int) [ 1, MAX ]; "
         "audio/mpeg, mpegversion = (int) 4, stream-format = (string) raw, channels = "
         "(int) [ 1, 8 ], rate = (int) [ 1, MAX ]")},
    {PMF_QT_MUX_FORMAT_3GP, PMF_RANK_NONE, "gppmux", "3GPP", "PmfGPPMux",
     PMF_STATIC_CAPS("video/quicktime, variant = (string) 3gpp"),
     PMF_STATIC_CAPS(
         "video/x-h263, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], "
         "framerate = (fraction) [ 0, MAX ]; video/mpeg, mpegversion = (int) 4, "
         "systemstream = (boolean) false, width = (int) [ 16, 4096 ], height = (int) [ "
         "16, 4096 ], framerate = (fraction) [ 0, MAX ]; video/x-divx, divxversion = "
         "(int) 5, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], framerate = "
         "(fraction) [ 0, MAX ]; video/x-h264, stream-format = (string) avc, alignment = "
         "(string) au, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], "
         "framerate = (fraction) [ 0, MAX ]"),
     PMF_STATIC_CAPS(
         "audio/AMR, rate = (int) 8000, channels = (int) [ 1, 2 ]; audio/AMR-WB, rate = "
         "(int) 16000, channels = (int) [ 1, 2 ]; audio/mpeg, mpegversion = (int) 1, "
         "layer = (int) 3, channels = (int) [ 1, 2 ], rate = (int) [ 1, MAX ]; "
         "audio/mpeg, mpegversion = (int) 4, stream-format = (string) raw, channels = "
         "(int) [ 1, 8 ], rate = (int) [ 1, MAX ]")},
    {PMF_QT_MUX_FORMAT_MJ2, PMF_RANK_PRIMARY, "mj2mux", "MJ2", "PmfMJ2Mux",
     PMF_STATIC_CAPS("video/mj2"),
     PMF_STATIC_CAPS("image/x-j2c, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], "
                     "framerate = (fraction) [ 0, MAX ]; image/x-jpc, width = (int) [ 16, 4096 ], "
                     "height = (int) [ 16, 4096 ], framerate = (fraction) [ 0, MAX ]"),
     PMF_STATIC_CAPS(
         "audio/x-raw-int, width = (int) 8, depth = (int) 8, channels = (int) [ 1, 2 ], "
         "rate = (int) [ 1, MAX ], signed = (boolean) { true, false }; audio/x-raw-int, "
         "width = (int) 16, depth = (int) 16, endianness = (int) { 4321, 1234 }, "
         "channels = (int) [ 1, 2 ], rate = (int) [ 1, MAX ], signed = (boolean) true")},
    {PMF_QT_MUX_FORMAT_NONE, 0, NULL, NULL, NULL, PMF_STATIC_CAPS(NULL), PMF_STATIC_CAPS(NULL),
     PMF_STATIC_CAPS(NULL)},
};

// Several formats can share one flavor, so the format cannot be recovered from the result.
AtomsTreeFlavor pmf_qt_mux_map_format_to_flavor(PmfQTMuxFormat format) {
  switch (format) {
    case PMF_QT_MUX_FORMAT_QT:
      return ATOMS_TREE_FLAVOR_MOV;
    case PMF_QT_MUX_FORMAT_3GP:
      return ATOMS_TREE_FLAVOR_3GP;
    case PMF_QT_MUX_FORMAT_ISML:
      return ATOMS_TREE_FLAVOR_ISML;
    // MP4 and MJ2 arrive here, and so do NONE and values outside the enum. A format added to the
    // enum gets the ISOM flavor without notice until it has a case of its own.
    default:
      return ATOMS_TREE_FLAVOR_ISOM;
  }
}

namespace {

// Each brand is stored in the node's data pointer itself, so freeing the list nodes is enough and
// the data must not be freed. An empty set of brands gives NULL, which is the empty GList.
GList *brand_list(std::initializer_list<const char *> brands) {
  GList *list = NULL;
  // Appending keeps the order of the arguments. The result has to be assigned back because the
  // first append, onto NULL, creates the head. Each append walks the list to its end, which costs
  // little for the two or three brands used here.
  for (const char *brand : brands)
    list = g_list_append(list, GUINT_TO_POINTER(FOURCC(brand)));
  return list;
}

// The 3GPP brand and its version, from the movie's tracks.
void brand_3gp(AtomMOOV *moov, guint32 *major, guint32 *version) {
  // Every track that is not video counts as other, whatever it holds.
  guint video = 0, other = 0;
  bool h264 = false;
  // A NULL movie and a movie without tracks both skip the loop, leave the counts at zero and end
  // in the last branch, brand 3gp4.
  for (GList *walk = moov ? moov->traks : NULL; walk; walk = walk->next) {
    const AtomTRAK *trak = static_cast<const AtomTRAK *>(walk->data);
    if (trak->is_video) {
      video++;
      // One H.264 video track is enough to set this for the whole movie. The flag is read for
      // video tracks only, so is_h264 on another track has no effect.
      h264 = h264 || trak->is_h264;
    } else {
      other++;
    }
  }
  // The track counts are tested before the codec, so two H.264 video tracks give 3gg6 and not
  // 3gp6. One video and one audio track give counts of 1 and 1, which pass on to the codec test:
  // with H.264 the result is 3gp6 and 0x100, otherwise 3gp4 and 0x200.
  if (video > 1 || other > 1) {
    *major = FOURCC("3gg6");
    *version = 0x100;
  } else if (h264) {
    *major = FOURCC("3gp6");
    *version = 0x100;
  } else {
    *major = FOURCC("3gp4");
    *version = 0x200;
  }
}

}  // namespace

// The results are gathered in locals and stored through the four pointers at the end, so the
// caller's variables are either all set or, when a pointer is NULL, all left alone. Values already
// in them are overwritten without being released. Only the 3GP case reads moov, longest_chunk and
// faststart; moov may be NULL.
void pmf_qt_mux_map_format_to_header(PmfQTMuxFormat format, PmfBuffer **_prefix, guint32 *_major,
                                     guint32 *_version, GList **_compatible, AtomMOOV *moov,
                                     PmfClockTime longest_chunk, gint faststart) {
  // These checks come before anything is allocated, so returning from them leaks nothing.
  g_return_if_fail(_prefix != NULL);
  g_return_if_fail(_major != NULL);
  g_return_if_fail(_version != NULL);
  g_return_if_fail(_compatible != NULL);
  PmfBuffer *prefix = NULL;
  // The version stays 0 for MP4, MJ2 and ISML; only QT and 3GP set another value.
  guint32 major = 0, version = 0;
  GList *compatible = NULL;
  switch (format) {
    case PMF_QT_MUX_FORMAT_QT:
      // The two trailing spaces belong to the brand. Without them the macro would read past the
      // end of the literal.
      major = FOURCC("qt  ");
      version = 0x20050300;
      break;
    case PMF_QT_MUX_FORMAT_MP4:
      major = FOURCC("mp42");
      compatible = brand_list({"mp41", "isom", "iso2"});
      break;
    case PMF_QT_MUX_FORMAT_3GP:
      brand_3gp(moov, &major, &version);
      // Both conditions are needed for 3gr6: faststart must be nonzero and no chunk may last
      // longer than one second. A longest chunk of exactly PMF_SECOND still qualifies, one of 1.5
      // seconds does not.
      if (faststart && longest_chunk <= PMF_SECOND)
        compatible = brand_list({"3gr6"});
      // The first list is still NULL when 3gr6 was not added, which g_list_concat accepts. It
      // relinks the nodes of both lists into one, so neither may be freed separately. The result
      // is 3gr6, isom, iso2 or just isom, iso2.
      compatible = g_list_concat(compatible, brand_list({"isom", "iso2"}));
      break;
    case PMF_QT_MUX_FORMAT_MJ2: {
      static const guint8 kSignature[12] = {0x00, 0x00, 0x00, 0x0C, 'j',  'P',
                                            ' ',  ' ',  0x0D, 0x0A, 0x87, 0x0A};
      major = FOURCC("mjp2");
      compatible = brand_list({"isom", "iso2"});
      // The buffer size and the copy length both come from the array, so they stay equal if its
      // contents change. The caller gets a buffer of its own and not a pointer to the static
      // bytes.
      prefix = pmf_buffer_new_and_alloc(sizeof kSignature);
      memcpy(PMF_BUFFER_DATA(prefix), kSignature, sizeof kSignature);
      break;
    }
    case PMF_QT_MUX_FORMAT_ISML:
      major = FOURCC("isml");
      compatible = brand_list({"iso2"});
      break;
    // NONE and unknown values are not reported as errors: the caller gets major 0, version 0, no
    // prefix and no compatible brands. Each format with a case above sets a major brand.
    default:
      break;
  }
  *_prefix = prefix;
  *_major = major;
  *_version = version;
  *_compatible = compatible;
}
