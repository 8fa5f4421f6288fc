// The check cases every parser check program runs over its sample frame: the frame pushed
// whole one per buffer, two per buffer, and alone. A program sets parser_check_frame and
// parser_check_context before running the suite and adds the cases with
// add_parser_check_cases; it adds its own cases (caps, garbage) beside them.
#pragma once

#include <glib.h>

#include <cstddef>
#include <initializer_list>
#include <vector>

// After the standard headers: Check's macros (fail among them) would clash with theirs.
#include <check.h>
#include <pmf/check/parser.h>

namespace pmf::test {

// The sample frame, and the function that fills the driver's context for a case.
inline std::vector<guint8> parser_check_frame;
inline void (*parser_check_context)() = nullptr;

// The offset of the first start code (00 00 01 xx) at or after |from| in |data| whose value
// xx is one of |values|; the size of |data| when there is none.
inline std::size_t next_start_code(const std::vector<guint8> &data, std::size_t from,
                                   std::initializer_list<guint8> values) {
  for (std::size_t i = from; i + 3 < data.size(); ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
      continue;
    for (guint8 value : values)
      if (data[i + 3] == value)
        return i;
  }
  return data.size();
}

START_TEST(test_parse_normal) {
  parser_check_context();
  pmf_parser_test_normal(parser_check_frame.data(), guint(parser_check_frame.size()));
}
END_TEST

START_TEST(test_parse_drain_single) {
  parser_check_context();
  pmf_parser_test_drain_single(parser_check_frame.data(), guint(parser_check_frame.size()));
}
END_TEST

START_TEST(test_parse_split) {
  parser_check_context();
  pmf_parser_test_split(parser_check_frame.data(), guint(parser_check_frame.size()));
}
END_TEST

inline void add_parser_check_cases(TCase *tc) {
  tcase_add_test(tc, test_parse_normal);
  tcase_add_test(tc, test_parse_drain_single);
  tcase_add_test(tc, test_parse_split);
}

}  // namespace pmf::test
