// pushfilesrc: the same bytes as filesrc, pushed only (downstream cannot pull), and
// "pushfile://" URIs naming the file.
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>

namespace pmf::debug::test {
namespace {

// Runs pushfilesrc on a small text file in a temporary directory and compares what comes out with
// the file itself and with filesrc. The helpers join the captured buffers into one string, so how
// the stream was cut into buffers does not matter, only its bytes and their order. The other tests
// work on a bare element with no pipeline: one asks a linked sink pad about pulling, the other
// goes through the URI interface.
std::string read_all(const std::string &source) {
  pmf::test::CapturePipeline p(source);
  EXPECT_EQ(p.play_to_end(), "");
  std::string data;
  for (const auto &buffer : p.buffers())
    data.append(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer.get())),
                PMF_BUFFER_SIZE(buffer.get()));
  return data;
}

// Numbers 0 to 19999, one a line: 88890 digits and 20000 newlines make 108890 bytes, and a lost or
// swapped piece changes the text.
std::string content() {
  std::string text;
  for (int i = 0; i < 20000; i++)
    text += std::to_string(i) + "\n";
  return text;
}

TEST(PushFileSrc, GivesWhatFilesrcGives) {
  pmf::test::TempDir dir;
  const std::string path = dir.write_file("input.txt", content());
  const std::string pushed = read_all("pushfilesrc location=" + path);
  EXPECT_TRUE(pushed == read_all("filesrc location=" + path));
  // Checked against the text too, since both sources could go wrong in the same way and still
  // agree.
  EXPECT_TRUE(pushed == content());
}

TEST(PushFileSrc, CannotBePulledFrom) {
  PmfElement *src = pmf_element_factory_make("pushfilesrc", nullptr);
  ASSERT_NE(src, nullptr);
  pmf_object_ref_sink(src);
  PmfPad *srcpad = pmf_element_get_static_pad(src, "src");
  PmfPad *sinkpad = pmf_pad_new("sink", PMF_PAD_SINK);
  pmf_object_ref_sink(sinkpad);
  ASSERT_EQ(pmf_pad_link(srcpad, sinkpad), PMF_PAD_LINK_OK);
  // The question is put to the sink pad and concerns its peer, so the link must be in place first.
  EXPECT_FALSE(pmf_pad_check_pull_range(sinkpad));
  pmf_pad_unlink(srcpad, sinkpad);
  pmf_object_unref(sinkpad);
  pmf_object_unref(srcpad);
  pmf_object_unref(src);
}

TEST(PushFileSrc, HandlesPushfileUris) {
  pmf::test::TempDir dir;
  const std::string path = dir.write_file("input.txt", content());
  const std::string uri = "pushfile://" + path;
  PmfElement *src = pmf_element_make_from_uri(PMF_URI_SRC, uri.c_str(), nullptr);
  ASSERT_NE(src, nullptr);
  pmf_object_ref_sink(src);
  EXPECT_STREQ(pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(pmf_element_get_factory(src))),
               "pushfilesrc");
  gchar *location = nullptr;
  g_object_get(src, "location", &location, nullptr);
  EXPECT_EQ(std::string(location), path);
  g_free(location);
  EXPECT_EQ(std::string(pmf_uri_handler_get_uri(PMF_URI_HANDLER(src))), uri);
  EXPECT_FALSE(pmf_uri_handler_set_uri(PMF_URI_HANDLER(src), ("file://" + path).c_str()));
  pmf_object_unref(src);
}

}  // namespace
}  // namespace pmf::debug::test
