// flactag on the flac tool's files: the comment block rewritten with the tags set merged with the
// file's own (ffprobe reads them), every other byte unchanged; a file without a comment block gets
// one; bytes that are no FLAC stream and metadata cut short are errors.
#include <gtest/gtest.h>
#include <pmf/pmftagsetter.h>

#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::flac::test {
namespace {

using pmf::test::Bytes;

class FlacTagTest : public ::testing::Test {
 protected:
  // A FLAC file of the flac tool with |options|; its path.
  std::string make_flac(const std::vector<std::string> &options) {
    const std::string wav = dir_.path("in.wav"), flac = dir_.path("in.flac");
    pmf::test::make_test_audio(wav, 44100, 1.0);
    std::vector<std::string> argv = {"flac", "-s", "-f"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-o", flac, wav});
    pmf::test::run_tool(argv);
    return flac;
  }
  // |flac| through flactag with TITLE set, in pieces of 3000 bytes; the bytes out.
  Bytes retag(const Bytes &flac, pmf::test::CheckedElement &tag) {
    pmf_tag_setter_add_tags(PMF_TAG_SETTER(tag.element()), PMF_TAG_MERGE_REPLACE, PMF_TAG_TITLE,
                            "New Title", nullptr);
    for (std::size_t at = 0; at < flac.size(); at += 3000)
      EXPECT_EQ(tag.push(flac.data() + at, std::min<std::size_t>(3000, flac.size() - at)),
                PMF_FLOW_OK);
    EXPECT_TRUE(pmf_pad_push_event(tag.src(), pmf_event_new_eos()));
    Bytes out;
    for (PmfBuffer *b : tag.output())
      out.insert(out.end(), PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b));
    return out;
  }
  std::string tags_of(const Bytes &flac) {
    const std::string path = dir_.write_file("out.flac", std::string(flac.begin(), flac.end()));
    return pmf::test::run_tool(
        {"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", path});
  }
  // The bytes of |flac| from its first frame on: after the last metadata block.
  static Bytes frames_of(const Bytes &flac) {
    std::size_t at = 4;
    for (bool last = false; !last && at + 4 <= flac.size();) {
      last = (flac[at] & 0x80) != 0;
      at +=
          4 + ((std::size_t(flac[at + 1]) << 16) | (std::size_t(flac[at + 2]) << 8) | flac[at + 3]);
    }
    return Bytes(flac.begin() + std::ptrdiff_t(std::min(at, flac.size())), flac.end());
  }

  pmf::test::TempDir dir_;
};

TEST_F(FlacTagTest, RewritesOnlyTheCommentBlock) {
  const Bytes flac = pmf::test::read_file(
      make_flac({"--tag=TITLE=Old Title", "--tag=ARTIST=Someone", "--padding=100"}));
  pmf::test::CheckedElement tag("flactag");
  const Bytes out = retag(flac, tag);
  const std::string tags = tags_of(out);
  EXPECT_NE(tags.find("TAG:TITLE=New Title"), std::string::npos) << tags;
  EXPECT_EQ(tags.find("Old Title"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:ARTIST=Someone"), std::string::npos) << tags;
  // STREAMINFO, the padding and every frame as they were.
  EXPECT_TRUE(Bytes(out.begin(), out.begin() + 42) == Bytes(flac.begin(), flac.begin() + 42));
  EXPECT_TRUE(frames_of(out) == frames_of(flac));
  const std::string path = dir_.write_file("retagged.flac", std::string(out.begin(), out.end()));
  pmf::test::run_tool({"flac", "-s", "-t", path});
}

TEST_F(FlacTagTest, AddsACommentBlockWhereThereIsNone) {
  const std::string file = make_flac({"--padding=0"});
  pmf::test::run_tool(
      {"metaflac", "--remove", "--block-type=VORBIS_COMMENT,PADDING", "--dont-use-padding", file});
  const Bytes flac = pmf::test::read_file(file);
  pmf::test::CheckedElement tag("flactag");
  const Bytes out = retag(flac, tag);
  const std::string tags = tags_of(out);
  EXPECT_NE(tags.find("TAG:TITLE=New Title"), std::string::npos) << tags;
  EXPECT_TRUE(frames_of(out) == frames_of(flac));
}

TEST_F(FlacTagTest, RefusesWhatIsNoFlacAndMetadataCutShort) {
  {
    pmf::test::CheckedElement tag("flactag");
    const Bytes noise(5000, 0x55);
    EXPECT_EQ(tag.push(noise.data(), noise.size()), PMF_FLOW_ERROR);
    EXPECT_EQ(tag.first_error().first, PMF_STREAM_ERROR);
  }
  const Bytes flac = pmf::test::read_file(make_flac({"--padding=20000"}));
  pmf::test::CheckedElement tag("flactag");
  EXPECT_EQ(tag.push(flac.data(), 1000), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(tag.src(), pmf_event_new_eos()));
  EXPECT_TRUE(tag.output().empty());
  EXPECT_EQ(tag.first_error().first, PMF_STREAM_ERROR);
}

}  // namespace
}  // namespace pmf::flac::test
