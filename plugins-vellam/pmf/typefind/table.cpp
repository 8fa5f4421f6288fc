/*
 * Holds a constant table that ties a format's name to a rank, find function, file extensions and
 * caps, and hands it out as a span. plugin_init passes that span to register_table, with
 * register_finder as the step that turns a row into a registration under the shared callback
 * run_finder. Rank only orders the finders; how sure a match is comes from the probability that
 * the find function suggests.
 */
#include "plugins-vellam/pmf/typefind/table.h"

#include <pmf/pmfpluginfeature.h>

#include <array>

#include "plugins-vellam/pmf/typefind/finders.h"

namespace pmf::typefind {

namespace {

// Finders are tried from the highest rank down.
constexpr guint kPrimary = PMF_RANK_PRIMARY;
// Elementary MPEG video sits here, below the system stream finder that shares its mpeg and mpg
// extensions, so the system stream is tried first.
constexpr guint kSecondary = PMF_RANK_SECONDARY;
// find_plain_text accepts readable UTF-8 in general, subtitles included, so it ranks behind
// finders that look for a definite signature. Next to the subtitle finders of the same rank, its
// POSSIBLE at most loses to their LIKELY or more.
constexpr guint kMarginal = PMF_RANK_MARGINAL;

// Extensions are split at commas without trimming: "mpc,mpp,mp+" gives three entries, and a space
// after a comma would become part of the next one. An extension may stand in several rows, as txt
// does in three. The caps have to cover what the find function can suggest: find_mpeg_ts sets
// packetsize to 188, 192, 204 or 208, so a size added there must be added here too.
constexpr auto kFinders = std::to_array<FinderInfo>({
    {"video/mpegts", kPrimary, find_mpeg_ts, "ts,mts,m2ts",
     "video/mpegts, systemstream=(boolean)true, packetsize=(int){ 188, 192, 204, 208 }"},
    {"video/mpeg-sys", kPrimary, find_mpeg_ps, "mpe,mpeg,mpg,vob",
     "video/mpeg, systemstream=(boolean)true, mpegversion=(int)[ 1, 2 ]"},
    {"video/mpeg-elementary", kSecondary, find_mpeg_video, "mpv,mpeg,mpg,m1v,m2v",
     "video/mpeg, systemstream=(boolean)false, mpegversion=(int)[ 1, 2 ]"},
    {"video/mpeg4", kPrimary, find_mpeg4_video, "m4v",
     "video/mpeg, systemstream=(boolean)false, mpegversion=(int)4"},
    {"video/x-h264", kPrimary, find_h264, "h264,x264,264,avc",
     "video/x-h264, stream-format=(string)byte-stream"},
    {"audio/mpeg", kPrimary, find_mpeg_audio, "mp3,mp2,mp1,mpga",
     "audio/mpeg, mpegversion=(int)1, layer=(int)[ 1, 3 ]"},
    {"audio/aac", kSecondary, find_aac_adts, "aac,adts",
     "audio/mpeg, mpegversion=(int){ 2, 4 }, stream-format=(string)adts"},
    {"audio/x-aac-adif", kSecondary, find_aac_adif, "adif",
     "audio/mpeg, mpegversion=(int)4, stream-format=(string)adif"},
    {"audio/x-ac3", kPrimary, find_ac3, "ac3", "audio/x-ac3"},
    {"audio/x-dts", kSecondary, find_dts, "dts", "audio/x-dts"},
    {"audio/x-ttafile", kPrimary, find_tta, "tta", "audio/x-ttafile"},
    {"audio/x-musepack", kPrimary, find_musepack, "mpc,mpp,mp+",
     "audio/x-musepack, streamversion=(int){ 7, 8 }"},
    {"audio/x-flac", kPrimary, find_flac, "flac", "audio/x-flac"},
    {"audio/x-aiff", kSecondary, find_aiff, "aiff,aif,aifc", "audio/x-aiff"},
    {"audio/x-au", kMarginal, find_au, "au,snd", "audio/x-au"},
    {"audio/x-wav", kPrimary, find_wav, "wav", "audio/x-wav"},
    {"video/x-msvideo", kPrimary, find_avi, "avi", "video/x-msvideo"},
    {"video/x-cdxa", kPrimary, find_cdxa, "dat", "video/x-cdxa"},
    {"audio/riff-midi", kSecondary, find_riff_midi, "mid,midi,rmi", "audio/riff-midi"},
    {"application/ogg", kPrimary, find_ogg, "ogg,oga,ogv,ogm,ogx,spx,anx,axa,axv",
     "application/ogg"},
    {"video/x-matroska", kPrimary, find_matroska, "mkv,mka,mk3d", "video/x-matroska"},
    {"video/webm", kPrimary, find_webm, "webm", "video/webm"},
    {"video/quicktime", kSecondary, find_quicktime, "mov,mp4,m4v,m4a,m4b,3gp,3g2",
     "video/quicktime; video/quicktime, variant=(string)iso; audio/x-m4a; application/x-3gp; "
     "video/mj2"},
    {"video/x-ms-asf", kSecondary, find_asf, "asf,wm,wma,wmv", "video/x-ms-asf"},
    {"video/x-flv", kSecondary, find_flv, "flv", "video/x-flv"},
    {"application/mxf", kPrimary, find_mxf, "mxf", "application/mxf"},
    {"video/x-ivf", kSecondary, find_ivf, "ivf", "video/x-ivf"},
    {"video/x-mve", kSecondary, find_mve, "mve", "video/x-mve"},
    {"video/x-dv", kSecondary, find_dv, "dv,dif",
     "video/x-dv, systemstream=(boolean)true, format=(string){ PAL, NTSC }"},
    {"image/jpeg", kPrimary, find_jpeg, "jpg,jpe,jpeg", "image/jpeg"},
    {"image/png", kPrimary, find_png, "png", "image/png"},
    {"image/gif", kPrimary, find_gif, "gif", "image/gif"},
    {"image/bmp", kPrimary, find_bmp, "bmp", "image/bmp"},
    {"image/jp2", kPrimary, find_jp2, "jp2,mj2", "image/jp2; video/mj2"},
    {"image/x-jpc", kPrimary, find_jpc, "j2k,jpc,j2c", "image/x-jpc"},
    {"image/x-j2c", kPrimary, find_j2c, "j2c", "image/x-j2c"},
    {"image/svg+xml", kSecondary, find_svg, "svg", "image/svg+xml"},
    {"audio/x-nsf", kSecondary, find_nsf, "nsf", "audio/x-nsf"},
    {"audio/x-gym", kSecondary, find_gym, "gym", "audio/x-gym"},
    {"audio/x-vgm", kSecondary, find_vgm, "vgm", "audio/x-vgm"},
    {"audio/x-spc", kSecondary, find_spc, "spc", "audio/x-spc"},
    {"audio/midi", kPrimary, find_midi, "mid,midi", "audio/midi"},
    {"application/sdp", kSecondary, find_sdp, "sdp", "application/sdp"},
    {"application/x-subtitle", kMarginal, find_subrip, "srt,txt", "application/x-subtitle"},
    {"application/x-subtitle-mpl2", kMarginal, find_mpl2, "txt,mpl", "application/x-subtitle-mpl2"},
    {"application/x-subtitle-sami", kMarginal, find_sami, "smi,sami",
     "application/x-subtitle-sami"},
    {"text/plain", kMarginal, find_plain_text, "txt", "text/plain"},
});

}  // namespace

// The span points into static storage and copies nothing. register_finder registers the address of
// the row it is given, so the rows must stay in place for as long as finders can run.
std::span<const FinderInfo> finders() {
  return kFinders;
}

}  // namespace pmf::typefind
