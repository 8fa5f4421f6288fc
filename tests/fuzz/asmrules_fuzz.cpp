// Fuzz target: the RealMedia ASM rule-book parser and matcher over hostile text. The first
// byte chooses a bandwidth variable; the rest, cut at its first zero byte, is the book. Every
// book must end, and the matches must be rule indexes in order.

#include "tests/fuzz/fuzz_support.h"

#include <string>
#include <vector>

#include "plugins-brivet/pmf/realmedia/asmrules.h"

namespace {

void ignore_warnings(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  // The parser's syntax warnings are its normal answer to bad books.
  static const guint handler =
      g_log_set_handler("realmedia", G_LOG_LEVEL_WARNING, ignore_warnings, nullptr);
  (void)handler;
  pmf::fuzz::Input input(data, size);
  const std::string bandwidth = std::to_string(input.u8() * 1000);
  std::size_t got = 0;
  const std::uint8_t *text = input.bytes(input.remaining(), &got);
  const std::string book_text(reinterpret_cast<const char *>(text), got);
  PmfASMRuleBook *book = pmf_asm_rule_book_new(book_text.c_str());
  GHashTable *vars = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(vars, const_cast<char *>("Bandwidth"), const_cast<char *>(bandwidth.c_str()));
  std::vector<gint> matches(book->n_rules + 1);
  const gint n = pmf_asm_rule_book_match(book, vars, matches.data());
  PMF_FUZZ_CHECK(n >= 0 && guint(n) <= book->n_rules);
  for (gint i = 1; i < n; ++i)
    PMF_FUZZ_CHECK(matches[size_t(i)] > matches[size_t(i - 1)]);
  g_hash_table_unref(vars);
  pmf_asm_rule_book_free(book);
  return 0;
}
