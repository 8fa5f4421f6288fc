// The festival element's protocol code over memory: the synthesis command's quoting, and the
// reply reader's codes, stuffing, block growth and endings, whatever the pieces the bytes
// arrive in.
#include "plugins-teskor/pmf/festival/festival_protocol.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace pmf::festival::test {
namespace {

TEST(FestivalCommand, QuotesTheTextAndCutsItAtAZeroByte) {
  struct Case {
    std::string text;
    std::string command;
  };
  const Case cases[] = {
      {"hello", "(tts_textall \"hello\" \"fundamental\")\n"},
      {"say \"hi\"", "(tts_textall \"say \\\"hi\\\"\" \"fundamental\")\n"},
      {"a\\b", "(tts_textall \"a\\\\b\" \"fundamental\")\n"},
      {std::string("cut\0here", 8), "(tts_textall \"cut\" \"fundamental\")\n"},
      {"", "(tts_textall \"\" \"fundamental\")\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(
        tts_command(reinterpret_cast<const guint8 *>(c.text.data()), c.text.size(), "fundamental"),
        c.command);
  EXPECT_EQ(std::string(kRateCommand).size(), 43u);
}

// A reader over |bytes| handing out at most |piece| bytes a read, then |end| (0 closed, -1
// failed).
ReplyReader reader_of(const std::string &bytes, std::size_t piece, gssize end = 0) {
  auto at = std::make_shared<std::size_t>(0);
  return ReplyReader([bytes, piece, end, at](guint8 *dest, gsize size) -> gssize {
    if (*at == bytes.size()) {
      errno = EIO;
      return end;
    }
    const std::size_t n = std::min({piece, std::size_t(size), bytes.size() - *at});
    std::memcpy(dest, bytes.data() + *at, n);
    *at += n;
    return gssize(n);
  });
}

std::string data_of(const ReplyReader::Block &block) {
  return std::string(reinterpret_cast<const char *>(block.data), block.size);
}

// Codes and data arrive as sent, a stuffed marker comes back intact without its "X", and
// what follows a reply stays for the next, in pieces of any size.
TEST(FestivalReplyReader, ReadsCodesAndUnstuffsData) {
  // The marker inside, a part of it, and a part of it just before the marker.
  const std::string wave = "RIFF..ft_StUfF_key..ft_StUf..ft_ft_StUfF_key.";
  const std::string stream =
      "LP\n(1 2)ft_StUfF_keyWV\nRIFF..ft_StUfF_keXy..ft_StUf..ft_ft_StUfF_keXy."
      "ft_StUfF_keyOK\n";
  for (std::size_t piece : {std::size_t(1), std::size_t(5), std::size_t(4096)}) {
    SCOPED_TRACE(piece);
    ReplyReader reader = reader_of(stream, piece);
    std::array<char, 3> code;
    ASSERT_EQ(reader.read_code(code), ReplyReader::Status::kOk);
    EXPECT_EQ(std::string(code.begin(), code.end()), "LP\n");
    ReplyReader::Block block;
    ASSERT_EQ(reader.receive_data(block), ReplyReader::Status::kOk);
    EXPECT_EQ(data_of(block), "(1 2)");
    g_free(block.data);
    ASSERT_EQ(reader.read_code(code), ReplyReader::Status::kOk);
    EXPECT_EQ(std::string(code.begin(), code.end()), "WV\n");
    ASSERT_EQ(reader.receive_data(block), ReplyReader::Status::kOk);
    EXPECT_EQ(data_of(block), wave);
    g_free(block.data);
    ASSERT_EQ(reader.read_code(code), ReplyReader::Status::kOk);
    EXPECT_EQ(std::string(code.begin(), code.end()), "OK\n");
    EXPECT_EQ(reader.read_code(code), ReplyReader::Status::kClosed);
  }
}

// The block starts at 1024 bytes and grows by quarters, always one byte ahead of its data
// and of the marker bytes that may yet turn out to be data.
TEST(FestivalReplyReader, GrowsTheBlockByQuarters) {
  struct Case {
    std::size_t size;
    gsize capacity;
  };
  for (const Case &c : {Case{0, 1024}, Case{1011, 1024}, Case{1012, 1280}, Case{1279, 1600},
                        Case{1700, 2000}, Case{100000, 0}}) {
    SCOPED_TRACE(c.size);
    ReplyReader reader = reader_of(std::string(c.size, 'a') + kEndMarker, 4096);
    ReplyReader::Block block;
    ASSERT_EQ(reader.receive_data(block), ReplyReader::Status::kOk);
    EXPECT_EQ(block.size, c.size);
    if (c.capacity)
      EXPECT_EQ(block.capacity, c.capacity);
    EXPECT_GT(block.capacity, block.size);
    g_free(block.data);
  }
}

// A reply cut by the end of the connection, or by a failed read, says which.
TEST(FestivalReplyReader, ReportsACutReply) {
  for (gssize end : {gssize(0), gssize(-1)}) {
    const auto expected = end == 0 ? ReplyReader::Status::kClosed : ReplyReader::Status::kFailed;
    ReplyReader cut_code = reader_of("W", 1, end);
    std::array<char, 3> code;
    EXPECT_EQ(cut_code.read_code(code), expected);
    ReplyReader cut_data = reader_of("RIFF data ft_StUfF", 3, end);
    ReplyReader::Block block;
    EXPECT_EQ(cut_data.receive_data(block), expected);
    EXPECT_EQ(data_of(block), "RIFF data ");
    g_free(block.data);
  }
}

}  // namespace
}  // namespace pmf::festival::test
