// The hashes of the debugging elements over buffer data.
#include "plugins-teskor/pmf/debugutilsteskor/checksum.h"

#include <pmf/cxx/enumtype.h>

namespace pmf::debugutilsteskor {

namespace {

// Backs the hash properties with an enumeration type of three algorithms and computes the hex
// digest of a buffer's bytes; timestamps and caps do not enter the digest.
constexpr GEnumValue kChecksumTypes[] = {
    {G_CHECKSUM_MD5, "G_CHECKSUM_MD5", "md5"},
    {G_CHECKSUM_SHA1, "G_CHECKSUM_SHA1", "sha1"},
    {G_CHECKSUM_SHA256, "G_CHECKSUM_SHA256", "sha256"},
    {0, nullptr, nullptr},
};

}  // namespace

GType checksum_type_get_type() {
  // Zero means not registered yet; later calls find the stored type here.
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfDebugUtilsChecksumType", kChecksumTypes);
}

gchar *buffer_checksum(GChecksumType type, PmfBuffer *buffer) {
  return g_compute_checksum_for_data(type, PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
}

}  // namespace pmf::debugutilsteskor
