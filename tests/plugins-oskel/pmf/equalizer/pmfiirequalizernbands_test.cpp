// "equalizer-nbands": the band count and layout, gains through the child proxy and in
// pipeline descriptions, taking effect at the next buffer, bit-exact passthrough while flat,
// and one band against sox's "equalizer" effect on the same samples.
#include "tests/support/pmf_test_audio.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pmf::equalizer::test {
namespace {

using pmf::test::CapturePipeline;

guint num_bands(PmfElement *eq) {
  guint bands = 0;
  g_object_get(eq, "num-bands", &bands, nullptr);
  return bands;
}

TEST(EqualizerNBands, BandCountAndLayout) {
  ObjectRef<PmfElement> eq(kAdopt, pmf_element_factory_make("equalizer-nbands", nullptr));
  ASSERT_TRUE(eq);
  EXPECT_EQ(num_bands(eq.get()), 10u);
  PmfChildProxy *proxy = PMF_CHILD_PROXY(eq.get());
  // 1 and 64 are the ends of the accepted range. The order makes the element both add and remove
  // bands, and the final 3 is the count that the refused values below must leave in place.
  for (guint count : {1u, 64u, 10u, 3u}) {
    g_object_set(eq.get(), "num-bands", count, nullptr);
    EXPECT_EQ(num_bands(eq.get()), count);
    ASSERT_EQ(pmf_child_proxy_get_children_count(proxy), count);
    double previous_high = 20.0;
    for (guint i = 0; i < count; ++i) {
      ObjectRef<PmfObject> band(kAdopt, pmf_child_proxy_get_child_by_index(proxy, i));
      ASSERT_TRUE(band);
      EXPECT_EQ(std::string(PMF_OBJECT_NAME(band.get())), "band" + std::to_string(i));
      double freq = 0, width = 0;
      // The edges are recovered from low * high = freq² and high - low = width, taking the
      // positive root for low. For a single band, freq is about 632.5 and width 19980, so low =
      // (20020 - 19980) / 2 = 20 and high = 20000.
      g_object_get(band.get(), "freq", &freq, "bandwidth", &width, nullptr);
      // Each centre the geometric middle of its edges, the bands one after another from
      // 20 Hz to 20 kHz, all with the same ratio of edges.
      const double low = (std::sqrt(width * width + 4 * freq * freq) - width) / 2;
      const double high = low + width;
      // The tolerance grows with the frequency, so the check is equally strict for low and high
      // bands.
      EXPECT_NEAR(low, previous_high, 1e-6 * high) << i;
      // The range from 20 Hz to 20 kHz is a factor of 1000, split evenly on a logarithmic scale.
      // With 3 bands each spans a factor of 10: 20, 200, 2000, 20000.
      EXPECT_NEAR(high / low, std::pow(1000.0, 1.0 / count), 1e-9) << i;
      previous_high = high;
    }
    EXPECT_NEAR(previous_high, 20000.0, 1e-6);
    // Indices run from 0 to count - 1, so asking for count itself gives no child.
    EXPECT_FALSE(pmf_child_proxy_get_child_by_index(proxy, count));
  }
  // Out of the property's range: refused with GLib's warning, the count unchanged.
  for (guint count : {0u, 65u}) {
    PMF_EXPECT_WARNING(g_object_set(eq.get(), "num-bands", count, nullptr));
    EXPECT_EQ(num_bands(eq.get()), 3u);
  }
}

TEST(EqualizerNBands, GainsThroughTheChildProxyAndDescriptions) {
  ObjectRef<PmfElement> eq(kAdopt, pmf_element_factory_make("equalizer-nbands", nullptr));
  PmfChildProxy *proxy = PMF_CHILD_PROXY(eq.get());
  {
    // The reference is dropped at the end of this block, before the gain is read back, so the
    // value has to live in the band the element keeps.
    ObjectRef<PmfObject> band(kAdopt, pmf_child_proxy_get_child_by_index(proxy, 4));
    g_object_set(band.get(), "gain", -7.5, nullptr);
  }
  // The value starts without a type; the call has to give it one before g_value_get_double can
  // read it, and it is unset afterwards.
  GValue value = G_VALUE_INIT;
  pmf_child_proxy_get_property(PMF_OBJECT(eq.get()), "band4::gain", &value);
  EXPECT_DOUBLE_EQ(g_value_get_double(&value), -7.5);
  g_value_unset(&value);
  ObjectRef<PmfObject> named(kAdopt, pmf_child_proxy_get_child_by_name(proxy, "band4"));
  ObjectRef<PmfObject> indexed(kAdopt, pmf_child_proxy_get_child_by_index(proxy, 4));
  // Lookup by name and by index must lead to the same object, not to two equal ones.
  EXPECT_EQ(named.get(), indexed.get());
  // Two separate ways to fail: a child that does not exist, then an existing child without such a
  // property.
  EXPECT_FALSE(pmf_child_proxy_lookup(PMF_OBJECT(eq.get()), "band99::gain", nullptr, nullptr));
  EXPECT_FALSE(pmf_child_proxy_lookup(PMF_OBJECT(eq.get()), "band4::loudness", nullptr, nullptr));

  // "child::property" in a pipeline description (of one element: the element itself).
  GError *error = nullptr;
  ObjectRef<PmfElement> parsed(
      kAdopt, pmf_parse_launch("equalizer-nbands num-bands=3 band2::gain=6", &error));
  ASSERT_TRUE(parsed) << (error ? error->message : "");
  ObjectRef<PmfObject> band2(kAdopt,
                             pmf_child_proxy_get_child_by_index(PMF_CHILD_PROXY(parsed.get()), 2));
  double gain = 0;
  g_object_get(band2.get(), "gain", &gain, nullptr);
  EXPECT_DOUBLE_EQ(gain, 6.0);
  // Properties are applied from left to right. Here band7 is set while the default ten bands exist
  // and only then is the count cut to 3; the next description turns the order round and must fail.
  ObjectRef<PmfElement> wrong(
      kAdopt, pmf_parse_launch("equalizer-nbands band7::gain=6 num-bands=3", &error));
  EXPECT_EQ(error, nullptr) << "band7 exists while there are 10 bands";
  // Leaves error null, which GLib requires before the pointer is passed to another call.
  g_clear_error(&error);
  ObjectRef<PmfElement> missing(
      kAdopt, pmf_parse_launch("equalizer-nbands num-bands=3 band7::gain=6", &error));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_error_matches(error, PMF_PARSE_ERROR, PMF_PARSE_ERROR_NO_SUCH_PROPERTY))
      << error->message;
  g_clear_error(&error);
}

// Joins the buffers into one run of bytes, so comparisons do not depend on where a pipeline splits
// its output.
std::vector<guint8> bytes_of(const CapturePipeline &pipeline) {
  std::vector<guint8> bytes;
  for (const auto &buffer : pipeline.buffers())
    bytes.insert(bytes.end(), PMF_BUFFER_DATA(buffer.get()),
                 PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
  return bytes;
}

TEST(EqualizerNBands, FlatPassesSamplesBitExactAndAGainActsAtTheNextBuffer) {
  for (int f : {0, 2, 3}) {
    const std::string source =
        "audiotestsrc wave=sine freq=3000 num-buffers=4 ! " +
        pmf::test::sample_caps_string(pmf::test::kSampleFormats[f], 44100, 2);
    CapturePipeline plain(source);
    // The gain is raised and then set back to 0, so passthrough must return after a change and not
    // just hold for an untouched element.
    CapturePipeline flat(source + " ! equalizer-nbands band3::gain=4 band3::gain=0");
    // Shows that the comparison can fail. With ten bands, band3 spans about 159 to 317 Hz, so the
    // 3000 Hz tone lies outside it, yet the active filter must still change some bytes.
    CapturePipeline boosted(source + " ! equalizer-nbands band3::gain=4");
    ASSERT_EQ(plain.play_to_end(), "");
    ASSERT_EQ(flat.play_to_end(), "");
    ASSERT_EQ(boosted.play_to_end(), "");
    EXPECT_EQ(bytes_of(flat), bytes_of(plain)) << pmf::test::kSampleFormats[f].name;
    EXPECT_NE(bytes_of(boosted), bytes_of(plain)) << pmf::test::kSampleFormats[f].name;
  }

  // Between test pads: a gain set between two buffers changes the second only.
  pmf::test::CheckedElement element("equalizer-nbands");
  // release() leaves the caps to the test, which unrefs them after the second push. This format
  // must have 8-byte samples, as the data below is an array of doubles.
  PmfCaps *caps = pmf::test::sample_caps(pmf::test::kSampleFormats[3], 44100, 1).release();
  std::vector<double> noise(441);
  // Two sines of 0.3 each, so no sample exceeds 0.6 in size. The 441 samples last 10 ms at 44100
  // Hz.
  for (std::size_t i = 0; i < noise.size(); ++i)
    noise[i] = std::sin(0.7 * i) * 0.3 + std::sin(0.05 * i) * 0.3;
  const auto *bytes = reinterpret_cast<const guint8 *>(noise.data());
  ASSERT_EQ(element.push(bytes, noise.size() * 8, caps), PMF_FLOW_OK);
  {
    ObjectRef<PmfObject> band(
        kAdopt, pmf_child_proxy_get_child_by_index(PMF_CHILD_PROXY(element.element()), 0));
    g_object_set(band.get(), "gain", 12.0, nullptr);
  }
  // The same bytes and caps go in again, so the new gain is the only thing that can make the two
  // outputs differ.
  ASSERT_EQ(element.push(bytes, noise.size() * 8, caps), PMF_FLOW_OK);
  pmf_caps_unref(caps);
  const std::vector<PmfBuffer *> out = element.output();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(std::memcmp(PMF_BUFFER_DATA(out[0]), bytes, noise.size() * 8), 0);
  EXPECT_NE(std::memcmp(PMF_BUFFER_DATA(out[1]), bytes, noise.size() * 8), 0);
}

std::vector<float> read_floats(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  // The division drops a trailing partial sample, and memcpy moves the bytes into properly aligned
  // floats.
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  return samples;
}

TEST(EqualizerNBands, OneBandMatchesSoxEqualizer) {
  pmf::test::TempDir dir;
  const std::string in = dir.path("noise.raw");
  const std::string ref = dir.path("sox.raw");
  // sox takes format options ahead of each file name, so this list is repeated for the input and
  // for the output.
  const std::vector<std::string> raw = {"-r", "44100", "-e", "floating-point", "-b", "32", "-c",
                                        "1",  "-t",    "raw"};
  // argv is taken by value because the program's path is inserted at its front.
  auto sox = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), PMF_TEST_SOX);
    pmf::test::ProgramRun run = pmf::test::run_program(argv, {});
    EXPECT_EQ(run.exit_status, 0) << run.err;
  };
  std::vector<std::string> make = {"-n"};
  make.insert(make.end(), raw.begin(), raw.end());
  // The 0.3 leaves room for the boosts: 9 dB is a factor of about 2.8, which takes a component of
  // 0.3 to about 0.85, still below full scale.
  make.insert(make.end(), {in, "synth", "1", "whitenoise", "vol", "0.3"});
  sox(make);
  // Kept as text because the same values go into both sox's arguments and the pipeline
  // description.
  const struct {
    const char *freq, *width, *gain;
  } bands[] = {{"1000", "200", "-12"}, {"5000", "2500", "9"}, {"120", "40", "6"}};
  for (const auto &band : bands) {
    std::vector<std::string> run = raw;
    run.push_back(in);
    run.insert(run.end(), raw.begin(), raw.end());
    // The "h" suffix gives sox the width in Hz, the unit band0::bandwidth uses. ref is overwritten
    // for each band, so it has to be read within the same round.
    run.insert(run.end(), {ref, "equalizer", band.freq, std::string(band.width) + "h", band.gain});
    sox(run);
    CapturePipeline ours("filesrc location=" + in +
                         " ! audioparse format=float width=32 depth=32 rate=44100 channels=1 ! "
                         "equalizer-nbands num-bands=1 band0::freq=" +
                         band.freq + " band0::bandwidth=" + band.width +
                         " band0::gain=" + band.gain);
    ASSERT_EQ(ours.play_to_end(), "");
    const std::vector<guint8> bytes = bytes_of(ours);
    std::vector<float> got(bytes.size() / 4);
    std::memcpy(got.data(), bytes.data(), got.size() * 4);
    const std::vector<float> want = read_floats(ref);
    // Must hold before the loop, which indexes both vectors by the size of got.
    ASSERT_EQ(got.size(), want.size());
    double error = 0, signal = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      error += (got[i] - want[i]) * (got[i] - want[i]);
      signal += want[i] * want[i];
    }
    // Below -60 dB the squared error is under a millionth of the signal's energy. Identical output
    // gives log10(0), minus infinity, and passes too.
    EXPECT_LT(10 * std::log10(error / signal), -60.0) << band.freq << " Hz";
  }
}

}  // namespace
}  // namespace pmf::equalizer::test
