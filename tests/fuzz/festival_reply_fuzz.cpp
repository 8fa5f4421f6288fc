// Fuzz target: the reader of a Festival speech server's replies over hostile bytes, which
// arrive in reads whose sizes the input chooses, and the synthesis command built from the
// same bytes as text. Every block received keeps a byte of room after its data; the command
// keeps the text inside its quotes.

#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <string_view>

#include "plugins-teskor/pmf/festival/festival_protocol.h"

using pmf::festival::ReplyReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  const std::string command = pmf::festival::tts_command(data, size, "fundamental");
  PMF_FUZZ_CHECK(command.rfind("(tts_textall \"", 0) == 0);
  constexpr std::string_view kEnd = "\" \"fundamental\")\n";
  PMF_FUZZ_CHECK(command.size() >= 14 + kEnd.size() &&
                 command.compare(command.size() - kEnd.size(), kEnd.size(), kEnd) == 0);
  // Inside the quotes, every quote is escaped.
  bool escaped = false;
  for (std::size_t i = 14; i + kEnd.size() < command.size(); ++i) {
    PMF_FUZZ_CHECK(escaped || command[i] != '"');
    escaped = !escaped && command[i] == '\\';
  }
  PMF_FUZZ_CHECK(!escaped);

  pmf::fuzz::Input input(data, size);
  ReplyReader reader([&input](guint8 *dest, gsize room) -> gssize {
    const guint piece = input.below(64) + 1;
    std::size_t got = 0;
    const std::uint8_t *bytes = input.bytes(MIN(gsize(piece), room), &got);
    std::memcpy(dest, bytes, got);
    return gssize(got);
  });
  for (;;) {
    std::array<char, 3> code;
    if (reader.read_code(code) != ReplyReader::Status::kOk)
      break;
    if (code[0] == 'O' && code[1] == 'K')
      continue;
    ReplyReader::Block block;
    const ReplyReader::Status status = reader.receive_data(block);
    PMF_FUZZ_CHECK(block.capacity > block.size);
    g_free(block.data);
    if (status != ReplyReader::Status::kOk)
      break;
  }
  return 0;
}
