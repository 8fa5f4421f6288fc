// The MXF byte structures over memory: UTF-16 texts of the metadata.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins-teskor/pmf/mxf/mxfparse.h"

namespace pmf::mxf::test {
namespace {

TEST(MxfParseTest, Utf16Texts) {
  const struct {
    std::vector<guint8> bytes;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{0x00, 0x00}, ""},                           // only the terminator
      {{0x41}, ""},                                 // half a unit
      {{0x00, 0x41, 0x00, 0x62}, "Ab"},             // big-endian units
      {{0x00, 0x41, 0x00, 0x00, 0x00, 0x42}, "A"},  // ends at the terminator
      {{0x00, 0xe9, 0x00}, "\xc3\xa9"},             // the half unit at the end is left out
      {{0xd8, 0x00}, ""},                           // a lone surrogate is no text
  };
  for (const auto &c : cases)
    EXPECT_EQ(utf16be_to_utf8(c.bytes), c.text);
}

}  // namespace
}  // namespace pmf::mxf::test
