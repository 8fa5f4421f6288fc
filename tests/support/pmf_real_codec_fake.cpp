// A RealPlayer codec library stand-in (tests/support/pmf_real_codec_fake.h). Compile
// definitions choose what it exports: PMF_REAL_FAKE_RV (20 or 40: that entry-point set) with
// PMF_REAL_FAKE_NO_TRANSFORM leaving the transform out, or PMF_REAL_FAKE_RA with
// PMF_REAL_FAKE_NO_DLL_PATH and PMF_REAL_FAKE_NO_FLAVOR leaving those out.
#include "tests/support/pmf_real_codec_fake.h"

#include <algorithm>
#include <cstring>

using pmf::test::RealFakeState;
namespace real = pmf::real;

namespace {

// Static storage starts zeroed, so every entry point succeeds until the test sets a result. The
// record belongs to the loaded library, not to a codec context, so its counters go on adding up
// over several opens and closes.
RealFakeState state;
// Its address is the context handed out on success; the value is never used. The calls that end a
// context compare against it to tell their own handle from another pointer.
[[maybe_unused]] int context_token;

// strncpy leaves no terminator when the source fills the space, so the last byte is set by hand.
// Longer paths are cut to 255 characters, and a null one is recorded as empty.
[[maybe_unused]] void copy_string(char (&to)[256], const char *from) {
  std::strncpy(to, from ? from : "", sizeof to - 1);
  to[sizeof to - 1] = '\0';
}

}  // namespace

// C linkage keeps the names unmangled for lookup in the shared object, and default visibility
// exports them even when the build hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT RealFakeState *pmf_real_fake_state() {
  return &state;
}

#ifdef PMF_REAL_FAKE_RV

#if PMF_REAL_FAKE_RV == 20
// Pastes the suffix onto the set's prefix, so RV_NAME(Init) becomes RV20toYUV420Init here.
#define RV_NAME(x) RV20toYUV420##x
#else
#define RV_NAME(x) RV40toYUV420##x
#endif

// The call is counted and its block copied before the result is looked at, so a refused call can
// be inspected too. On failure |context| is left untouched.
FAKE_EXPORT std::uint32_t RV_NAME(Init)(void *init, void **context) {
  ++state.init_calls;
  std::memcpy(&state.init, init, sizeof state.init);
  if (state.init_result)
    return state.init_result;
  *context = &context_token;
  return 0;
}

// Counts only a call that brings back the context Init gave, so |free_calls| stays behind when
// another pointer is passed.
FAKE_EXPORT std::uint32_t RV_NAME(Free)(void *context) {
  if (context == &context_token)
    ++state.free_calls;
  return 0;
}

FAKE_EXPORT std::uint32_t RV_NAME(CustomMessage)(real::RVCustomMessage *msg, void *) {
  ++state.message_calls;
  state.message_type = msg->type;
  state.message_value = msg->msg;
  // The test must set |message_words| to no more than the message really holds. At the default of
  // 0 the data pointer is not read, and 64 is the room in the record.
  const int words = std::min(state.message_words, 64);
  if (words > 0)
    std::memcpy(state.message_data, msg->data, std::size_t(words) * 4);
  return state.message_result;
}

#ifndef PMF_REAL_FAKE_NO_TRANSFORM
// Writes an I420 picture of the initialised (or reported) size whose bytes repeat the coded
// data; reports one frame.
FAKE_EXPORT std::uint32_t RV_NAME(Transform)(const std::uint8_t *in, std::uint8_t *out,
                                             real::RVInData *in_data, real::RVOutData *out_data,
                                             void *) {
  ++state.transform_calls;
  state.last_in = *in_data;
  // The table holds one descriptor more than |nfragments| says, at 8 bytes each: a value of 2
  // copies 24 bytes. The limit of 64 descriptors matches the 512 bytes of |fragments|.
  const std::size_t table = std::min<std::size_t>(std::size_t(in_data->nfragments) + 1, 64) * 8;
  std::memcpy(state.fragments, in_data->fragments, table);
  std::memcpy(state.data, in, std::min<std::size_t>(in_data->datalen, sizeof state.data));
  if (state.transform_result)
    return state.transform_result;
  // Each dimension is replaced on its own, and 0 falls back to the one given to Init. The picture
  // is written at the resulting size, so |out| must have room for a larger reported one.
  const std::uint32_t width = state.report_width ? state.report_width : state.init.width;
  const std::uint32_t height = state.report_height ? state.report_height : state.init.height;
  // Full-size luma and two quarter-size chroma planes: 176x144 gives 38016 bytes.
  const std::size_t size = std::size_t(width) * height * 3 / 2;
  // Coded bytes a, b, c give a, b, c, a and so on across all planes. Empty data gives 0x80
  // throughout, which also avoids a division by zero.
  for (std::size_t i = 0; i < size; ++i)
    out[i] = in_data->datalen ? in[i % in_data->datalen] : 0x80;
  *out_data = {1, 0, in_data->timestamp, width, height};
  return 0;
}
#endif

#endif  // PMF_REAL_FAKE_RV

#ifdef PMF_REAL_FAKE_RA

FAKE_EXPORT std::uint16_t RAOpenCodec2(void **context, const char *path) {
  ++state.open_calls;
  copy_string(state.open_path, path);
  if (state.open_result)
    return state.open_result;
  *context = &context_token;
  return 0;
}

// The codec data is copied apart from the block because |data| points into the caller's memory,
// which need not outlive the call. |init_result| is shared with the video set and wider than this
// return type, so only its low 16 bits reach the caller.
FAKE_EXPORT std::uint16_t RAInitDecoder(void *, void *init) {
  std::memcpy(&state.ra_init, init, sizeof state.ra_init);
  if (state.ra_init.data)
    std::memcpy(state.ra_codec_data, state.ra_init.data,
                std::min<std::size_t>(state.ra_init.datalen, sizeof state.ra_codec_data));
  return state.init_result ? std::uint16_t(state.init_result) : 0;
}

#ifndef PMF_REAL_FAKE_NO_FLAVOR
FAKE_EXPORT std::uint16_t RASetFlavor(void *, std::uint16_t flavor) {
  state.flavor = flavor;
  return state.flavor_result;
}
#endif

// Writes each input byte as a 16-bit sample (the byte, then its complement), up to the
// capacity set.
FAKE_EXPORT std::uint16_t RADecode(void *, const std::uint8_t *in, std::uint32_t in_len,
                                   std::uint8_t *out, std::uint32_t *out_len, std::uint32_t) {
  ++state.decode_calls;
  state.decode_len = in_len;
  if (in_len > 0)  // an empty packet may come without data
    std::memcpy(state.data, in, std::min<std::size_t>(in_len, sizeof state.data));
  if (state.decode_result)
    return state.decode_result;
  // The capacity is in bytes and a sample takes two: 100 input bytes with a capacity of 50 give 25
  // samples, and with 0 they give 100 samples in 200 bytes. |report_length| changes only the
  // length told to the caller, not what is written.
  const std::uint32_t samples =
      state.decode_capacity ? std::min(in_len, state.decode_capacity / 2) : in_len;
  for (std::uint32_t i = 0; i < samples; ++i) {
    // Input byte 0x12 becomes 0x12 0xED, so a test can work out the expected output from the
    // packet alone.
    out[2 * i] = in[i];
    out[2 * i + 1] = std::uint8_t(~in[i]);
  }
  *out_len = state.report_length ? state.report_length : 2 * samples;
  return 0;
}

FAKE_EXPORT std::uint16_t RACloseCodec(void *context) {
  if (context == &context_token)
    ++state.close_calls;
  return 0;
}

// Accepts any context and records nothing; closing is counted in RACloseCodec.
FAKE_EXPORT std::uint16_t RAFreeDecoder(void *) {
  return 0;
}

#ifndef PMF_REAL_FAKE_NO_DLL_PATH
FAKE_EXPORT void SetDLLAccessPath(const char *path) {
  ++state.dll_path_calls;
  copy_string(state.dll_path, path);
}
#endif

#endif  // PMF_REAL_FAKE_RA
