// The "playbackfakes" test module: sources for URI schemes no module of the tree serves, and a
// demuxer and decoders of chosen ranks and classifications, for the decoding bins' tests.
//
// Sources (URI handlers):
//   "fakehttpsrc" ("http", "https"): serves the file named by the URI's path
//     ("http://host/tmp/a.mp3" serves /tmp/a.mp3) in push mode only, as a network source
//     would: no pull, no seeking. It answers its size in bytes unless the URI's query says
//     "?size=unknown". Properties "iradio-mode" and "connection-speed" (kbps) record what it
//     was given.
//   "fakecddasrc" ("cdda"): a bin with "cdda://N" (default 1) source pads "src0"... made when
//     the URI is set,
//     each raw audio of a live "audiotestsrc" giving "num-buffers" 5.
//   "fakedynsrc" ("pmfdyn"): makes its pads when going to PAUSED, then no-more-pads: two
//     pads "src0" and "src1" each serving the file named by the URI's path
//     ("pmfdyn:///tmp/a.mp3") in push mode, non-raw.
//   "fakerawsrc" ("pmfraw"): raw audio (kFakeDecodedCaps) in time, 100 ms buffers of
//     silence timestamped from 0 for "pmfraw://localhost/?ms=N" (default 1000) ms; seeks in
//     time at any rate, starting on the 100 ms grid; answers its duration.
// Demuxer and decoders:
//   "fakedemux" ("Codec/Demuxer", primary): "application/x-pmf-fake-container" (a type finder
//     knows it by its first eight bytes "PMFFAKEC"): a byte with the number of streams N,
//     then packets of a stream byte, a 32-bit big-endian length and the payload (a stream byte
//     with its top bit set: a tag event with the payload's 32-bit bitrate). Makes N pads
//     "src%d" with caps "application/x-pmf-fake-stream, id=(int)i" once it read the header,
//     then no-more-pads; each packet goes out of its stream's pad. "no-more-pads" FALSE: it
//     never says so.
//   "fakedec" ("Codec/Decoder/Audio", primary): "application/x-pmf-fake-stream" to
//     kFakeDecodedCaps, each buffer as it came.
//     Records "subtitle-encoding". Answers queries per stream n: position 5 + n s, duration
//     10 + n s, seekable only for stream 0, latency live for stream 1 with minimum n + 1 ms
//     and maximum none for stream 0, else 50 ms.
//   "fakebrokendec" (same, rank primary + 1): posts an error and fails to reach READY.
//   "FakeMpegAudioDec" (a type, registered as a factory by the tests that want it,
//     "Codec/Decoder/Audio"): parsed MPEG audio to 16-bit raw audio, silence of each frame's
//     duration.
//   "FakeDvdVideoDec" and "FakeDvdAudioDec" (types, registered as factories by the tests that
//     want them, "Codec/Decoder/Video" and "Codec/Decoder/Audio"): MPEG-1/2 video to one I420
//     frame per picture (pixel aspect ratio 1/1, allocated downstream), and the DVD audio
//     formats to silence as long as their frames.
// Subtitle renderers, parsers and overlays (playback_fakes_subtitle.cpp), for the subtitle
// overlay's tests: renderers "fakesubrenderer" (primary, "enable"), "fakesubrenderer-b"
// (primary, "silent") and "fakesurfacerenderer" (secondary, "video/x-surface") of
// "application/x-pmf-fake-subtitle"; "fakesubrenderer-mute" of
// "application/x-pmf-fake-unsilenced" without a silencing property; the parser
// "fakesubparser" ("application/x-pmf-fake-rawsub" to "application/x-pmf-fake-parsedsub") and
// the overlay "fakesuboverlay" of its output; the parser "fakesubparser-orphan"
// ("application/x-pmf-fake-orphansub") whose output nothing draws; and renderers the overlay's
// registry filter refuses (rank 63, a video input named "videosink", a "video_sink" of
// presence sometimes) and "fakesubrenderer-twoinputs" with the subtitle inputs "text" then
// "subtitle". Renderers pass video on and count the subtitle buffers ("subtitles"), posting
// an error for one whose bytes start with "error", and count the new-segment events of both
// inputs ("segments"); parsers pass subtitles on with their
// output caps and record "video-fps"; all record "font-desc" and "subtitle-encoding".
#pragma once

#include <pmf/pmf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pmf::test {

inline constexpr const char *kFakeDecodedCaps =
    "audio/x-raw-int, endianness=(int)1234, signed=(boolean)true, width=(int)16, "
    "depth=(int)16, rate=(int)8000, channels=(int)1";

// A fake container of |streams| streams, each with |packets| packets of |size| bytes whose
// bytes are the stream's number; stream i starts with a bitrate tag of |bitrates|[i] when
// that is given and not 0.
inline std::vector<std::uint8_t> make_fake_container(
    int streams, int packets, int size, const std::vector<std::uint32_t> &bitrates = {}) {
  std::vector<std::uint8_t> out = {
      'P', 'M', 'F', 'F', 'A', 'K', 'E', 'C', static_cast<std::uint8_t>(streams)};
  for (size_t s = 0; s < bitrates.size(); ++s) {
    if (!bitrates[s])
      continue;
    const std::uint32_t b = bitrates[s];
    out.insert(out.end(), {static_cast<std::uint8_t>(0x80 | s), 0, 0, 0, 4,
                           static_cast<std::uint8_t>(b >> 24), static_cast<std::uint8_t>(b >> 16),
                           static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b)});
  }
  for (int p = 0; p < packets; ++p) {
    for (int s = 0; s < streams; ++s) {
      out.push_back(static_cast<std::uint8_t>(s));
      out.push_back(0);
      out.push_back(0);
      out.push_back(static_cast<std::uint8_t>(size >> 8));
      out.push_back(static_cast<std::uint8_t>(size & 0xff));
      out.insert(out.end(), size, static_cast<std::uint8_t>(s));
    }
  }
  return out;
}

// Registers the subtitle fakes with |plugin|; whether every registration succeeded.
gboolean register_subtitle_fakes(PmfPlugin *plugin);

}  // namespace pmf::test
