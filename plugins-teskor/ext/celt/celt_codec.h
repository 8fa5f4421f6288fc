// The CELT codec interface the elements code against, on libopus's custom modes: a mode
// (sample rate and frame size), an encoder and a decoder of that mode, and the stream's
// header record with its packet form.
//
// The header packet is this system's own: "CELT    ", a 20-byte version text, then the eight
// 32-bit fields of CELTHeader from version_id on, little endian: 60 bytes, of which
// header_size (56) counts all but the last field. It is not old CELT's bitstream, and neither
// are the frames: they are libopus custom-mode frames.
//
// Rates 8000 to 96000 Hz and even frame sizes of 40 to 1024 samples make a mode, except those
// libopus's decoder cannot run (more than 21 bands, such as 44100 Hz at 480 samples, and a few
// that crash it); anything else fails with CELT_BAD_ARG. Every function is reentrant; an encoder or
// decoder is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CELTMode;
struct CELTEncoder;
struct CELTDecoder;

struct CELTHeader {
  char codec_id[8];
  char codec_version[20];
  std::int32_t version_id;
  std::int32_t header_size;
  std::int32_t sample_rate;
  std::int32_t nb_channels;
  std::int32_t frame_size;
  std::int32_t overlap;
  std::int32_t bytes_per_packet;
  std::int32_t extra_headers;
};

constexpr int CELT_OK = 0;
constexpr int CELT_BAD_ARG = -1;
constexpr int CELT_INVALID_MODE = -2;
constexpr int CELT_INTERNAL_ERROR = -3;
constexpr int CELT_CORRUPTED_DATA = -4;
constexpr int CELT_UNIMPLEMENTED = -5;
constexpr int CELT_ALLOC_FAIL = -7;

constexpr int CELT_HEADER_PACKET_SIZE = 60;

// Mode information requests.
constexpr int CELT_GET_FRAME_SIZE = 1000;
constexpr int CELT_GET_LOOKAHEAD = 1001;
constexpr int CELT_GET_SAMPLE_RATE = 1003;

// Encoder requests: the VBR switch and target (bits per second), the complexity (0 to 10) and
// the prediction mode (0 independent frames, 1 short-term, 2 long-term; libopus's own
// request number).
constexpr int CELT_SET_VBR = 4006;
constexpr int CELT_SET_BITRATE = 4002;
constexpr int CELT_SET_COMPLEXITY = 4010;
constexpr int CELT_SET_PREDICTION = 10002;

// Refuses (CELT_BAD_ARG) a rate and frame size outside the modes known to work without asking
// libopus, which aborts the process on some of them.
CELTMode *celt_mode_create(std::int32_t rate, int frame_size, int *error);
// Why no mode is made for |frame_size| samples at |rate| Hz, naming the frame sizes that work
// at that rate (or that none does), for an error message.
std::string celt_mode_refusal(std::int32_t rate, int frame_size);
void celt_mode_destroy(CELTMode *mode);
int celt_mode_info(const CELTMode *mode, int request, std::int32_t *value);

CELTEncoder *celt_encoder_create(const CELTMode *mode, int channels, int *error);
void celt_encoder_destroy(CELTEncoder *encoder);
int celt_encoder_ctl(CELTEncoder *encoder, int request, std::int32_t value);
// Codes one frame of interleaved samples into at most |max_bytes| bytes; the bytes written or a
// negative error.
int celt_encode(CELTEncoder *encoder, const std::int16_t *pcm, std::int16_t *synthesis,
                std::uint8_t *compressed, int max_bytes);

CELTDecoder *celt_decoder_create(const CELTMode *mode, int channels, int *error);
void celt_decoder_destroy(CELTDecoder *decoder);
// Decodes one frame into |pcm| (frame size x channels samples); a null |data| conceals a lost
// frame. CELT_OK or a negative error.
int celt_decode(CELTDecoder *decoder, const std::uint8_t *data, int len, std::int16_t *pcm);

// The header of a stream of |mode| with |channels| channels.
int celt_header_init(CELTHeader *header, const CELTMode *mode, int channels);
// Writes |header| into |packet| of |size| bytes; the bytes written or CELT_BAD_ARG when
// |size| is short of CELT_HEADER_PACKET_SIZE.
int celt_header_to_packet(const CELTHeader *header, std::uint8_t *packet, std::uint32_t size);
// Reads the header from |packet| of |size| bytes; CELT_OK, or CELT_BAD_ARG when the packet is
// short.
int celt_header_from_packet(const std::uint8_t *packet, std::uint32_t size, CELTHeader *header);
