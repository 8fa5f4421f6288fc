/* pmf::ByteCursor, the checked byte cursor for parsers written in C++, beside the C readers
 * (PmfByteReader, PmfBitReader). It is defined once, header-only, in <pmf/cxx/bytecursor.h>
 * so that the framework core reads its own wire formats with it too; include either header.
 * C++ only. */
#pragma once

#ifdef __cplusplus
#include <pmf/cxx/bytecursor.h>
#endif
