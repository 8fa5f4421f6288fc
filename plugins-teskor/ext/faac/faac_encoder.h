// The AAC encoder interface the element codes against, after FAAC's: open with rate and
// channels (learning the samples per call and the largest output), read and set the
// configuration, take the decoder-specific information, encode, close. It runs on
// libavcodec's "aac" encoder: main (with prediction), low complexity and LTP profiles (SSR
// is a configuration it refuses), TNS and mid/side switches, a quality for variable bit rate
// (100 = the codec's unit quality) or a total bit rate; "shortctl" and "bandWidth" are kept
// but do nothing. Input becomes planar float; ADTS output gets a header written here.
#pragma once

#include <cstdint>

enum {
  MPEG4 = 0,
  MPEG2 = 1,
};
enum {
  MAIN = 1,
  LOW = 2,
  SSR = 3,
  LTP = 4,
};
enum {
  FAAC_INPUT_NULL = 0,
  FAAC_INPUT_16BIT = 1,
  FAAC_INPUT_24BIT = 2,
  FAAC_INPUT_32BIT = 3,
  FAAC_INPUT_FLOAT = 4,
};
enum {
  SHORTCTL_NORMAL = 0,
  SHORTCTL_NOSHORT = 1,
  SHORTCTL_NOLONG = 2,
};

struct faacEncConfiguration {
  unsigned int mpegVersion;
  unsigned int aacObjectType;
  unsigned int allowMidside;
  unsigned int useLfe;
  unsigned int useTns;
  unsigned long bitRate;  // per channel; 0: variable bit rate by quantqual
  unsigned int bandWidth;
  unsigned long quantqual;
  unsigned int outputFormat;  // 0 raw, 1 ADTS
  unsigned int inputFormat;
  int shortctl;
};

struct faacEncStruct;
using faacEncHandle = faacEncStruct *;

faacEncHandle faacEncOpen(unsigned long sample_rate, unsigned int channels,
                          unsigned long *input_samples, unsigned long *max_output_bytes);
faacEncConfiguration *faacEncGetCurrentConfiguration(faacEncHandle handle);
// 1 when the codec takes |config| (it opens the codec), 0 when it cannot.
int faacEncSetConfiguration(faacEncHandle handle, const faacEncConfiguration *config);
// The audio-specific configuration (owned by the encoder) and its length; -1 before a
// configuration was set.
int faacEncGetDecoderSpecificInfo(faacEncHandle handle, const std::uint8_t **info,
                                  unsigned long *length);
// The samples (a channel) that the decoded stream has before the input's first, the codec's
// priming; 0 before a configuration was set.
unsigned long faacEncGetPrimingSamples(faacEncHandle handle);
// Encodes |samples| samples (all channels, interleaved, in the input format) at |input|, or
// drains with a null |input|; the bytes written into |output| (0: nothing yet), or -1.
int faacEncEncode(faacEncHandle handle, const void *input, unsigned int samples,
                  std::uint8_t *output, unsigned int size);
void faacEncClose(faacEncHandle handle);
