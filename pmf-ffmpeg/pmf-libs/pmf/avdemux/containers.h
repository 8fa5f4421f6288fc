// The containers the demuxer type is registered for: one row per element type.
#pragma once

#include <glib.h>

namespace pmf::avdemux {

// Constant rows of strings, each tying the names and descriptions of one element type to a
// libavformat input format and the caps accepted for it. They point at string literals, so they
// last as long as the program and nothing frees them. Being inline, each row is one object with
// one address in every source that includes it.
struct Container {
  // The rows are filled by position and every field is a string, so the compiler would not notice
  // two swapped values or a changed field order.
  const char *factory_name;  // "qtdemux"
  const char *type_name;     // "PmfQTDemux"
  // One name is enough where libavformat lists several for a format, as it does for "mov" and
  // "matroska".
  const char *av_format;     // libavformat's input format name
  const char *longname;
  const char *klass;  // "Codec/Demuxer"
  const char *description;
  const char *sink_caps;  // what our typefinders give for the container
};

// MP4, M4A, 3GP and Motion JPEG 2000 files share QuickTime's box structure, so one row takes them
// all.
inline constexpr Container kQtDemux = {
    "qtdemux",
    "PmfQTDemux",
    "mov",
    "QuickTime demuxer",
    "Codec/Demuxer",
    "Demultiplex a QuickTime file into audio and video streams",
    "video/quicktime; video/mj2; audio/x-m4a; application/x-3gp"};
// WebM is a subset of Matroska and needs no row of its own.
inline constexpr Container kMatroskaDemux = {
    "matroskademux",
    "PmfMatroskaDemux",
    "matroska",
    "Matroska demuxer",
    "Codec/Demuxer",
    "Demuxes Matroska/WebM streams into video/audio/subtitles",
    "video/x-matroska; video/webm; audio/x-matroska; audio/webm"};
inline constexpr Container kAviDemux = {
    "avidemux",       "PmfAviDemux",   "avi",
    "Avi demuxer",    "Codec/Demuxer", "Demultiplex an avi file into audio and video",
    "video/x-msvideo"};
inline constexpr Container kFlvDemux = {"flvdemux",      "PmfFlvDemux",
                                        "flv",           "FLV Demuxer",
                                        "Codec/Demuxer", "Demux FLV feeds into digital streams",
                                        "video/x-flv"};

inline constexpr Container kAsfDemux = {"asfdemux",      "PmfASFDemux",
                                        "asf",           "ASF Demuxer",
                                        "Codec/Demuxer", "Demultiplexes ASF Streams",
                                        "video/x-ms-asf"};
inline constexpr Container kRmDemux = {"rmdemux",
                                       "PmfRMDemux",
                                       "rm",
                                       "RealMedia Demuxer",
                                       "Codec/Demuxer",
                                       "Demultiplex a RealMedia file into audio and video streams",
                                       "application/vnd.rn-realmedia"};
inline constexpr Container kAiffParse = {
    "aiffparse",          "PmfAiffParse",        "aiff",
    "AIFF audio demuxer", "Codec/Demuxer/Audio", "Parse a .aiff file into raw audio",
    "audio/x-aiff"};

}  // namespace pmf::avdemux
