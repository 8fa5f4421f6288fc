// MPEG-1, -2 and -2.5 audio, layers I to III, behind any ID3v2 tags. Headers are read by the
// audio library's decoder, the one the MPEG audio parser uses.
#include <pmf/audio/mpegaudioheader.h>
#include <pmf/cxx/bytecursor.h>

#include "plugins-vellam/pmf/typefind/finders.h"
#include "plugins-vellam/pmf/typefind/framechain.h"

namespace pmf::typefind {

namespace {

using audio::MpegAudioHeaderFault;

constexpr guint kHeaderSize = 4;
constexpr guint kWantedFrames = 6;
constexpr guint kSearchRange = 64 * 1024;
// Free-format frames: how far the next header is looked for, and how many candidates are
// measured at most, so that a stream full of false syncs costs bounded work.
constexpr guint kMinFreeFrameLength = 24;
constexpr guint kMaxFreeFrameLength = 4096;
constexpr guint kMaxFreeCandidates = 16;
// Key bit of free-format frames, so that a chain never mixes them with others.
constexpr guint32 kFreeFormatKey = 1u << 12;
// The bits of a free-format header that the next one repeats: those every frame of a stream
// shares, and the bitrate index 0.
constexpr guint32 kFreeFormatMatchMask = audio::kMpegAudioHeaderMatchMask | 0xF000u;

// Version, layer and sample-rate index: what stays the same in one stream.
guint32 frame_key(guint32 word) {
  guint32 layer = 4 - ((word >> 17) & 3);
  return (((word >> 19) & 3) << 8) | (layer << 4) | ((word >> 10) & 3);
}

// The frame a four-byte header describes. Emphasis 2 is reserved and refused; free-format
// frames say nothing of their length here (see find_free_format_frames).
std::optional<Frame> parse_header(const guint8 *h) {
  guint32 word = load_be<guint32>(h);
  if (audio::mpeg_audio_header_fault(word) != MpegAudioHeaderFault::kNone ||
      audio::mpeg_audio_header_reserved_emphasis(word))
    return std::nullopt;
  return Frame{audio::mpeg_audio_header_parse(word).frame_length, frame_key(word)};
}

bool is_free_format(guint32 word) {
  return audio::mpeg_audio_header_fault(word) == MpegAudioHeaderFault::kFreeFormat &&
         !audio::mpeg_audio_header_reserved_emphasis(word) &&
         ((word >> 10) & 3) != 3;  // the sample-rate check comes after the bitrate's
}

// The length without padding of the free-format frame whose header |word| is at |offset|: the
// distance to the next header that agrees with it, less its padding, as decoders measure it.
guint free_frame_size(Probe &probe, guint64 offset, guint32 word) {
  const audio::MpegAudioHeader header = audio::mpeg_audio_header_parse(word);
  const guint padding = guint(header.padding) * audio::mpeg_audio_slot_size(header.layer);
  Scanner scanner(probe, offset + kMinFreeFrameLength);
  while (scanner.offset() <= offset + kMaxFreeFrameLength && scanner.ensure(kHeaderSize)) {
    guint32 next = load_be<guint32>(scanner.data());
    if ((next & kFreeFormatMatchMask) == (word & kFreeFormatMatchMask))
      return guint(scanner.offset() - offset) - padding;
    scanner.advance(1);
  }
  return 0;
}

// Free-format streams keep one frame length, plus padding, through the stream: it is taken
// from the first candidate and the frames after it are followed with it.
FrameChain find_free_format_frames(Probe &probe, guint64 start) {
  Scanner scanner(probe, start);
  guint candidates = 0;
  while (scanner.offset() < start + kSearchRange && candidates < kMaxFreeCandidates &&
         scanner.ensure(kHeaderSize)) {
    guint32 word = load_be<guint32>(scanner.data());
    if (is_free_format(word)) {
      candidates++;
      if (guint size = free_frame_size(probe, scanner.offset(), word)) {
        auto parse = [size, word](const guint8 *h) -> std::optional<Frame> {
          guint32 next = load_be<guint32>(h);
          if ((next & kFreeFormatMatchMask) != (word & kFreeFormatMatchMask) ||
              audio::mpeg_audio_header_reserved_emphasis(next))
            return std::nullopt;
          audio::MpegAudioHeader header = audio::mpeg_audio_header_parse(next);
          guint padding = guint(header.padding) * audio::mpeg_audio_slot_size(header.layer);
          return Frame{size + padding, frame_key(next) | kFreeFormatKey};
        };
        FrameChain chain =
            follow_frames(probe, scanner.offset(), kHeaderSize, kWantedFrames, parse);
        if (chain.frames >= 2)
          return chain;
      }
    }
    scanner.advance(1);
  }
  return {};
}

}  // namespace

void find_mpeg_audio(Probe &probe) {
  guint64 start = skip_id3v2(probe);
  FrameChain chain =
      find_frames(probe, start, kSearchRange, kHeaderSize, kWantedFrames, parse_header);
  if (chain.frames < 2)
    chain = find_free_format_frames(probe, start);
  guint probability =
      sync_probability(chain.frames, kWantedFrames, chain.offset == start, chain.to_end);
  if (probability == 0)
    return;
  gint layer = static_cast<gint>((chain.key >> 4) & 0xf);
  probe.suggest(probability, pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1,
                                                 "layer", G_TYPE_INT, layer, nullptr));
}

}  // namespace pmf::typefind
