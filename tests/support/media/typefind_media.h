// The media files that make-typefind-media.sh writes, with the caps that type finding must
// give each and the least probability it must give them with over the whole file, whether the
// file's length is known or not.
#pragma once

#include <pmf/pmf.h>

#include <ostream>

namespace pmf::test {

// Pairs each sample file with the caps and the lowest probability that a type finding test should
// accept for it. A test walks the table, opens the named file and compares what was found with the
// row; the stream operator lets a failure be reported by file name. The rows hold pointers to
// string literals, so they need no set-up and no release.
struct TypeFindMedia {
  // A bare name without a directory, which whoever opens the file has to put in front.
  const char *file;
  const gchar *caps;
  // A floor and not an exact value: a finder that is surer than this still passes.
  guint min_probability;
};

// Lives in the same namespace as the struct, so that argument-dependent lookup finds it from code
// that streams a row, such as a test framework printing its parameter.
inline std::ostream &operator<<(std::ostream &out, const TypeFindMedia &media) {
  return out << media.file;
}

// Being inline, the table is one object for the whole program however many sources include it.
// Several rows share a media type and differ in a field alone: ts.ts and m2ts.m2ts in packetsize
// (188 and 192), video.mp4 and video.mov in the variant that the second does not list. Comparing
// the media type by itself would therefore not tell them apart. plain.txt is the one row content
// with PMF_TYPE_FIND_POSSIBLE.
inline constexpr TypeFindMedia kTypeFindMedia[] = {
    {"ts.ts", "video/mpegts, systemstream=(boolean)true, packetsize=(int)188",
     PMF_TYPE_FIND_NEARLY_CERTAIN},
    {"m2ts.m2ts", "video/mpegts, systemstream=(boolean)true, packetsize=(int)192",
     PMF_TYPE_FIND_NEARLY_CERTAIN},
    {"system.mpg", "video/mpeg, systemstream=(boolean)true, mpegversion=(int)1",
     PMF_TYPE_FIND_NEARLY_CERTAIN},
    {"program.vob", "video/mpeg, systemstream=(boolean)true, mpegversion=(int)2",
     PMF_TYPE_FIND_NEARLY_CERTAIN},
    {"video.m1v", "video/mpeg, systemstream=(boolean)false, mpegversion=(int)1",
     PMF_TYPE_FIND_NEARLY_CERTAIN},
    {"video.m2v", "video/mpeg, systemstream=(boolean)false, mpegversion=(int)2",
     PMF_TYPE_FIND_NEARLY_CERTAIN},
    {"video.m4v", "video/mpeg, systemstream=(boolean)false, mpegversion=(int)4",
     PMF_TYPE_FIND_NEARLY_CERTAIN},
    {"video.h264", "video/x-h264, stream-format=(string)byte-stream", PMF_TYPE_FIND_NEARLY_CERTAIN},
    {"audio.mp3", "audio/mpeg, mpegversion=(int)1, layer=(int)3", PMF_TYPE_FIND_NEARLY_CERTAIN},
    {"audio.mp2", "audio/mpeg, mpegversion=(int)1, layer=(int)2", PMF_TYPE_FIND_NEARLY_CERTAIN},
    {"audio_freeformat.mp3", "audio/mpeg, mpegversion=(int)1, layer=(int)3",
     PMF_TYPE_FIND_NEARLY_CERTAIN},
    {"audio.aac", "audio/mpeg, mpegversion=(int)4, stream-format=(string)adts",
     PMF_TYPE_FIND_NEARLY_CERTAIN},
    {"audio.ac3", "audio/x-ac3", PMF_TYPE_FIND_NEARLY_CERTAIN},
    {"audio.dts", "audio/x-dts", PMF_TYPE_FIND_NEARLY_CERTAIN},
    {"audio.tta", "audio/x-ttafile", PMF_TYPE_FIND_MAXIMUM},
    {"audio.flac", "audio/x-flac", PMF_TYPE_FIND_MAXIMUM},
    {"audio.ogg", "application/ogg", PMF_TYPE_FIND_MAXIMUM},
    {"audio.wav", "audio/x-wav", PMF_TYPE_FIND_MAXIMUM},
    {"audio.aiff", "audio/x-aiff", PMF_TYPE_FIND_MAXIMUM},
    {"audio.au", "audio/x-au", PMF_TYPE_FIND_MAXIMUM},
    {"video.ivf", "video/x-ivf", PMF_TYPE_FIND_MAXIMUM},
    {"video.mkv", "video/x-matroska", PMF_TYPE_FIND_MAXIMUM},
    {"video.webm", "video/webm", PMF_TYPE_FIND_MAXIMUM},
    {"video.mp4", "video/quicktime, variant=(string)iso", PMF_TYPE_FIND_MAXIMUM},
    {"video.mov", "video/quicktime", PMF_TYPE_FIND_MAXIMUM},
    {"audio.m4a", "audio/x-m4a", PMF_TYPE_FIND_MAXIMUM},
    {"video.3gp", "application/x-3gp", PMF_TYPE_FIND_MAXIMUM},
    {"video.avi", "video/x-msvideo", PMF_TYPE_FIND_MAXIMUM},
    {"video.asf", "video/x-ms-asf", PMF_TYPE_FIND_MAXIMUM},
    {"video.flv", "video/x-flv", PMF_TYPE_FIND_MAXIMUM},
    {"video.mxf", "application/mxf", PMF_TYPE_FIND_MAXIMUM},
    {"pal.dv", "video/x-dv, systemstream=(boolean)true, format=(string)PAL", PMF_TYPE_FIND_MAXIMUM},
    {"ntsc.dv", "video/x-dv, systemstream=(boolean)true, format=(string)NTSC",
     PMF_TYPE_FIND_MAXIMUM},
    {"image.jpg", "image/jpeg", PMF_TYPE_FIND_MAXIMUM},
    {"image.png", "image/png", PMF_TYPE_FIND_MAXIMUM},
    {"image.gif", "image/gif", PMF_TYPE_FIND_MAXIMUM},
    {"image.bmp", "image/bmp", PMF_TYPE_FIND_MAXIMUM},
    {"image.jp2", "image/jp2", PMF_TYPE_FIND_MAXIMUM},
    {"image.j2k", "image/x-jpc", PMF_TYPE_FIND_MAXIMUM},
    {"subtitles.srt", "application/x-subtitle", PMF_TYPE_FIND_MAXIMUM},
    {"subtitles.mpl", "application/x-subtitle-mpl2", PMF_TYPE_FIND_NEARLY_CERTAIN},
    {"subtitles.smi", "application/x-subtitle-sami", PMF_TYPE_FIND_MAXIMUM},
    {"session.sdp", "application/sdp", PMF_TYPE_FIND_MAXIMUM},
    {"drawing.svg", "image/svg+xml", PMF_TYPE_FIND_MAXIMUM},
    {"plain.txt", "text/plain", PMF_TYPE_FIND_POSSIBLE},
};

}  // namespace pmf::test
