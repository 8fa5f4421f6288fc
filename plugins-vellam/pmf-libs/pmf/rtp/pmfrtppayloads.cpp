// The table of RTP payload formats and its two look-ups.

#include <pmf/rtp/pmfrtppayloads.h>

#include <cstring>
#include <iterator>

namespace {

// In look-up order: the static payload types, then the formats without a static number;
// a row without media ends the table.
constexpr PmfRTPPayloadInfo kPayloads[] = {
    {0, "audio", "PCMU", 8000, "1", 64000},
    {3, "audio", "GSM", 8000, "1", 0},
    {4, "audio", "G723", 8000, "1", 0},
    {5, "audio", "DVI4", 8000, "1", 32000},
    {6, "audio", "DVI4", 16000, "1", 64000},
    {7, "audio", "LPC", 8000, "1", 0},
    {8, "audio", "PCMA", 8000, "1", 64000},
    {9, "audio", "G722", 8000, "1", 64000},
    {10, "audio", "L16", 44100, "2", 1411200},
    {11, "audio", "L16", 44100, "1", 705600},
    {12, "audio", "QCELP", 8000, "1", 0},
    {13, "audio", "CN", 8000, "1", 0},
    {14, "audio", "MPA", 90000, nullptr, 0},
    {15, "audio", "G728", 8000, "1", 0},
    {16, "audio", "DVI4", 11025, "1", 44100},
    {17, "audio", "DVI4", 22050, "1", 88200},
    {18, "audio", "G729", 8000, "1", 0},
    {25, "video", "CelB", 90000, nullptr, 0},
    {26, "video", "JPEG", 90000, nullptr, 0},
    {28, "video", "nv", 90000, nullptr, 0},
    {31, "video", "H261", 90000, nullptr, 0},
    {32, "video", "MPV", 90000, nullptr, 0},
    {33, "video", "MP2T", 90000, nullptr, 0},
    {34, "video", "H263", 90000, nullptr, 0},
    {255, "application", "parityfec", 0, nullptr, 0},
    {255, "application", "rtx", 0, nullptr, 0},
    {255, "audio", "AMR", 8000, nullptr, 0},
    {255, "audio", "AMR-WB", 16000, nullptr, 0},
    {255, "audio", "DAT12", 0, nullptr, 0},
    {255, "audio", "dsr-es201108", 0, nullptr, 0},
    {255, "audio", "EVRC", 8000, "1", 0},
    {255, "audio", "EVRC0", 8000, "1", 0},
    {255, "audio", "EVRC1", 8000, "1", 0},
    {255, "audio", "EVRCB", 8000, "1", 0},
    {255, "audio", "EVRCB0", 8000, "1", 0},
    {255, "audio", "EVRCB1", 8000, "1", 0},
    {255, "audio", "G7221", 16000, "1", 0},
    {255, "audio", "G726-16", 8000, "1", 0},
    {255, "audio", "G726-24", 8000, "1", 0},
    {255, "audio", "G726-32", 8000, "1", 0},
    {255, "audio", "G726-40", 8000, "1", 0},
    {255, "audio", "G729D", 8000, "1", 0},
    {255, "audio", "G729E", 8000, "1", 0},
    {255, "audio", "GSM-EFR", 8000, "1", 0},
    {255, "audio", "L8", 0, nullptr, 0},
    {255, "audio", "RED", 0, nullptr, 0},
    {255, "audio", "rtx", 0, nullptr, 0},
    {255, "audio", "VDVI", 0, "1", 0},
    {255, "audio", "L20", 0, nullptr, 0},
    {255, "audio", "L24", 0, nullptr, 0},
    {255, "audio", "MP4A-LATM", 0, nullptr, 0},
    {255, "audio", "mpa-robust", 90000, nullptr, 0},
    {255, "audio", "parityfec", 0, nullptr, 0},
    {255, "audio", "SMV", 8000, "1", 0},
    {255, "audio", "SMV0", 8000, "1", 0},
    {255, "audio", "t140c", 0, nullptr, 0},
    {255, "audio", "t38", 0, nullptr, 0},
    {255, "audio", "telephone-event", 0, nullptr, 0},
    {255, "audio", "tone", 0, nullptr, 0},
    {255, "audio", "DVI4", 0, nullptr, 0},
    {255, "audio", "G722", 0, nullptr, 0},
    {255, "audio", "G723", 0, nullptr, 0},
    {255, "audio", "G728", 0, nullptr, 0},
    {255, "audio", "G729", 0, nullptr, 0},
    {255, "audio", "GSM", 0, nullptr, 0},
    {255, "audio", "L16", 0, nullptr, 0},
    {255, "audio", "LPC", 0, nullptr, 0},
    {255, "audio", "PCMA", 0, nullptr, 0},
    {255, "audio", "PCMU", 0, nullptr, 0},
    {255, "text", "parityfec", 0, nullptr, 0},
    {255, "text", "red", 1000, nullptr, 0},
    {255, "text", "rtx", 0, nullptr, 0},
    {255, "text", "t140", 1000, nullptr, 0},
    {255, "video", "BMPEG", 90000, nullptr, 0},
    {255, "video", "BT656", 90000, nullptr, 0},
    {255, "video", "DV", 90000, nullptr, 0},
    {255, "video", "H263-1998", 90000, nullptr, 0},
    {255, "video", "H263-2000", 90000, nullptr, 0},
    {255, "video", "MP1S", 90000, nullptr, 0},
    {255, "video", "MP2P", 90000, nullptr, 0},
    {255, "video", "MP4V-ES", 90000, nullptr, 0},
    {255, "video", "parityfec", 0, nullptr, 0},
    {255, "video", "pointer", 90000, nullptr, 0},
    {255, "video", "raw", 90000, nullptr, 0},
    {255, "video", "rtx", 0, nullptr, 0},
    {255, "video", "SMPTE292M", 0, nullptr, 0},
    {255, "video", "vc1", 90000, nullptr, 0},
    {255, "audio", "AC3", 0, nullptr, 0},
    {255, "audio", "ILBC", 8000, nullptr, 0},
    {255, "audio", "MPEG4-GENERIC", 0, nullptr, 0},
    {255, "audio", "SPEEX", 0, nullptr, 0},
    {255, "application", "MPEG4-GENERIC", 0, nullptr, 0},
    {255, "video", "H264", 90000, nullptr, 0},
    {255, "video", "MPEG4-GENERIC", 90000, nullptr, 0},
    {255, "video", "THEORA", 0, nullptr, 0},
    {255, "audio", "VORBIS", 0, nullptr, 0},
    {255, "video", "X-SV3V-ES", 90000, nullptr, 0},
    {255, "video", "X-SORENSON-VIDEO", 90000, nullptr, 0},
    {255, "video", "x-pn-realvideo", 1000, nullptr, 0},
    {255, "audio", "x-pn-realaudio", 1000, nullptr, 0},
    {255, "application", "x-pn-realmedia", 1000, nullptr, 0},
    {0, nullptr, nullptr, 0, nullptr, 0},
};

// Both look-ups walk the table until a null media and return their first match, so a new format
// belongs before the end row, and its place among rows with the same number or name decides which
// one callers get. The count includes the end row: one more format makes 103, and the number here
// must change with it.
static_assert(std::size(kPayloads) == 102, "101 formats and the end row");

}  // namespace

// Scans from the top and returns a pointer into the static table, so the row stays valid for the
// life of the library. Payload type 0 gives PCMU and 8 gives PCMA. A number that no row lists,
// such as 96, gives NULL; formats bound to such numbers have to be found through
// pmf_rtp_payload_info_for_name.
const PmfRTPPayloadInfo *pmf_rtp_payload_info_for_pt(guint8 payload_type) {
  // The end row carries payload type 0 as well, so the loop has to test media before it compares
  // numbers; the end row itself is never returned.
  for (const PmfRTPPayloadInfo *info = kPayloads; info->media; ++info)
    if (info->payload_type == payload_type)
      return info;
  // Callers must test for NULL before reading a field, since gaps in the static numbers, such as 2
  // or 19, end here too.
  return nullptr;
}

// Where a name has several rows, the static ones come first and win. "audio" with "dvi4" gives
// payload type 5 at 8000 Hz, not the rows at 16000, 11025 or 22050 Hz, nor the 255 row without a
// rate; "audio" with "L16" gives type 10, two channels at 44100 Hz. A caller that needs another
// variant must look it up by its number or check the clock rate itself.
const PmfRTPPayloadInfo *pmf_rtp_payload_info_for_name(const gchar *media,
                                                       const gchar *encoding_name) {
  // Both strings are compared with functions that cannot take NULL, so a missing one is reported
  // as a critical and answered with NULL, the same value as for an unknown format.
  g_return_val_if_fail(media != nullptr, nullptr);
  g_return_val_if_fail(encoding_name != nullptr, nullptr);
  // Media has to match as well because one name can stand under several media: "rtx" has rows for
  // application, audio, text and video, and "MPEG4-GENERIC" has a fixed clock rate only under
  // video. "Audio" with a capital matches no row, while "pcmu" finds PCMU.
  for (const PmfRTPPayloadInfo *info = kPayloads; info->media; ++info)
    if (std::strcmp(info->media, media) == 0 &&
        g_ascii_strcasecmp(info->encoding_name, encoding_name) == 0)
      return info;
  return nullptr;
}
