// The CELT codec interface on libopus's custom modes.
#include "plugins-teskor/ext/celt/celt_codec.h"

#define CUSTOM_MODES
#include <opus/opus.h>
#include <opus/opus_custom.h>

#include <algorithm>
#include <cstring>
#include <span>

// Provides the CELT calls by wrapping libopus custom modes, encoders and decoders in small handles
// and translating libopus errors into CELT ones. Work starts from a mode, which is accepted only
// if its rate and frame size are in the table below and a trial decoder confirms its band count.
// Encoders and decoders are made from a mode and copy its frame size; libopus keeps using the mode
// underneath, so destroy it after them. The header functions describe a mode in a CELTHeader and
// convert that to and from little-endian packet bytes.
struct CELTMode {
  OpusCustomMode *mode;
  std::int32_t rate;
  int frame_size;
  std::int32_t lookahead;
};

struct CELTEncoder {
  OpusCustomEncoder *encoder;
  // Copied from the mode, in samples per channel, so celt_encode needs no size argument.
  int frame_size;
};

struct CELTDecoder {
  OpusCustomDecoder *decoder;
  // Fixes how much celt_decode asks for per packet, in samples per channel.
  int frame_size;
};

namespace {

// Exactly eight characters padded with spaces, with no terminating zero: copy it by size, not as a
// C string.
constexpr char kCodecId[8] = {'C', 'E', 'L', 'T', ' ', ' ', ' ', ' '};
constexpr std::int32_t kVersionId = 1;
constexpr std::int32_t kHeaderSize = 56;

// libopus's request for the last band coded. Its decoder stops the process (an assertion)
// on modes of more than 21 bands, as some custom rates and frame sizes make; such modes are
// refused, found by whether a decoder takes 22 as its last band.
constexpr int kSetEndBandRequest = 10012;
constexpr opus_int32 kMaxBands = 21;

// The modes known to work: libopus makes custom modes for many more rates and frame sizes,
// but for some it frees memory it never set while making them, or crashes decoding with them
// (8000 Hz with 80 samples). Each of these was made, decoded hostile packets with and encoded
// with, under AddressSanitizer, in stereo; the rates are the common ones, and the
// modes of more than 21 bands (see above) are left out as well.
struct KnownModes {
  std::int32_t rate;
  std::span<const std::int16_t> frame_sizes;  // ascending
};
// Keep each list ascending, because known_to_work searches it by halves and could miss a misplaced
// size. The arrays have static storage, so the spans in kKnownModes stay valid.
constexpr std::int16_t kSizesAt8000[] = {40, 48, 64, 72, 96, 128, 144, 160, 192};
constexpr std::int16_t kSizesAt11025[] = {40,  48,  60,  64,  72,  80,  96, 120,
                                          128, 144, 160, 192, 240, 256, 288};
constexpr std::int16_t kSizesAt12000[] = {40,  48,  60,  64,  72,  80,  96,
                                          128, 144, 160, 192, 256, 288, 320};
constexpr std::int16_t kSizesAt16000[] = {40,  48,  50,  60,  64,  72,  80,  96,  100, 120,
                                          128, 144, 192, 200, 240, 256, 288, 384, 400};
constexpr std::int16_t kSizesAt22050[] = {40,  48,  50,  54,  60,  64,  72,  80,  96,  100,
                                          108, 120, 128, 144, 160, 192, 200, 216, 240, 256,
                                          288, 320, 384, 400, 432, 480, 512, 576};
constexpr std::int16_t kSizesAt24000[] = {40,  48,  50,  54,  60,  64,  72,  80,  96,  100,
                                          108, 120, 128, 144, 160, 192, 200, 216, 240, 256,
                                          288, 320, 384, 400, 432, 512, 576, 640};
constexpr std::int16_t kSizesAt32000[] = {40,  48,  50,  54,  60,  64,  72,  80,  90,  96,  108,
                                          120, 128, 144, 160, 180, 192, 216, 240, 256, 288, 320,
                                          360, 384, 432, 480, 512, 576, 640, 720, 768};
constexpr std::int16_t kSizesAt44100[] = {48,  50,  54,  60,  64,  72,  80,  90,  96,
                                          100, 108, 160, 180, 192, 200, 216, 320, 360,
                                          384, 400, 432, 640, 720, 768, 800, 864};
constexpr std::int16_t kSizesAt48000[] = {48,  50,  54,  60,  64,  72,  80,  90,  96,  100,
                                          108, 120, 160, 180, 192, 200, 216, 240, 320, 360,
                                          384, 400, 432, 480, 640, 720, 768, 800, 864, 960};
constexpr std::int16_t kSizesAt64000[] = {64,  72,  80,  90,  96,  100, 108, 120, 128, 144,
                                          150, 160, 162, 216, 240, 256, 288, 300, 320, 324,
                                          432, 480, 512, 576, 600, 640, 648, 864, 960, 1024};
constexpr std::int16_t kSizesAt88200[] = {90,  96,  100, 108, 120, 128, 144, 150, 160, 162,
                                          180, 192, 200, 216, 300, 320, 324, 360, 384, 400,
                                          432, 600, 640, 648, 720, 768, 800, 864};
constexpr std::int16_t kSizesAt96000[] = {96,  100, 108, 120, 128, 144, 150, 160, 162, 180,
                                          192, 200, 216, 240, 320, 324, 360, 384, 400, 432,
                                          480, 640, 648, 720, 768, 800, 864, 960};
// Searched from first to last, so the order of the rates does not matter, but a second entry for
// the same rate would never be reached.
constexpr KnownModes kKnownModes[] = {
    {8000, kSizesAt8000},   {11025, kSizesAt11025}, {12000, kSizesAt12000}, {16000, kSizesAt16000},
    {22050, kSizesAt22050}, {24000, kSizesAt24000}, {32000, kSizesAt32000}, {44100, kSizesAt44100},
    {48000, kSizesAt48000}, {64000, kSizesAt64000}, {88200, kSizesAt88200}, {96000, kSizesAt96000}};

// An unlisted rate gives an empty span, which known_to_work takes as not found and
// celt_mode_refusal words as a rate without frame sizes.
std::span<const std::int16_t> frame_sizes_at(std::int32_t rate) {
  for (const KnownModes &m : kKnownModes)
    if (m.rate == rate)
      return m.frame_sizes;
  return {};
}

// Both values have to match as a pair: 960 samples pass at 48000 Hz but not at 44100 Hz, whose
// list ends at 864.
bool known_to_work(std::int32_t rate, int frame_size) {
  const std::span<const std::int16_t> sizes = frame_sizes_at(rate);
  return std::binary_search(sizes.begin(), sizes.end(), frame_size);
}

// Several libopus codes may share one CELT code, so the result cannot be mapped back. A code not
// listed, positive counts included, becomes CELT_INTERNAL_ERROR; that is why celt_encode and
// celt_decode pass on negative results alone.
int to_celt_error(int opus_error) {
  switch (opus_error) {
    case OPUS_OK:
      return CELT_OK;
    case OPUS_BAD_ARG:
    case OPUS_BUFFER_TOO_SMALL:
      return CELT_BAD_ARG;
    case OPUS_INVALID_PACKET:
      return CELT_CORRUPTED_DATA;
    case OPUS_UNIMPLEMENTED:
      return CELT_UNIMPLEMENTED;
    case OPUS_INVALID_STATE:
      return CELT_INVALID_MODE;
    case OPUS_ALLOC_FAIL:
      return CELT_ALLOC_FAIL;
    default:
      return CELT_INTERNAL_ERROR;
  }
}

void put_le32(std::uint8_t *p, std::int32_t value) {
  // Shifting the unsigned value gives the same bytes for negative numbers on each platform. 48000
  // is 0xBB80 and is stored as 80 BB 00 00.
  const auto v = std::uint32_t(value);
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

// Inverse of put_le32: 80 BB 00 00 gives 48000 again. Each byte is widened to unsigned before the
// shift, so a top byte of 80 or more does not overflow a signed int.
std::int32_t le32(const std::uint8_t *p) {
  return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                      std::uint32_t(p[3]) << 24);
}

}  // namespace

// Checks the table first, so libopus is never asked to build an unlisted mode. The caller owns the
// result and frees it with celt_mode_destroy; error may be null.
CELTMode *celt_mode_create(std::int32_t rate, int frame_size, int *error) {
  int err = OPUS_OK;
  const bool possible = known_to_work(rate, frame_size);
  OpusCustomMode *mode = possible ? opus_custom_mode_create(rate, frame_size, &err) : nullptr;
  // For an unlisted pair libopus was not called and err still says OPUS_OK, so CELT_BAD_ARG is
  // reported from possible instead.
  if (!mode) {
    if (error)
      *error = possible ? to_celt_error(err) : CELT_BAD_ARG;
    return nullptr;
  }
  // The look-ahead is the decoder's: ask a throw-away one, which also counts the bands.
  std::int32_t lookahead = 0;
  // Starts as true so that a mode whose trial decoder cannot be created is refused as well.
  bool too_many_bands = true;
  if (OpusCustomDecoder *probe = opus_custom_decoder_create(mode, 1, &err)) {
    // Success is the bad outcome here: a mode with 21 bands or fewer rejects 22 as its end band,
    // and one with more accepts it.
    too_many_bands = opus_custom_decoder_ctl(probe, kSetEndBandRequest, kMaxBands + 1) == OPUS_OK;
    opus_int32 value = 0;
    // If the request fails the look-ahead stays 0 and the mode is still accepted.
    if (opus_custom_decoder_ctl(probe, OPUS_GET_LOOKAHEAD(&value)) == OPUS_OK)
      lookahead = value;
    opus_custom_decoder_destroy(probe);
  }
  if (too_many_bands) {
    // No CELTMode owns the libopus mode yet, so it has to be released here.
    opus_custom_mode_destroy(mode);
    if (error)
      *error = CELT_BAD_ARG;
    return nullptr;
  }
  if (error)
    *error = CELT_OK;
  return new CELTMode{mode, rate, frame_size, lookahead};
}

// Words the refusal from the same table that celt_mode_create checks, so the two agree. For 80
// samples at 8000 Hz it lists 40, 48, 64 and so on up to 192. It does not test the pair itself:
// call it after a refusal.
std::string celt_mode_refusal(std::int32_t rate, int frame_size) {
  std::string text = "CELT cannot code frames of " + std::to_string(frame_size) + " samples at " +
                     std::to_string(rate) + " Hz; ";
  const std::span<const std::int16_t> sizes = frame_sizes_at(rate);
  if (sizes.empty())
    return text + "it takes no frame size at that rate";
  text += "frame sizes that work at that rate:";
  for (const std::int16_t size : sizes)
    text += " " + std::to_string(size);
  return text;
}

// Accepts null. Call it once the encoders and decoders made from this mode are gone, since they
// still refer to the libopus mode freed here.
void celt_mode_destroy(CELTMode *mode) {
  if (!mode)
    return;
  opus_custom_mode_destroy(mode->mode);
  delete mode;
}

// Answers from the values stored at creation, without asking libopus. An unknown request leaves
// value unwritten.
int celt_mode_info(const CELTMode *mode, int request, std::int32_t *value) {
  if (!mode || !value)
    return CELT_BAD_ARG;
  switch (request) {
    case CELT_GET_FRAME_SIZE:
      *value = mode->frame_size;
      return CELT_OK;
    case CELT_GET_LOOKAHEAD:
      *value = mode->lookahead;
      return CELT_OK;
    case CELT_GET_SAMPLE_RATE:
      *value = mode->rate;
      return CELT_OK;
    default:
      return CELT_UNIMPLEMENTED;
  }
}

CELTEncoder *celt_encoder_create(const CELTMode *mode, int channels, int *error) {
  // Preset so that a null mode or a channel count other than 1 or 2, for which libopus is not
  // called, comes out as CELT_BAD_ARG.
  int err = OPUS_BAD_ARG;
  OpusCustomEncoder *encoder = mode && (channels == 1 || channels == 2)
                                   ? opus_custom_encoder_create(mode->mode, channels, &err)
                                   : nullptr;
  if (error)
    *error = encoder ? CELT_OK : to_celt_error(err);
  if (!encoder)
    return nullptr;
  return new CELTEncoder{encoder, mode->frame_size};
}

void celt_encoder_destroy(CELTEncoder *encoder) {
  if (!encoder)
    return;
  // The libopus encoder goes first, while the wrapper that holds its pointer still exists.
  opus_custom_encoder_destroy(encoder->encoder);
  delete encoder;
}

int celt_encoder_ctl(CELTEncoder *encoder, int request, std::int32_t value) {
  if (!encoder)
    return CELT_BAD_ARG;
  // The request number is handed on unchanged, so this relies on these CELT constants being equal
  // to libopus's. The libopus call is variadic and reads an opus_int32 for them, hence the cast;
  // requests that expect a pointer must not be added to this list.
  switch (request) {
    case CELT_SET_VBR:
    case CELT_SET_BITRATE:
    case CELT_SET_COMPLEXITY:
    case CELT_SET_PREDICTION:
      return to_celt_error(opus_custom_encoder_ctl(encoder->encoder, request, opus_int32(value)));
    default:
      return CELT_UNIMPLEMENTED;
  }
}

// Returns the number of bytes written, at most max_bytes, or a CELT error. pcm holds one whole
// frame with the channels interleaved: 960 samples in stereo means 1920 values. The synthesis
// argument is ignored and may be null.
int celt_encode(CELTEncoder *encoder, const std::int16_t *pcm, std::int16_t * /*synthesis*/,
                std::uint8_t *compressed, int max_bytes) {
  if (!encoder || !pcm || !compressed || max_bytes <= 0)
    return CELT_BAD_ARG;
  const int ret =
      opus_custom_encode(encoder->encoder, pcm, encoder->frame_size, compressed, max_bytes);
  return ret < 0 ? to_celt_error(ret) : ret;
}

CELTDecoder *celt_decoder_create(const CELTMode *mode, int channels, int *error) {
  // As in celt_encoder_create, the preset covers the arguments that are refused before libopus is
  // called.
  int err = OPUS_BAD_ARG;
  OpusCustomDecoder *decoder = mode && (channels == 1 || channels == 2)
                                   ? opus_custom_decoder_create(mode->mode, channels, &err)
                                   : nullptr;
  if (error)
    *error = decoder ? CELT_OK : to_celt_error(err);
  if (!decoder)
    return nullptr;
  return new CELTDecoder{decoder, mode->frame_size};
}

void celt_decoder_destroy(CELTDecoder *decoder) {
  if (!decoder)
    return;
  opus_custom_decoder_destroy(decoder->decoder);
  delete decoder;
}

// pcm needs room for a frame in each channel. Unlike celt_encode, success gives CELT_OK and not a
// count, as the frame size is fixed by the mode.
int celt_decode(CELTDecoder *decoder, const std::uint8_t *data, int len, std::int16_t *pcm) {
  if (!decoder || !pcm || len < 0)
    return CELT_BAD_ARG;
  // A length of 0 is passed as a null packet, which libopus takes as a lost one: it fills the
  // frame with concealment audio instead of failing.
  const int ret =
      opus_custom_decode(decoder->decoder, len ? data : nullptr, len, pcm, decoder->frame_size);
  return ret < 0 ? to_celt_error(ret) : CELT_OK;
}

int celt_header_init(CELTHeader *header, const CELTMode *mode, int channels) {
  if (!header || !mode)
    return CELT_BAD_ARG;
  *header = {};
  std::memcpy(header->codec_id, kCodecId, sizeof kCodecId);
  const char *version = opus_get_version_string();
  // The header was zeroed above, so a shorter version string is padded with zeros. One that fills
  // the field is cut there and has no terminator, so read the field by its size.
  std::memcpy(header->codec_version, version,
              std::min(std::strlen(version), sizeof header->codec_version));
  header->version_id = kVersionId;
  header->header_size = kHeaderSize;
  header->sample_rate = mode->rate;
  header->nb_channels = channels;
  header->frame_size = mode->frame_size;
  // The header's overlap is the look-ahead that celt_mode_create obtained from its trial decoder.
  header->overlap = mode->lookahead;
  header->bytes_per_packet = 0;
  header->extra_headers = 0;
  return CELT_OK;
}

// Writes the fields one by one, so the packet does not depend on the struct's padding or the
// machine's byte order. The text takes bytes 0 to 27, and eight 32-bit numbers follow. Returns the
// packet size on success, not CELT_OK.
int celt_header_to_packet(const CELTHeader *header, std::uint8_t *packet, std::uint32_t size) {
  if (!header || !packet || size < std::uint32_t(CELT_HEADER_PACKET_SIZE))
    return CELT_BAD_ARG;
  std::memcpy(packet, header->codec_id, 8);
  std::memcpy(packet + 8, header->codec_version, 20);
  // The order here is the order in the packet and must match the list in celt_header_from_packet.
  // Field i lands at 28 + 4 * i, so sample_rate, the third, is at byte 36.
  const std::int32_t fields[] = {
      header->version_id, header->header_size, header->sample_rate,      header->nb_channels,
      header->frame_size, header->overlap,     header->bytes_per_packet, header->extra_headers};
  for (std::size_t i = 0; i < 8; ++i)
    put_le32(packet + 28 + 4 * i, fields[i]);
  return CELT_HEADER_PACKET_SIZE;
}

// Checks the size and nothing else: the id and the numbers are copied as found, so a caller has to
// judge them before use. Bytes after the header are ignored.
int celt_header_from_packet(const std::uint8_t *packet, std::uint32_t size, CELTHeader *header) {
  if (!packet || !header || size < std::uint32_t(CELT_HEADER_PACKET_SIZE))
    return CELT_BAD_ARG;
  std::memcpy(header->codec_id, packet, 8);
  std::memcpy(header->codec_version, packet + 8, 20);
  // Pointers into the caller's header, in packet order, so that one loop can fill the fields.
  std::int32_t *fields[] = {&header->version_id,       &header->header_size,  &header->sample_rate,
                            &header->nb_channels,      &header->frame_size,   &header->overlap,
                            &header->bytes_per_packet, &header->extra_headers};
  for (std::size_t i = 0; i < 8; ++i)
    *fields[i] = le32(packet + 28 + 4 * i);
  return CELT_OK;
}
