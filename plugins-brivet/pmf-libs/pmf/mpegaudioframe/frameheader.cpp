/*
 * Holds the slow paths behind the inline header check and decoder, and confirms a candidate frame
 * by its successors. HeaderDecoder::decode comes here when a header's masked bits differ from the
 * remembered key; decode_new then checks and decodes it and refreshes the key. Confirmation keeps
 * no state, so it can be repeated from the start once more data is there.
 */
#include <pmf/mpegaudioframe/frameheader.h>

#include <pmf/mpegaudioframe/debug.h>

#define PMF_CAT_DEFAULT pmf_mp3parse_debug

namespace pmf::mpegaudioparse {

// Hostile input reaches the check once for every byte, so its warnings are rate limited.
bool head_check_logged(guint32 header) {
  using pmf::audio::MpegAudioHeaderFault;
  gulong head = header;
  switch (pmf::audio::mpeg_audio_header_fault(header)) {
    case MpegAudioHeaderFault::kSync:
      PMF_WARNING_RATELIMITED("invalid sync");
      return false;
    case MpegAudioHeaderFault::kVersion:
      PMF_WARNING_RATELIMITED("invalid MPEG version: 0x%lx", (head >> 19) & 3);
      return false;
    case MpegAudioHeaderFault::kLayer:
      PMF_WARNING_RATELIMITED("invalid layer: 0x%lx", (head >> 17) & 3);
      return false;
    case MpegAudioHeaderFault::kFreeFormat:
      PMF_WARNING_RATELIMITED("invalid bitrate: 0x%lx.Free format files are not supported yet",
                              (head >> 12) & 0xF);
      return false;
    case MpegAudioHeaderFault::kBitrate:
      PMF_WARNING_RATELIMITED("invalid bitrate: 0x%lx", (head >> 12) & 0xF);
      return false;
    case MpegAudioHeaderFault::kSampleRate:
      PMF_WARNING_RATELIMITED("invalid samplerate: 0x%lx", (head >> 10) & 0x3);
      return false;
    case MpegAudioHeaderFault::kNone:
      break;
  }
  if (pmf::audio::mpeg_audio_header_reserved_emphasis(header))
    PMF_WARNING_RATELIMITED("invalid emphasis: 0x%lx", head & 0x3);
  return true;
}

bool HeaderDecoder::decode_new(guint32 word, FrameHeader *header) {
  if (!head_check(word))
    return false;
  *header = frame_header_parse(word);
  // A header that draws a warning is checked again each time, and warns again.
  if (!pmf::audio::mpeg_audio_header_reserved_emphasis(word)) {
    // Key and decoded header change together. The padding bit is cleared before decoding because
    // decode adds the slot itself for a padded frame.
    key_ = word & kKeyMask;
    known_ = frame_header_parse(word & ~kPaddingBit);
  }
  return true;
}

PmfClockTime max_bit_reservoir(gint spf, gint version, gint rate) {
  // With spf 1152, version 1 and rate 44100 this spans 11520 samples, about 261 ms.
  guint64 frames = version == 1 ? 10 : 30;
  return pmf_util_uint64_scale(PMF_SECOND, frames * guint64(spf), guint64(rate));
}

Confirmation confirm_following_frames(const guint8 *data, std::size_t size, guint32 header,
                                      guint frame_length, bool at_eos) {
  pmf::ByteCursor stream(data, size);
  stream.skip(frame_length);
  for (int remaining = 2; remaining > 0; --remaining) {
    if (!stream.has(4)) {
      // Also reached when the first successor agreed and only the second is missing, so the last
      // two frames of a stream can be confirmed.
      if (at_eos && size >= frame_length)
        return Confirmation::kConfirmed;
      return Confirmation::kNeedMoreData;
    }
    guint32 next = stream.peek_u32_be();
    if ((next & kHeaderMatchMask) != (header & kHeaderMatchMask)) {
      PMF_DEBUG("next header doesn't match (header=%08X (%08X), header2=%08X (%08X), bpf=%d)",
                header, header & kHeaderMatchMask, next, next & kHeaderMatchMask, frame_length);
      return Confirmation::kRejected;
    }
    guint bitrate_index = (next >> 12) & 0xF;
    // Index 0 (free format) and 15 (invalid) give no frame length, so they must be ruled out
    // before the step below relies on one.
    if (bitrate_index == 0 || bitrate_index == 15) {
      PMF_DEBUG("next header invalid (bitrate)");
      return Confirmation::kRejected;
    }
    stream.skip(frame_header_parse(next).frame_length);
  }
  return Confirmation::kConfirmed;
}

}  // namespace pmf::mpegaudioparse
