// The ASF GUID tables: identification and names in each table, the second "correction off"
// GUID, undefined numbers, and every top-level object (and header object) of an ASF file that
// ffmpeg writes identified.
#include "plugins-brivet/pmf/asfdemux/asfheaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::asfdemux::test {
namespace {

// Both tests turn the 16 stored bytes of a GUID into an ASFGuid here, then look it up in a table
// by value and use the resulting number to get a name. The bytes are read as four little-endian
// 32-bit words, so 30 26 b2 75 becomes 0x75B22630 and 8e 66 cf 11 becomes 0x11CF668E, two 16-bit
// GUID fields in one word. There is no length check: the caller must have 16 readable bytes at the
// pointer.
ASFGuid from_bytes(const guint8 *b) {
  auto le = [&](int i) {
    return guint32(b[i]) | (guint32(b[i + 1]) << 8) | (guint32(b[i + 2]) << 16) |
           (guint32(b[i + 3]) << 24);
  };
  return {le(0), le(4), le(8), le(12)};
}

TEST(AsfGuids, IdentifyAndName) {
  // 75B22630-668E-11CF-A6D9-00AA0062CE6C as stored.
  const guint8 header[16] = {0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11,
                             0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c};
  const ASFGuid g = from_bytes(header);
  EXPECT_EQ(pmf_asf_identify_guid(asf_object_guids, &g), 4u);
  EXPECT_STREQ(pmf_asf_get_guid_nick(asf_object_guids, 4), "ASF_OBJ_HEADER");
  // Each table is searched on its own, and 0 means that it holds no such GUID.
  EXPECT_EQ(pmf_asf_identify_guid(asf_stream_guids, &g), 0u);

  // Both "off" GUIDs: 20FB5700-5B55-11CF-A8FD-00805F5C442B and 49F1A440-4ECE-11D0-....
  const guint8 off1[16] = {0x00, 0x57, 0xfb, 0x20, 0x55, 0x5b, 0xcf, 0x11,
                           0xa8, 0xfd, 0x00, 0x80, 0x5f, 0x5c, 0x44, 0x2b};
  const guint8 off2[16] = {0x40, 0xa4, 0xf1, 0x49, 0xce, 0x4e, 0xd0, 0x11,
                           0xa3, 0xac, 0x00, 0xa0, 0xc9, 0x03, 0x48, 0xf6};
  const ASFGuid g1 = from_bytes(off1), g2 = from_bytes(off2);
  // Two GUIDs share number 2, so a number gives a name but not the exact GUID that was read.
  EXPECT_EQ(pmf_asf_identify_guid(asf_correction_guids, &g1), 2u);
  EXPECT_EQ(pmf_asf_identify_guid(asf_correction_guids, &g2), 2u);
  // The same GUID is also the object table's "conceal none".
  EXPECT_EQ(pmf_asf_identify_guid(asf_object_guids, &g1), 5u);

  const ASFGuid zero = {0, 0, 0, 0};
  for (const ASFGuidHash *table :
       {asf_object_guids, asf_stream_guids, asf_correction_guids, asf_payload_ext_guids}) {
    EXPECT_EQ(pmf_asf_identify_guid(table, &zero), 0u);
    EXPECT_STREQ(pmf_asf_get_guid_nick(table, 0), "ASF_OBJ_UNDEFINED");
    // A number without an entry gets the same name as 0, not a null pointer.
    EXPECT_STREQ(pmf_asf_get_guid_nick(table, 99), "ASF_OBJ_UNDEFINED");
  }
  EXPECT_STREQ(pmf_asf_get_guid_nick(asf_stream_guids, 2), "ASF_STREAM_AUDIO");
  EXPECT_STREQ(pmf_asf_get_guid_nick(asf_payload_ext_guids, 3),
               "ASF_PAYLOAD_EXTENSION_SYSTEM_PIXEL_ASPECT_RATIO");
}

TEST(AsfGuids, EveryObjectOfAnFfmpegFileIsKnown) {
  gchar *ffmpeg = g_find_program_in_path("ffmpeg");
  if (!ffmpeg)
    GTEST_SKIP() << "ffmpeg is not installed";
  const std::string program = ffmpeg;
  g_free(ffmpeg);
  pmf::test::TempDir dir;
  const std::string path = dir.path("clip.asf");
  const pmf::test::ProgramRun run =
      pmf::test::run_program({program, "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                              "testsrc=size=64x48:rate=10:duration=0.5", "-f", "lavfi", "-i",
                              "sine=duration=0.5:sample_rate=8000", "-c:v", "wmv2", "-c:a", "wmav2",
                              "-metadata", "title=plumora", path},
                             {});
  gchar *data = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &data, &size, nullptr))
    GTEST_SKIP() << "ffmpeg wrote no ASF file: " << run.err;
  const auto *bytes = reinterpret_cast<const guint8 *>(data);
  std::vector<std::string> seen;
  // The lambda is passed to itself as a parameter because its own name can't be used inside it
  // while its type is still being deduced.
  auto walk = [&](gsize from, gsize to, auto &&self) -> void {
    // An object starts with a 16-byte GUID and an 8-byte size, so fewer than 24 remaining bytes
    // can't hold another one.
    while (from + 24 <= to) {
      const ASFGuid g = from_bytes(bytes + from);
      guint64 length = 0;
      // The size is little-endian: starting at the highest byte lets each shift make room for the
      // next lower one.
      for (int i = 7; i >= 0; --i)
        length = (length << 8) | bytes[from + 16 + gsize(i)];
      const guint32 id = pmf_asf_identify_guid(asf_object_guids, &g);
      EXPECT_NE(id, 0u) << "unknown object at " << from;
      seen.emplace_back(pmf_asf_get_guid_nick(asf_object_guids, id));
      if (id == 4)  // the header: 6 more bytes, then its objects
        self(from + 30, from + length, self);
      if (id == 11)  // the header extension: 22 more bytes, then its objects
        self(from + 46, from + length, self);
      // The size includes these 24 bytes. A smaller value would land inside the same object, and 0
      // would repeat it forever.
      if (length < 24)
        break;
      from += length;
    }
  };
  walk(0, size, walk);
  // The names in seen are string copies, so the file's bytes can go before the checks.
  g_free(data);
  const auto has = [&](const char *name) {
    return std::find(seen.begin(), seen.end(), name) != seen.end();
  };
  EXPECT_TRUE(has("ASF_OBJ_HEADER"));
  // The file and stream objects lie inside the header, so finding them also shows that the walk
  // went down a level.
  EXPECT_TRUE(has("ASF_OBJ_FILE"));
  EXPECT_TRUE(has("ASF_OBJ_STREAM"));
  EXPECT_TRUE(has("ASF_OBJ_DATA"));
  EXPECT_TRUE(has("ASF_OBJ_COMMENT"));
}

}  // namespace
}  // namespace pmf::asfdemux::test
