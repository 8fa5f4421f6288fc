// libogg's page sync state, held for its owner's life: the bytes of the physical stream go in,
// pages come out.
#pragma once

#include <ogg/ogg.h>
#include <pmf/pmf.h>

namespace pmf::ogg {

class PageSync {
 public:
  PageSync() noexcept { ogg_sync_init(&state_); }
  ~PageSync() { ogg_sync_clear(&state_); }
  PageSync(const PageSync &) = delete;
  PageSync &operator=(const PageSync &) = delete;

  // Hands |size| bytes to libogg (none for an empty buffer, whose data may be null); false when
  // it has no room for them.
  bool feed(const guint8 *data, guint size);
  // The same for |buffer|'s bytes (transfer none).
  bool feed(PmfBuffer *buffer) { return feed(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer)); }
  // Drops what it holds, as after a jump in the input.
  void reset() { ogg_sync_reset(&state_); }
  ogg_sync_state *get() { return &state_; }

 private:
  ogg_sync_state state_;
};

}  // namespace pmf::ogg
