// Fuzz target: the RealAudio decoder "realaudiodec" over hostile stream parameters and packets,
// decoded by the stand-in Cook codec library of tests/support (pmf_real_codec_fake.h). The
// input gives the caps' flavor, channels, sample width, rate, height, leaf size and packet size
// and the codec data (a length byte and its bytes), then the packets (packet_fuzz_harness.h).
#include "tests/fuzz/fuzz_support.h"

#include <dlfcn.h>

#include "plugins-teskor/ext/real/pmfrealaudiodec.h"
#include "tests/fuzz/packet_fuzz_harness.h"
#include "tests/support/pmf_real_codec_fake.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  // Opened once, never to be unloaded, as in realvideodec_fuzz: the fuzzer keeps the coverage
  // counters of the instrumented library from its first load on.
  static void *const codec = dlopen(PMF_REAL_FAKE_DIR "/ra/cook.so", RTLD_NOW | RTLD_NODELETE);
  PMF_FUZZ_CHECK(codec != nullptr);
  static pmf::test::RealFakeState *const state =
      reinterpret_cast<pmf::test::RealFakeStateFunc>(dlsym(codec, "pmf_real_fake_state"))();
  pmf::fuzz::Input input(data, size);
  const gint flavor = input.u8();
  const gint channels = gint(input.u8());
  const gint width = gint(input.u16());
  const gint rate = gint(input.u16());
  const gint height = gint(input.u8());
  const gint leaf_size = gint(input.u16());
  const gint packet_size = gint(input.u16());
  // The codec writes no more of a packet than the superblock the element makes room for.
  state->decode_capacity = guint32(MIN(
      guint64(MAX(width, 0)) * guint64(leaf_size) * 16 * guint64(height), guint64(G_MAXUINT32)));
  PmfBuffer *codec_data = pmf::fuzz::take_buffer(input, input.u8());
  PmfCaps *caps = pmf_caps_new_simple(
      "audio/x-pn-realaudio", "raversion", G_TYPE_INT, 8, "flavor", G_TYPE_INT, flavor, "channels",
      G_TYPE_INT, channels, "width", G_TYPE_INT, width, "rate", G_TYPE_INT, rate, "height",
      G_TYPE_INT, height, "leaf_size", G_TYPE_INT, leaf_size, "packet_size", G_TYPE_INT,
      packet_size, "codec_data", PMF_TYPE_BUFFER, codec_data, NULL);
  pmf_buffer_unref(codec_data);
  gchar *caps_text = pmf_caps_to_string(caps);
  pmf_caps_unref(caps);
  auto *dec =
      g_object_new(PMF_TYPE_REAL_AUDIO_DEC, "real-codecs-path", PMF_REAL_FAKE_DIR "/ra", nullptr);
  pmf::fuzz::push_packets(PMF_ELEMENT(dec), caps_text, input);
  g_free(caps_text);
  return 0;
}
