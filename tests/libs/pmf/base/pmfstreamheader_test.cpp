// The "streamheader" field of caps: headers set read back in order as the copies the caps keep,
// and caps without the field, with another kind of field or entry, and indices past the end.
#include <gtest/gtest.h>
#include <pmf/base/pmfstreamheader.h>

#include <cstring>

namespace {

PmfBuffer *header_of(const char *text) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(strlen(text)));
  memcpy(PMF_BUFFER_DATA(buffer), text, strlen(text));
  return buffer;
}

TEST(StreamHeader, ReadsBackTheHeadersSet) {
  PmfCaps *caps = pmf_caps_from_string("audio/x-test");
  PmfBuffer *headers[] = {header_of("first"), header_of("second")};
  pmf_base_caps_set_streamheader(caps, headers, 2);
  ASSERT_EQ(pmf_base_caps_get_n_streamheaders(caps), 2u);
  for (guint i = 0; i < 2; i++) {
    PmfBuffer *got = pmf_base_caps_get_streamheader(caps, i);
    ASSERT_NE(got, nullptr);
    EXPECT_NE(got, headers[i]);  // a copy
    EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(headers[i], PMF_BUFFER_FLAG_IN_CAPS));
    ASSERT_EQ(PMF_BUFFER_SIZE(got), PMF_BUFFER_SIZE(headers[i]));
    EXPECT_EQ(memcmp(PMF_BUFFER_DATA(got), PMF_BUFFER_DATA(headers[i]), PMF_BUFFER_SIZE(got)), 0);
    pmf_buffer_unref(headers[i]);
  }
  EXPECT_EQ(pmf_base_caps_get_streamheader(caps, 2), nullptr);
  pmf_caps_unref(caps);
}

TEST(StreamHeader, FindsNoneWhereThereIsNone) {
  for (const char *text : {"audio/x-test", "audio/x-test, streamheader=(int)3",
                           "audio/x-test, streamheader=(int)< 1, 2 >", "ANY", "EMPTY"}) {
    PmfCaps *caps = pmf_caps_from_string(text);
    ASSERT_NE(caps, nullptr) << text;
    const guint n = pmf_base_caps_get_n_streamheaders(caps);
    for (guint i = 0; i <= n; i++)
      EXPECT_EQ(pmf_base_caps_get_streamheader(caps, i), nullptr) << text << " " << i;
    pmf_caps_unref(caps);
  }
  EXPECT_EQ(pmf_base_caps_get_n_streamheaders(nullptr), 0u);
}

}  // namespace
