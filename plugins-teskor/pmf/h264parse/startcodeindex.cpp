// The start-code index of a byte stream arriving in pieces.
#include "plugins-teskor/pmf/h264parse/startcodeindex.h"

#include <cstring>

namespace pmf::h264parse {

void StartCodeIndex::feed(const guint8 *data, gsize len) noexcept {
  // The first two bytes may end a code that began in the bytes fed before.
  guint32 window = last_;
  gsize i = 0;
  for (; i < len && i < 2; i++) {
    window = ((window << 8) | data[i]) & 0xffffff;
    if (window == 0x000001)
      codes_.push_back(tail_ + i - 2);
  }
  // Then every 01 (found by memchr, which looks at many bytes at a time) behind two 00.
  const guint8 *p = data + i;
  const guint8 *end = data + len;
  while (p < end) {
    const guint8 *one = static_cast<const guint8 *>(memchr(p, 0x01, gsize(end - p)));
    if (!one)
      break;
    if (one[-1] == 0 && one[-2] == 0)
      codes_.push_back(tail_ + guint64(one - data) - 2);
    p = one + 1;
  }
  if (len >= 2)
    last_ = guint16((data[len - 2] << 8) | data[len - 1]);
  else if (len == 1)
    last_ = guint16((last_ << 8) | data[0]);
  tail_ += len;
}

}  // namespace pmf::h264parse
