// The finders against real files written by common tools (tests/support/media): each file
// gets its format's caps, however the tool chose to lay it out.
#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>

#include <algorithm>
#include <iterator>

#include "tests/plugins-vellam/pmf/typefind/memory_probe.h"
#include "tests/support/media/typefind_media.h"

namespace pmf::typefind::test {
namespace {

using MediaCase = pmf::test::TypeFindMedia;
constexpr auto &kMedia = pmf::test::kTypeFindMedia;

Bytes read_media(const char *file) {
  GCharPtr path(g_build_filename(PMF_TYPEFIND_MEDIA_DIR, file, nullptr));
  gchar *contents = nullptr;
  gsize length = 0;
  GError *error = nullptr;
  if (!g_file_get_contents(path.get(), &contents, &length, &error)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return {};
  }
  GCharPtr held(contents);
  return Bytes(contents, contents + length);
}

class MediaFile : public ::testing::TestWithParam<MediaCase> {};

TEST_P(MediaFile, GetsItsFormatsCaps) {
  const MediaCase &c = GetParam();
  Bytes data = read_media(c.file);
  ASSERT_FALSE(data.empty());
  for (bool length_known : {true, false}) {
    SCOPED_TRACE(length_known ? "length known" : "length unknown");
    TypeFound found = find_type(data, length_known);
    EXPECT_TRUE(same_caps(found.caps, c.caps))
        << "found \"" << found.caps << "\" by " << (found.finder ? found.finder->name : "none");
    EXPECT_TRUE(within_declared_caps(found));
    EXPECT_GE(found.probability, c.min_probability);
  }
}

TEST_P(MediaFile, CutShortIsNeverTakenForAnotherFormat) {
  // Cuts through the first headers and around the common packet and window sizes. Each peek
  // is a separate allocation, so the sanitizer also sees any read past what a finder peeked.
  constexpr size_t kCuts[] = {1,   2,   3,    4,    7,    8,    11,    12,    13,   16,
                              17,  23,  31,   32,   33,   64,   100,   187,   188,  189,
                              192, 500, 1000, 4095, 4096, 4097, 65535, 65536, 65537};
  Bytes data = read_media(GetParam().file);
  std::vector<size_t> cuts(std::begin(kCuts), std::end(kCuts));
  cuts.push_back(data.size() - 1);
  for (size_t cut : cuts) {
    if (cut >= data.size())
      continue;
    std::span<const guint8> part(data.data(), cut);
    for (bool length_known : {true, false}) {
      TypeFound found = find_type(part, length_known);
      if (found.probability > kPossible) {
        EXPECT_TRUE(same_caps(found.caps, GetParam().caps))
            << "cut at " << cut << ": \"" << found.caps << "\" by " << found.finder->name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, MediaFile, ::testing::ValuesIn(kMedia), [](const auto &param_info) {
  std::string name = param_info.param.file;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
});

}  // namespace
}  // namespace pmf::typefind::test
