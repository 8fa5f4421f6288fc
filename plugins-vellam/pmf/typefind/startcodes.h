// Walking the start codes (00 00 01 xx) of an MPEG video elementary stream.
#pragma once

#include "plugins-vellam/pmf/typefind/probe.h"

namespace pmf::typefind {

// Calls |visit| (bool(guint64 offset, guint8 code)) for each start code among the first
// |range| bytes, in order, until it returns false. |offset| is where the 00 00 01 begins.
template <typename Visit>
void for_each_start_code(Probe &probe, guint range, Visit visit) {
  Scanner scanner(probe);
  while (scanner.offset() < range && scanner.ensure(4)) {
    const guint8 *h = scanner.data();
    if (h[2] > 1) {
      scanner.advance(3);
      continue;
    }
    if (h[0] == 0 && h[1] == 0 && h[2] == 1) {
      if (!visit(scanner.offset(), h[3]))
        return;
      scanner.advance(4);
      continue;
    }
    scanner.advance(1);
  }
}

}  // namespace pmf::typefind
