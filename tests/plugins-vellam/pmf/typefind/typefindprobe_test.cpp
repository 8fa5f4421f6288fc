// The finders run through the framework's PmfTypeFind as the registry runs them: the same
// suggestions as over memory, made through pmf_type_find_peek and pmf_type_find_suggest.
#include "plugins-vellam/pmf/typefind/typefindprobe.h"

#include <gtest/gtest.h>

#include "tests/plugins-vellam/pmf/typefind/fixtures.h"

namespace pmf::typefind::test {
namespace {

// A PmfTypeFind over bytes in memory that keeps the best suggestion.
struct Stream {
  const Bytes *data;
  guint probability = 0;
  CapsRef caps;

  static guint8 *peek(gpointer self, gint64 offset, guint size) {
    const Bytes &data = *static_cast<Stream *>(self)->data;
    auto length = static_cast<gint64>(data.size());
    if (offset < 0)
      offset += length;
    if (offset < 0 || offset > length || size > static_cast<guint64>(length - offset))
      return nullptr;
    return const_cast<guint8 *>(data.data()) + offset;
  }
  static void suggest(gpointer self, guint probability, const PmfCaps *caps) {
    auto *stream = static_cast<Stream *>(self);
    if (probability > stream->probability) {
      stream->probability = probability;
      stream->caps = CapsRef(kNewRef, const_cast<PmfCaps *>(caps));
    }
  }
  static guint64 get_length(gpointer self) { return static_cast<Stream *>(self)->data->size(); }
};

TEST(TypeFindProbe, FindersSuggestThroughTheFrameworksTypeFind) {
  for (const Case &c : hand_built_cases()) {
    SCOPED_TRACE(c.name);
    TypeFound expected = find_type(c.data);
    Stream stream{&c.data};
    PmfTypeFind find{};
    find.peek = Stream::peek;
    find.suggest = Stream::suggest;
    find.get_length = Stream::get_length;
    find.data = &stream;
    for (const FinderInfo &info : finders())
      run_finder(&find, const_cast<FinderInfo *>(&info));
    ASSERT_TRUE(stream.caps);
    GCharPtr caps(pmf_caps_to_string(stream.caps.get()));
    EXPECT_TRUE(same_caps(caps.get(), expected.caps.c_str())) << caps.get();
    EXPECT_EQ(stream.probability, expected.probability);
  }
}

}  // namespace
}  // namespace pmf::typefind::test
