// The CELT codec interface on libopus's custom modes.
#include "plugins-teskor/ext/celt/celt_codec.h"

#define CUSTOM_MODES
#include <opus/opus.h>
#include <opus/opus_custom.h>

#include <algorithm>
#include <cstring>

struct CELTMode {
  OpusCustomMode *mode;
  std::int32_t rate;
  int frame_size;
  std::int32_t lookahead;
};

struct CELTEncoder {
  OpusCustomEncoder *encoder;
  int frame_size;
};

struct CELTDecoder {
  OpusCustomDecoder *decoder;
  int frame_size;
};

namespace {

constexpr char kCodecId[8] = {'C', 'E', 'L', 'T', ' ', ' ', ' ', ' '};
constexpr std::int32_t kVersionId = 1;
constexpr std::int32_t kHeaderSize = 56;

// libopus's request for the last band coded. Its decoder stops the process (an assertion)
// on modes of more than 21 bands, as some custom rates and frame sizes make; such modes are
// refused, found by whether a decoder takes 22 as its last band.
constexpr int kSetEndBandRequest = 10012;
constexpr opus_int32 kMaxBands = 21;

// Modes libopus makes but then crashes on when decoding.
struct Crashing {
  std::int32_t rate;
  int frame_size;
};
constexpr Crashing kCrashingModes[] = {{8000, 80}, {16000, 160}};

bool crashing(std::int32_t rate, int frame_size) {
  for (const Crashing &c : kCrashingModes)
    if (c.rate == rate && c.frame_size == frame_size)
      return true;
  return false;
}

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
  const auto v = std::uint32_t(value);
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

std::int32_t le32(const std::uint8_t *p) {
  return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                      std::uint32_t(p[3]) << 24);
}

}  // namespace

CELTMode *celt_mode_create(std::int32_t rate, int frame_size, int *error) {
  int err = OPUS_OK;
  // libopus takes odd frame sizes it cannot code; refuse them here.
  const bool possible = frame_size % 2 == 0 && !crashing(rate, frame_size);
  OpusCustomMode *mode = possible ? opus_custom_mode_create(rate, frame_size, &err) : nullptr;
  if (!mode) {
    if (error)
      *error = possible ? to_celt_error(err) : CELT_BAD_ARG;
    return nullptr;
  }
  // The look-ahead is the decoder's: ask a throw-away one, which also counts the bands.
  std::int32_t lookahead = 0;
  bool too_many_bands = true;
  if (OpusCustomDecoder *probe = opus_custom_decoder_create(mode, 1, &err)) {
    too_many_bands = opus_custom_decoder_ctl(probe, kSetEndBandRequest, kMaxBands + 1) == OPUS_OK;
    opus_int32 value = 0;
    if (opus_custom_decoder_ctl(probe, OPUS_GET_LOOKAHEAD(&value)) == OPUS_OK)
      lookahead = value;
    opus_custom_decoder_destroy(probe);
  }
  if (too_many_bands) {
    opus_custom_mode_destroy(mode);
    if (error)
      *error = CELT_BAD_ARG;
    return nullptr;
  }
  if (error)
    *error = CELT_OK;
  return new CELTMode{mode, rate, frame_size, lookahead};
}

void celt_mode_destroy(CELTMode *mode) {
  if (!mode)
    return;
  opus_custom_mode_destroy(mode->mode);
  delete mode;
}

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
  opus_custom_encoder_destroy(encoder->encoder);
  delete encoder;
}

int celt_encoder_ctl(CELTEncoder *encoder, int request, std::int32_t value) {
  if (!encoder)
    return CELT_BAD_ARG;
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

int celt_encode(CELTEncoder *encoder, const std::int16_t *pcm, std::int16_t * /*synthesis*/,
                std::uint8_t *compressed, int max_bytes) {
  if (!encoder || !pcm || !compressed || max_bytes <= 0)
    return CELT_BAD_ARG;
  const int ret =
      opus_custom_encode(encoder->encoder, pcm, encoder->frame_size, compressed, max_bytes);
  return ret < 0 ? to_celt_error(ret) : ret;
}

CELTDecoder *celt_decoder_create(const CELTMode *mode, int channels, int *error) {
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

int celt_decode(CELTDecoder *decoder, const std::uint8_t *data, int len, std::int16_t *pcm) {
  if (!decoder || !pcm || len < 0)
    return CELT_BAD_ARG;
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
  std::memcpy(header->codec_version, version,
              std::min(std::strlen(version), sizeof header->codec_version));
  header->version_id = kVersionId;
  header->header_size = kHeaderSize;
  header->sample_rate = mode->rate;
  header->nb_channels = channels;
  header->frame_size = mode->frame_size;
  header->overlap = mode->lookahead;
  header->bytes_per_packet = 0;
  header->extra_headers = 0;
  return CELT_OK;
}

int celt_header_to_packet(const CELTHeader *header, std::uint8_t *packet, std::uint32_t size) {
  if (!header || !packet || size < std::uint32_t(CELT_HEADER_PACKET_SIZE))
    return CELT_BAD_ARG;
  std::memcpy(packet, header->codec_id, 8);
  std::memcpy(packet + 8, header->codec_version, 20);
  const std::int32_t fields[] = {
      header->version_id, header->header_size, header->sample_rate,      header->nb_channels,
      header->frame_size, header->overlap,     header->bytes_per_packet, header->extra_headers};
  for (std::size_t i = 0; i < 8; ++i)
    put_le32(packet + 28 + 4 * i, fields[i]);
  return CELT_HEADER_PACKET_SIZE;
}

int celt_header_from_packet(const std::uint8_t *packet, std::uint32_t size, CELTHeader *header) {
  if (!packet || !header || size < std::uint32_t(CELT_HEADER_PACKET_SIZE))
    return CELT_BAD_ARG;
  std::memcpy(header->codec_id, packet, 8);
  std::memcpy(header->codec_version, packet + 8, 20);
  std::int32_t *fields[] = {&header->version_id,       &header->header_size,  &header->sample_rate,
                            &header->nb_channels,      &header->frame_size,   &header->overlap,
                            &header->bytes_per_packet, &header->extra_headers};
  for (std::size_t i = 0; i < 8; ++i)
    *fields[i] = le32(packet + 28 + 4 * i);
  return CELT_OK;
}
