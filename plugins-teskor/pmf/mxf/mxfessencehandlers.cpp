// The essence handlers of AES/BWF audio, A-law audio, D-10, DV-DIF, JPEG 2000, MPEG,
// uncompressed pictures and VC-3: one row each, told apart by the mapping byte of the MXF
// generic container label (SMPTE 379M).
#include "plugins-teskor/pmf/mxf/mxfessencehandlers.h"

#include <cstring>

namespace {

// Matches timeline tracks to essence kinds by their container labels and supplies fixed caps and a
// codec tag for each kind. Each table row is bound at compile time to its own pair of callbacks,
// which an init function puts in the shared handler registry. A lookup there runs the label test
// first; the caps callback of the chosen handler then reads the same row.
struct Essence {
  guint8 mappings[4];  // the generic container's mapping kinds of this essence, 0 ended
  const char *caps;
  const char *codec_tag;
  const char *codec;
};

// Row positions matter: the init functions pick rows by index, so a row inserted in the middle
// shifts the ones after it. No mapping byte occurs in two rows, so a single label fits one row at
// most.
constexpr Essence kEssences[] = {
    {{0x06, 0x03}, "audio/x-raw-int", PMF_TAG_AUDIO_CODEC, "Uncompressed audio"},
    {{0x0a}, "audio/x-alaw", PMF_TAG_AUDIO_CODEC, "A-law encoded audio"},
    {{0x01},
     "video/mpeg, mpegversion = (int) 2, systemstream = (boolean) false",
     PMF_TAG_VIDEO_CODEC,
     "SMPTE D-10 Video"},
    {{0x02}, "video/x-dv, systemstream = (boolean) false", PMF_TAG_VIDEO_CODEC, "DV"},
    {{0x0c}, "image/x-jpc", PMF_TAG_VIDEO_CODEC, "JPEG 2000"},
    {{0x04, 0x07, 0x08, 0x10},
     "video/mpeg, systemstream = (boolean) false",
     PMF_TAG_VIDEO_CODEC,
     "MPEG video"},
    {{0x05}, "video/x-raw-yuv", PMF_TAG_VIDEO_CODEC, "Uncompressed video"},
    {{0x11}, "video/x-dnxhd", PMF_TAG_VIDEO_CODEC, "VC-3 Video"},
};

// A generic container label (06.0e.2b.34.04.01.01.vv.0d.01.03.01.02.mm) of mapping |mapping|.
bool is_generic_container(const MXFUL &ul, guint8 mapping) {
  static constexpr guint8 kPrefix[7] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01};
  static constexpr guint8 kGc[5] = {0x0d, 0x01, 0x03, 0x01, 0x02};
  // Byte 7, the version, is skipped and bytes 14 and 15 are not looked at; with mapping 0x0a, byte
  // 13 must be 0x0a.
  return memcmp(ul.u, kPrefix, 7) == 0 && memcmp(ul.u + 8, kGc, 5) == 0 && ul.u[13] == mapping;
}

template <size_t Row>
gboolean handles_track(const MXFMetadataTimelineTrack *track) {
  for (guint i = 0; i < track->n_essence_containers; i++) {
    for (guint8 mapping : kEssences[Row].mappings) {
      // Unused slots are zero-filled, and without the zero test a label whose byte 13 is 0 would
      // match every row with spare slots.
      if (mapping != 0 && is_generic_container(track->essence_containers[i], mapping))
        return TRUE;
    }
  }
  return FALSE;
}

template <size_t Row>
PmfCaps *create_caps(const MXFMetadataTimelineTrack *, PmfTagList **tags) {
  // An existing list is extended, so tags the caller already gathered survive.
  if (*tags == nullptr)
    *tags = pmf_tag_list_new();
  pmf_tag_list_add(*tags, PMF_TAG_MERGE_APPEND, kEssences[Row].codec_tag, kEssences[Row].codec,
                   NULL);
  return pmf_caps_from_string(kEssences[Row].caps);
}

// The callbacks receive no row argument, hence one instance per row; its static storage keeps the
// registered pointer valid.
template <size_t Row>
constexpr MXFEssenceElementHandler kHandler = {handles_track<Row>, create_caps<Row>};

}  // namespace

void mxf_aes_bwf_init(void) {
  mxf_essence_element_handler_register(&kHandler<0>);
}
void mxf_alaw_init(void) {
  mxf_essence_element_handler_register(&kHandler<1>);
}
void mxf_d10_init(void) {
  mxf_essence_element_handler_register(&kHandler<2>);
}
void mxf_dv_dif_init(void) {
  mxf_essence_element_handler_register(&kHandler<3>);
}
void mxf_jpeg2000_init(void) {
  mxf_essence_element_handler_register(&kHandler<4>);
}
void mxf_mpeg_init(void) {
  mxf_essence_element_handler_register(&kHandler<5>);
}
void mxf_up_init(void) {
  mxf_essence_element_handler_register(&kHandler<6>);
}
void mxf_vc3_init(void) {
  mxf_essence_element_handler_register(&kHandler<7>);
}
