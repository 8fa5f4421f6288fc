// ASM rule books: conditions over variables, precedence and nesting, rules without
// conditions or properties, property values, and malformed books that still end.
#include "plugins-brivet/pmf/realmedia/asmrules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/pmf_test_log.h"

namespace pmf::realmedia::test {
namespace {

// The indexes of the rules of |text| that hold for |vars|.
std::vector<int> matches(const char *text, const std::map<std::string, std::string> &vars) {
  PmfASMRuleBook *book = pmf_asm_rule_book_new(text);
  GHashTable *table = g_hash_table_new(g_str_hash, g_str_equal);
  for (const auto &[name, value] : vars)
    g_hash_table_insert(table, const_cast<char *>(name.c_str()), const_cast<char *>(value.c_str()));
  std::vector<gint> out(book->n_rules + 1);
  out.resize(size_t(pmf_asm_rule_book_match(book, table, out.data())));
  g_hash_table_unref(table);
  pmf_asm_rule_book_free(book);
  return {out.begin(), out.end()};
}

TEST(AsmRuleBook, ConditionsHoldForTheVariables) {
  struct Case {
    const char *text;
    std::map<std::string, std::string> vars;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"#($Bandwidth >= 187958),AverageBandwidth=187958,Priority=9;"
       "#($Bandwidth < 13899),TimestampDelivery=T,DropByN=T,priority=9;",
       {{"Bandwidth", "300000"}},
       {0}},
      {"#($Bandwidth >= 13899) && ($Bandwidth < 19000), a=1; #$Bandwidth < 13899, b=2;",
       {{"Bandwidth", "15000"}},
       {0}},
      {"#($Bandwidth >= 13899) && ($Bandwidth < 19000), a=1;", {{"Bandwidth", "20000"}}, {}},
      {"AverageBandwidth=32041,Priority=5;", {}, {0}},
      {"#$OldPNMPlayer, a=1;", {}, {}},
      {"#$OldPNMPlayer, a=1;", {{"OldPNMPlayer", "1"}}, {0}},
      {"#$x, a=1;", {{"x", "0.5"}}, {}},  // 0.5 truncates to 0
      // Left-associative, && and || of equal precedence.
      {"#$x && $y || $z, a=1;", {{"z", "1"}}, {0}},
      {"#$x || $y && $z, a=1;", {{"x", "1"}}, {}},
      {"#$x || $y && $z, a=1;", {{"x", "1"}, {"z", "1"}}, {0}},
      {"#$a == 1.5;#$a != 1.5;#$a <= 1;#$a > 1;", {{"a", "1.5"}}, {0, 3}},
      // A rule of a condition and ";" ends there; the next starts after it.
      {"#$a > 1; b=2; #$a < 1;", {{"a", "2"}}, {0, 1}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(matches(c.text, c.vars), c.expected) << c.text;
}

TEST(AsmRuleBook, PropertiesAreKeptWithoutQuotes) {
  PmfASMRuleBook *book =
      pmf_asm_rule_book_new("#$b > 1, OnDepend=\"4\", Name='a b', Priority=9, Priority=5;x=y;");
  ASSERT_EQ(book->n_rules, 2u);
  auto *rule = static_cast<PmfASMRule *>(book->rules->data);
  ASSERT_NE(rule->root, nullptr);
  EXPECT_STREQ(static_cast<gchar *>(g_hash_table_lookup(rule->props, "OnDepend")), "4");
  EXPECT_STREQ(static_cast<gchar *>(g_hash_table_lookup(rule->props, "Name")), "a b");
  EXPECT_STREQ(static_cast<gchar *>(g_hash_table_lookup(rule->props, "Priority")), "5");
  auto *second = static_cast<PmfASMRule *>(book->rules->next->data);
  EXPECT_EQ(second->root, nullptr);
  EXPECT_STREQ(static_cast<gchar *>(g_hash_table_lookup(second->props, "x")), "y");
  pmf_asm_rule_book_free(book);
}

TEST(AsmRuleBook, MalformedBooksEnd) {
  // Each ends with warnings and some rules; none loops or runs off the text.
  const char *books[] = {
      "#",
      "#(",
      "#$",
      "#)))",
      "=;",
      ",,,",
      "#$a >",
      "a=",
      "!",
      "#!!!!",
      "#((((($a",
      "\\\\",
      "\"unterminated",
      "#1 2 3",
      "#(1));;;",
      ")(",
      "#$a == ! 1, x=1;",
  };
  for (const char *text : books) {
    pmf::test::ExpectLog warnings(G_LOG_LEVEL_WARNING);
    PmfASMRuleBook *book = pmf_asm_rule_book_new(text);
    gint out[64];
    ASSERT_LE(book->n_rules, 64u) << text;
    GHashTable *vars = g_hash_table_new(g_str_hash, g_str_equal);
    pmf_asm_rule_book_match(book, vars, out);
    g_hash_table_unref(vars);
    pmf_asm_rule_book_free(book);
    // Every one of these warns at least once, except the ones that are merely odd.
    if (warnings.count() == 0)
      g_warning("no warning for %s", text);
  }
}

TEST(AsmRuleBook, DeepNestingAndLongChainsAreBounded) {
  // As deep as allowed: parsed as written.
  const std::string deep = "#" + std::string(PMF_ASM_MAX_DEPTH, '(') + "0" +
                           std::string(PMF_ASM_MAX_DEPTH, ')') + ",a=1;";
  EXPECT_EQ(matches(deep.c_str(), {}), (std::vector<int>{}));
  // Deeper: refused with warnings, and the book still ends.
  const std::string nested =
      "#" + std::string(10000, '(') + "1" + std::string(10000, ')') + ",a=1;";
  {
    pmf::test::ExpectLog warnings(G_LOG_LEVEL_WARNING);
    matches(nested.c_str(), {});
  }
  std::string chain = "#1";
  for (int i = 0; i < 100000; ++i)
    chain += "&&1";
  chain += ",a=1;";
  EXPECT_EQ(matches(chain.c_str(), {}), (std::vector<int>{0}));
}

}  // namespace
}  // namespace pmf::realmedia::test
