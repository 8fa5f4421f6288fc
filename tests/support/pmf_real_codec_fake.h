// Stand-ins for the RealPlayer codec libraries, built by the tests as shared objects under
// test-lib/real/ (tests/support/CMakeLists.txt). Each exports the RealVideo entry points (the
// RV20 or the RV40 set, or an incomplete one) or the RealAudio ones (with or without
// SetDLLAccessPath, or without RASetFlavor), records what it was given in a state record,
// and writes output derived from its input. The state is reached through the exported
// pmf_real_fake_state() of the same loaded file: a test opens the library itself, which
// keeps it (and its state) loaded while the element opens and closes it.
#pragma once

#include <cstdint>

#include "plugins-teskor/ext/real/real_codec.h"

namespace pmf::test {

struct RealFakeState {
  // Set by the test: results the entry points give (0 success).
  std::uint32_t init_result;
  std::uint32_t message_result;
  std::uint32_t transform_result;
  std::uint16_t open_result;
  std::uint16_t flavor_result;
  std::uint16_t decode_result;
  // RealVideo: a picture size the transform reports instead of the initialised one (0: none).
  std::uint32_t report_width, report_height;
  // RealAudio: a length the decoder reports instead of the one it wrote (0: none).
  std::uint32_t report_length;
  // RealAudio: the most the decoder writes of a packet (0: no bound). A real codec writes no
  // more than a superblock's samples, which is what the element makes room for, whatever the
  // packet's length.
  std::uint32_t decode_capacity;
  // Words of custom message data copied (the message does not say how many there are).
  int message_words;

  // What happened.
  int init_calls, free_calls, message_calls, transform_calls;
  real::RVInitBlock init;
  std::uint32_t message_type, message_value;
  std::uint32_t message_data[64];
  real::RVInData last_in;          // fragments points into the caller's buffer: not kept
  std::uint8_t fragments[64 * 8];  // the first fragment descriptors of the last transform
  std::uint8_t data[64];           // the first coded bytes of the last transform / decode

  int open_calls, close_calls, decode_calls, dll_path_calls;
  char open_path[256], dll_path[256];
  real::RAInit ra_init;  // data points into the caller's buffer: not kept
  std::uint8_t ra_codec_data[64];
  std::uint16_t flavor;
  std::uint32_t decode_len;
};

using RealFakeStateFunc = RealFakeState *(*)();

}  // namespace pmf::test
