// Where a fenced buffer's bytes lie in its mapping: an inaccessible guard page, the data pages
// and another guard page. Plain arithmetic, shared by the element and its tests.
#pragma once

#include <cstddef>

namespace pmf::efence {

struct FenceLayout {
  size_t length;  // bytes of the whole mapping, both guard pages included
  size_t offset;  // where the data starts in the mapping
};

// The layout of |size| bytes (at least 1) with pages of |page| bytes: (size - 1) rounded down
// to whole pages plus one page of data between the two guard pages. With |top| the data ends
// at most 3 bytes below the upper guard page (its start rounded down to a multiple of 4),
// otherwise it starts right after the lower guard page.
constexpr FenceLayout fence_layout(size_t size, size_t page, bool top) {
  const size_t data_pages = (size - 1) / page * page + page;
  const size_t length = data_pages + 2 * page;
  const size_t offset = top ? (length - page - size) / 4 * 4 : page;
  return {length, offset};
}

}  // namespace pmf::efence
