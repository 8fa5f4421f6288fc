// libogg's page sync state: the input's bytes into libogg's own buffer.
#include "plugins-vellam/ext/ogg/oggsync.h"

#include <cstring>

namespace pmf::ogg {

bool PageSync::feed(const guint8 *data, guint size) {
  if (size == 0)
    return true;
  char *space = ogg_sync_buffer(&state_, long(size));
  if (space == nullptr)
    return false;
  memcpy(space, data, size);
  return ogg_sync_wrote(&state_, long(size)) == 0;
}

}  // namespace pmf::ogg
