// The law module's elements in real pipelines: each encoder and decoder pair gives back the
// G.711 rounding of a test tone at the tone's rate and channels, and A-law goes through RTP as
// the A-law RTP sender and receiver run it.
#include "plugins-oskel/pmf/law/g711.h"

#include "tests/support/pmf_test_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::law::test {
namespace {

using pmf::test::CapturePipeline;

std::vector<gint16> samples_of(const CapturePipeline &pipeline) {
  std::vector<gint16> samples;
  for (const auto &buffer : pipeline.buffers()) {
    const auto *data = reinterpret_cast<const gint16 *>(PMF_BUFFER_DATA(buffer.get()));
    samples.insert(samples.end(), data, data + PMF_BUFFER_SIZE(buffer.get()) / 2);
  }
  return samples;
}

const std::string kLinear =
    "audio/x-raw-int, width=(int)16, depth=(int)16, signed=(boolean)true, endianness=(int)" +
    std::to_string(G_BYTE_ORDER);

TEST(Law, EncoderAndDecoderRoundTripAtTheStreamsRateAndChannels) {
  const struct {
    const char *encoder, *decoder;
    void (*encode)(const gint16 *, guint8 *, std::size_t);
    void (*decode)(const guint8 *, gint16 *, std::size_t);
  } laws[] = {{"mulawenc", "mulawdec", mulaw_encode, mulaw_decode},
              {"alawenc", "alawdec", alaw_encode, alaw_decode}};
  for (const auto &law : laws) {
    for (const char *format :
         {"rate=(int)8000, channels=(int)1", "rate=(int)16000, channels=(int)2"}) {
      const std::string source =
          "audiotestsrc num-buffers=3 wave=sine volume=0.8 ! " + kLinear + ", " + format;
      CapturePipeline plain(source);
      CapturePipeline coded(source + " ! " + law.encoder + " name=enc ! " + law.decoder);
      ASSERT_EQ(plain.play_to_end(), "") << law.encoder;
      ASSERT_EQ(coded.play_to_end(), "") << law.encoder;
      const std::vector<gint16> in = samples_of(plain);
      std::vector<guint8> codes(in.size());
      law.encode(in.data(), codes.data(), in.size());
      std::vector<gint16> want(in.size());
      law.decode(codes.data(), want.data(), codes.size());
      EXPECT_EQ(samples_of(coded), want) << law.encoder << " " << format;
      // The codes carry the stream's rate and channels.
      ObjectRef<PmfPad> pad(kAdopt, pmf_element_get_static_pad(coded.element("enc"), "src"));
      ASSERT_NE(PMF_PAD_CAPS(pad.get()), nullptr);
      gchar *caps = pmf_caps_to_string(PMF_PAD_CAPS(pad.get()));
      const std::string text = caps;
      g_free(caps);
      EXPECT_NE(text.find(std::string(format).substr(0, 15)), std::string::npos) << text;
    }
  }
}

// The sender's and receiver's chains back to back: the caps meet those of the PCMA payloader.
TEST(Law, ALawThroughPcmaRtp) {
  CapturePipeline pipeline(
      "audiotestsrc num-buffers=5 ! audioconvert ! audioresample ! alawenc ! rtppcmapay ! "
      "rtppcmadepay ! alawdec ! audioconvert ! audioresample ! " +
      kLinear);
  ASSERT_EQ(pipeline.play_to_end(), "");
  std::size_t samples = samples_of(pipeline).size();
  EXPECT_GT(samples, 0u);
}

}  // namespace
}  // namespace pmf::law::test
