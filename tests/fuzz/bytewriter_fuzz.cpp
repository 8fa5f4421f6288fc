// Fuzz target: the byte writer, fixed over memory of exactly its size or growable, against a
// byte-vector model. A script of value and block writes, fills, strings, positioning and
// room requests; a write must succeed exactly when it fits and change nothing when it fails,
// and the bytes handed over at the end must be the model's.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/base/pmfbytewriter.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMaxOperations = 256;

struct Model {
  std::vector<guint8> bytes;  // written so far
  guint pos = 0;
  bool fixed = false;
  guint capacity = 0;  // of a fixed writer

  bool fits(guint size) const {
    return size <= G_MAXUINT - pos && (!fixed || size <= capacity - pos);
  }
  void write(const guint8 *data, guint size) {
    if (bytes.size() < pos + size)
      bytes.resize(pos + size);
    std::copy(data, data + size, bytes.begin() + pos);
    pos += size;
  }
};

bool same(const PmfByteWriter &writer, const Model &model) {
  return writer.parent.byte == model.pos && writer.parent.size == model.bytes.size() &&
         (model.bytes.empty() ||
          std::memcmp(writer.parent.data, model.bytes.data(), model.bytes.size()) == 0);
}

// One write chosen by the input; |expected| receives the bytes it must produce.
gboolean write_one(PmfByteWriter *writer, pmf::fuzz::Input &input, std::vector<guint8> *expected) {
  switch (input.u8() % 6) {
    case 0: {
      guint8 v = input.u8();
      *expected = {v};
      return pmf_byte_writer_put_uint8(writer, v);
    }
    case 1: {
      guint16 v = input.u16();
      *expected = {guint8(v), guint8(v >> 8)};
      return pmf_byte_writer_put_uint16_le(writer, v);
    }
    case 2: {
      guint32 v = input.u32();
      *expected = {guint8(v >> 24), guint8(v >> 16), guint8(v >> 8), guint8(v)};
      return pmf_byte_writer_put_uint32_be(writer, v);
    }
    case 3: {
      std::size_t got = 0;
      const std::uint8_t *data = input.bytes(input.below(64), &got);
      expected->assign(data, data + got);
      return pmf_byte_writer_put_data(writer, data, got);
    }
    case 4: {
      guint8 value = input.u8();
      guint n = input.below(300);
      expected->assign(n, value);
      return pmf_byte_writer_fill(writer, value, n);
    }
    default: {
      std::size_t got = 0;
      const std::uint8_t *data = input.bytes(input.below(16), &got);
      std::string text(reinterpret_cast<const char *>(data), got);
      text = text.c_str();  // up to its first NUL
      expected->assign(text.begin(), text.end());
      expected->push_back(0);
      return pmf_byte_writer_put_string_utf8(writer, text.c_str());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  Model model;
  PmfByteWriter writer;
  guint8 *memory = nullptr;
  switch (input.u8() % 3) {
    case 0:
      pmf_byte_writer_init(&writer);
      break;
    case 1:
      model.fixed = true;
      model.capacity = input.below(512);
      memory = static_cast<guint8 *>(g_malloc(model.capacity));
      pmf_byte_writer_init_with_data(&writer, memory, model.capacity, FALSE);
      break;
    default:
      pmf_byte_writer_init_with_size(&writer, input.below(64), FALSE);
      break;
  }

  for (int op = 0; op < kMaxOperations && !input.empty(); op++) {
    switch (input.u8() % 3) {
      case 0: {
        std::vector<guint8> expected;
        gboolean ok = write_one(&writer, input, &expected);
        PMF_FUZZ_CHECK(bool(ok) == model.fits(expected.size()));
        if (ok)
          model.write(expected.data(), expected.size());
        break;
      }
      case 1: {
        guint target = input.below(model.bytes.size() + 8);
        bool inside = target <= model.bytes.size();
        PMF_FUZZ_CHECK(bool(pmf_byte_writer_set_pos(&writer, target)) == inside);
        if (inside)
          model.pos = target;
        break;
      }
      case 2: {
        guint n = input.below(1024);
        if (input.u8() & 1 && model.pos > 0) {
          // Past the largest position: refused by any writer, without allocating.
          n = G_MAXUINT - model.pos + 1 + input.below(model.pos);
        }
        PMF_FUZZ_CHECK(bool(pmf_byte_writer_ensure_free_space(&writer, n)) == model.fits(n));
        break;
      }
    }
    PMF_FUZZ_CHECK(same(writer, model));
  }

  PmfBuffer *result = pmf_byte_writer_reset_and_get_buffer(&writer);
  PMF_FUZZ_CHECK(result->size == model.bytes.size());
  PMF_FUZZ_CHECK(model.bytes.empty() ||
                 std::memcmp(result->data, model.bytes.data(), model.bytes.size()) == 0);
  pmf_buffer_unref(result);
  g_free(memory);
  return 0;
}
