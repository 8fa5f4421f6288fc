// Fuzz target: the byte reader over hostile data. The input's first bytes say how much data
// follows; the data is copied into memory of exactly its size, so any read past its end is
// caught; the rest of the input is a script of reads, peeks, skips, positionings, string
// reads and scans. Each must succeed exactly when its bytes are there, return what they say,
// and move the position only on success.

#include "tests/fuzz/fuzz_support.h"
#include "tests/support/pmf_byte_reader_cases.h"

#include <pmf/base/pmfbytereader.h>

#include <cstring>
#include <iterator>

namespace {

// One byte of the script picks each operation, and the helpers judge every call against the
// reader's own byte, size and data fields. All operations share one PmfByteReader, so the position
// one leaves is where the next starts. The checks rely on byte never passing size: the amounts
// left are unsigned subtractions and would wrap to huge values otherwise.
constexpr int kMaxOperations = 256;

void read_value(PmfByteReader *reader, pmf::fuzz::Input &input) {
  const auto &c = pmf::test::kValueCases[input.below(std::size(pmf::test::kValueCases))];
  guint pos = reader->byte;
  // Subtracting keeps the sum of position and width from overflowing. With size 10 and pos 7,
  // three bytes are left, so a width of 4 must fail for both peek and get.
  bool fits = reader->size - pos >= c.width;
  guint64 peeked = 0, got = 0;
  PMF_FUZZ_CHECK(c.peek(reader, &peeked) == fits);
  PMF_FUZZ_CHECK(reader->byte == pos);
  PMF_FUZZ_CHECK(c.get(reader, &got) == fits);
  if (!fits) {
    PMF_FUZZ_CHECK(reader->byte == pos);
    return;
  }
  PMF_FUZZ_CHECK(reader->byte == pos + c.width);
  // The reference is read at the old pos, since the get has already moved the reader on.
  PMF_FUZZ_CHECK(got == peeked && got == pmf::test::reference_value(c, reader->data + pos));
}

void read_block(PmfByteReader *reader, pmf::fuzz::Input &input) {
  guint pos = reader->byte;
  guint left = reader->size - pos;
  // Asks for up to 15 bytes too many, so both outcomes come up: with 4 left, n runs from 0 to 19,
  // and 5 or more must fail.
  guint n = input.below(left + 16);
  bool fits = n <= left;
  const guint8 *block = nullptr;
  PMF_FUZZ_CHECK(pmf_byte_reader_peek_data(reader, n, &block) == fits);
  if (fits)
    PMF_FUZZ_CHECK(block == reader->data + pos);
  guint8 *copy = nullptr;
  PMF_FUZZ_CHECK(pmf_byte_reader_dup_data(reader, n, &copy) == fits);
  // memcmp needs valid pointers even for a length of zero, so an empty block is not compared.
  if (fits && n > 0)
    PMF_FUZZ_CHECK(std::memcmp(copy, block, n) == 0);
  g_free(copy);
  // Only the dup may advance: after both calls the position has moved by n once, not twice.
  PMF_FUZZ_CHECK(reader->byte == (fits ? pos + n : pos));
}

void read_string(PmfByteReader *reader, pmf::fuzz::Input &input) {
  guint pos = reader->byte;
  const guint8 *start = reader->data ? reader->data + pos : nullptr;
  const void *nul = start ? std::memchr(start, 0, reader->size - pos) : nullptr;
  // The length counts the NUL, so 0 is free to mean that no terminator was found. An empty string
  // gives 1 and must still be read.
  guint len = nul ? static_cast<const guint8 *>(nul) - start + 1 : 0;
  const gchar *str = nullptr;
  gchar *copy = nullptr;
  bool ok = false;
  switch (input.u8() % 4) {
    case 0:
      ok = pmf_byte_reader_peek_string_utf8(reader, &str);
      PMF_FUZZ_CHECK(reader->byte == pos);
      break;
    case 1:
      ok = pmf_byte_reader_get_string_utf8(reader, &str);
      break;
    case 2:
      ok = pmf_byte_reader_dup_string_utf8(reader, &copy);
      if (ok)
        PMF_FUZZ_CHECK(std::strlen(copy) + 1 == len);
      g_free(copy);
      break;
    case 3:
      ok = pmf_byte_reader_skip_string_utf8(reader);
      break;
  }
  PMF_FUZZ_CHECK(ok == (len > 0));
  if (str)
    PMF_FUZZ_CHECK(std::strlen(str) + 1 == len);
  // Without a terminator len is 0 and both sides are the same, so a failed call cannot have moved
  // the position.
  PMF_FUZZ_CHECK(reader->byte == pos || reader->byte == pos + len);
}

void scan(PmfByteReader *reader, pmf::fuzz::Input &input) {
  guint left = reader->size - reader->byte;
  guint offset = input.below(left + 1);
  // The window stays inside the remaining bytes: with 10 left and offset 4, n is at most 6.
  guint n = input.below(left - offset + 1);
  guint32 mask = input.u8() & 1 ? 0xffffff00 : input.u32();
  // Pattern bits outside the mask could never match, so they are cleared. The fixed pair matches
  // the bytes 00 00 01 followed by any byte.
  guint32 pattern = mask == 0xffffff00 ? 0x00000100 : input.u32() & mask;
  guint found = pmf_byte_reader_masked_scan_uint32(reader, mask, pattern, offset, n);
  // No match. This has to leave before the sum below, which would wrap.
  if (found == G_MAXUINT)
    return;
  // The result counts from the reader's position, not from offset, and all four bytes must lie in
  // the window: offset 4 and n 6 allow 4 to 6.
  PMF_FUZZ_CHECK(found >= offset && found + 4 <= offset + n);
  PMF_FUZZ_CHECK((PMF_READ_UINT32_BE(reader->data + reader->byte + found) & mask) == pattern);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  std::size_t got = 0;
  guint8 *copy = input.copy(input.u16() % 1024, &got);
  // The input may hold fewer bytes than asked for, so the reader gets the size actually copied.
  PmfByteReader reader = PMF_BYTE_READER_INIT(copy, got);

  for (int op = 0; op < kMaxOperations && !input.empty(); op++) {
    switch (input.u8() % 6) {
      case 0:
        read_value(&reader, input);
        break;
      case 1:
        read_block(&reader, input);
        break;
      case 2:
        read_string(&reader, input);
        break;
      case 3:
        scan(&reader, input);
        break;
      case 4: {
        guint pos = reader.byte;
        guint n = input.below(reader.size + 16);
        bool fits = n <= reader.size - pos;
        PMF_FUZZ_CHECK(pmf_byte_reader_skip(&reader, n) == fits);
        PMF_FUZZ_CHECK(reader.byte == (fits ? pos + n : pos));
        break;
      }
      case 5: {
        guint pos = reader.byte;
        guint target = input.below(reader.size + 16);
        // The end itself is a valid position: with size 10, target 10 succeeds and 11 is refused,
        // leaving the old position.
        PMF_FUZZ_CHECK(pmf_byte_reader_set_pos(&reader, target) == (target <= reader.size));
        PMF_FUZZ_CHECK(reader.byte == (target <= reader.size ? target : pos));
        break;
      }
    }
    PMF_FUZZ_CHECK(pmf_byte_reader_get_remaining(&reader) == reader.size - reader.byte);
  }
  g_free(copy);
  return 0;
}
