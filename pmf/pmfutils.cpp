// Scaling, sequence numbers, timestamps and memory dumps.

#include <pmf/pmfutils.h>

#include <pmf/pmfutils_private.h>

#include <pmf/cxx/ref.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>

namespace {

using uint128 = unsigned __int128;

// How scale treats a remainder. For 7 * 1 / 3, kDown and kNearest give 2 and kUp gives 3; for 7 *
// 1 / 2, kNearest gives 4, as halves go up.
enum class Rounding { kDown, kNearest, kUp };

// val * num / denom with a 128-bit product, which cannot overflow, and so exact; denom is
// not 0. The bias added before dividing cannot overflow either: the product is at most
// (2^64 - 1)^2 = 2^128 - 2^65 + 1 and the bias is below 2^64.
guint64 scale(guint64 val, guint64 num, guint64 denom, Rounding rounding) {
  uint128 product = static_cast<uint128>(val) * num;
  switch (rounding) {
    case Rounding::kDown:
      break;
    case Rounding::kNearest:
      // An odd denom truncates the bias, which still rounds correctly: with 5 the bias is 2, so 12
      // becomes 14 / 5 = 2 and 13 becomes 15 / 5 = 3.
      product += denom / 2;
      break;
    case Rounding::kUp:
      // An exact multiple stays as it is, while a remainder of 1 or more carries into the next
      // quotient.
      product += denom - 1;
      break;
  }
  uint128 quotient = product / denom;
  // Without this check the cast would keep only the low 64 bits of a larger quotient.
  return quotient > G_MAXUINT64 ? G_MAXUINT64 : static_cast<guint64>(quotient);
}

// The casts would turn a negative factor into a huge unsigned one, so callers check the signs
// first.
guint64 scale_int(guint64 val, gint num, gint denom, Rounding rounding) {
  return scale(val, static_cast<guint64>(num), static_cast<guint64>(denom), rounding);
}

// The sequence counter; the last number handed out.
std::atomic<guint32> last_seqnum{0};

}  // namespace

guint64 pmf_util_uint64_scale(guint64 val, guint64 num, guint64 denom) {
  g_return_val_if_fail(denom != 0, G_MAXUINT64);
  return scale(val, num, denom, Rounding::kDown);
}

guint64 pmf_util_uint64_scale_round(guint64 val, guint64 num, guint64 denom) {
  g_return_val_if_fail(denom != 0, G_MAXUINT64);
  return scale(val, num, denom, Rounding::kNearest);
}

guint64 pmf_util_uint64_scale_ceil(guint64 val, guint64 num, guint64 denom) {
  g_return_val_if_fail(denom != 0, G_MAXUINT64);
  return scale(val, num, denom, Rounding::kUp);
}

guint64 pmf_util_uint64_scale_int(guint64 val, gint num, gint denom) {
  g_return_val_if_fail(denom > 0, G_MAXUINT64);
  g_return_val_if_fail(num >= 0, G_MAXUINT64);
  return scale_int(val, num, denom, Rounding::kDown);
}

guint64 pmf_util_uint64_scale_int_round(guint64 val, gint num, gint denom) {
  g_return_val_if_fail(denom > 0, G_MAXUINT64);
  g_return_val_if_fail(num >= 0, G_MAXUINT64);
  return scale_int(val, num, denom, Rounding::kNearest);
}

guint64 pmf_util_uint64_scale_int_ceil(guint64 val, gint num, gint denom) {
  g_return_val_if_fail(denom > 0, G_MAXUINT64);
  g_return_val_if_fail(num >= 0, G_MAXUINT64);
  return scale_int(val, num, denom, Rounding::kUp);
}

guint32 pmf_util_seqnum_next(void) {
  guint32 seqnum;
  do {
    // fetch_add returns the old value, hence the + 1. After 0xffffffff the sum wraps to 0 and the
    // loop draws again. Relaxed order is enough because the counter publishes no other data.
    seqnum = last_seqnum.fetch_add(1, std::memory_order_relaxed) + 1;
  } while (seqnum == 0);
  return seqnum;
}

// For example, s1 = 1 and s2 = 0xffffffff give 2, so 1 comes after the wrap.
gint32 pmf_util_seqnum_compare(guint32 s1, guint32 s2) {
  // The difference modulo 2^32, read as signed.
  return static_cast<gint32>(s1 - s2);
}

PmfClockTime pmf_util_get_timestamp(void) {
  auto since_origin = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<PmfClockTime>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_origin).count());
}

namespace pmf::detail {

std::string format_dump_line(const guchar *mem, guint offset, guint size) {
  std::string hex;
  std::string text;
  const guint line_end = MIN(size, offset + kDumpBytesPerLine);
  for (guint i = offset; i < line_end; i++) {
    // Two hex digits, a space and the terminating NUL.
    gchar byte[4];
    g_snprintf(byte, sizeof(byte), "%02x ", mem[i]);
    hex += byte;
    text += g_ascii_isprint(mem[i]) ? static_cast<gchar>(mem[i]) : '.';
  }
  // 16 bytes of three characters fill the 48 columns; padding a shorter last line keeps its text
  // column aligned.
  pmf::GCharPtr line(g_strdup_printf("%08x: %-48s %s", offset, hex.c_str(), text.c_str()));
  return line.get();
}

}  // namespace pmf::detail

void pmf_util_dump_mem(const guchar *mem, guint size) {
  g_return_if_fail(mem != nullptr || size == 0);

  for (guint offset = 0; offset < size; offset += pmf::detail::kDumpBytesPerLine)
    g_print("%s\n", pmf::detail::format_dump_line(mem, offset, size).c_str());
}

guint64 pmf_util_gdouble_to_guint64(gdouble value) {
  // 2^64 is exactly representable; every double below it converts without overflow.
  constexpr double kLimit = 18446744073709551616.0;
  // NaN needs its own test because it fails both range comparisons and would reach the cast, which
  // is undefined for it.
  if (std::isnan(value) || value <= 0.0)
    return 0;
  if (value >= kLimit)
    return G_MAXUINT64;
  return static_cast<guint64>(value);
}

gdouble pmf_util_guint64_to_gdouble(guint64 value) {
  // Values above 2^53 may be rounded. G_MAXUINT64 becomes 2^64, which pmf_util_gdouble_to_guint64
  // saturates back to G_MAXUINT64.
  return static_cast<gdouble>(value);
}
