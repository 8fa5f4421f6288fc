// The convert and latency queries of a decoder's source pad, asked between test pads: rows of
// conversions checked against their expected answers, and upstream's latency seen through the
// decoder.
#pragma once

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <optional>

namespace pmf::test {

// |element|'s source pad's answer to converting |value| from |from| to |to|; none when it
// does not answer.
inline std::optional<gint64> query_convert(PmfElement *element, PmfFormat from, gint64 value,
                                           PmfFormat to) {
  PmfPad *src = pmf_element_get_static_pad(element, "src");
  PmfQuery *query = pmf_query_new_convert(from, value, to);
  std::optional<gint64> answer;
  if (pmf_pad_query(src, query)) {
    gint64 result = 0;
    pmf_query_parse_convert(query, nullptr, nullptr, nullptr, &result);
    answer = result;
  }
  pmf_query_unref(query);
  pmf_object_unref(src);
  return answer;
}

struct ConvertRow {
  PmfFormat from;
  gint64 value;
  PmfFormat to;
  gint64 want;
};

// Checks each of |rows| on |element|'s source pad.
inline void expect_conversions(PmfElement *element, std::initializer_list<ConvertRow> rows) {
  for (const ConvertRow &row : rows) {
    EXPECT_EQ(query_convert(element, row.from, row.value, row.to), row.want)
        << pmf_format_get_name(row.from) << " " << row.value << " to "
        << pmf_format_get_name(row.to);
  }
}

struct LatencyAnswer {
  gboolean live;
  PmfClockTime min, max;
  bool operator==(const LatencyAnswer &) const = default;
};

// Makes the test pad |upstream| (linked to a decoder's sink pad) answer latency queries with
// |answer|, as a live source would.
inline void answer_latency_upstream(PmfPad *upstream, LatencyAnswer answer) {
  g_object_set_data_full(G_OBJECT(upstream), "latency-answer", new LatencyAnswer(answer),
                         [](gpointer data) { delete static_cast<LatencyAnswer *>(data); });
  pmf_pad_set_query_function(upstream, [](PmfPad *pad, PmfQuery *query) noexcept -> gboolean {
    if (PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
      return FALSE;
    const auto *a =
        static_cast<LatencyAnswer *>(g_object_get_data(G_OBJECT(pad), "latency-answer"));
    pmf_query_set_latency(query, a->live, a->min, a->max);
    return TRUE;
  });
}

// |element|'s source pad's answer to a latency query; none when it does not answer.
inline std::optional<LatencyAnswer> query_latency(PmfElement *element) {
  PmfPad *src = pmf_element_get_static_pad(element, "src");
  PmfQuery *query = pmf_query_new_latency();
  std::optional<LatencyAnswer> answer;
  if (pmf_pad_query(src, query)) {
    LatencyAnswer a{};
    pmf_query_parse_latency(query, &a.live, &a.min, &a.max);
    answer = a;
  }
  pmf_query_unref(query);
  pmf_object_unref(src);
  return answer;
}

// A decoder that holds nothing back reports upstream's latency as it is, and none without
// upstream's answer.
inline void expect_latency_of_upstream(PmfElement *decoder, PmfPad *upstream) {
  EXPECT_EQ(query_latency(decoder), std::nullopt);
  const LatencyAnswer live{TRUE, 20 * PMF_MSECOND, 200 * PMF_MSECOND};
  answer_latency_upstream(upstream, live);
  EXPECT_EQ(query_latency(decoder), live);
}

}  // namespace pmf::test
