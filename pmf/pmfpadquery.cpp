// Queries through pads: asking a pad or its peer, the default query functions, and the
// position, duration and conversion shorthands.

#include <pmf/pmfpad.h>

#include <pmf/pmfpad_private.h>

namespace {

using pmf::kAdopt;
using pmf::detail::PadRef;
using QueryRef = pmf::MiniObjectRef<PmfQuery>;

// Sends queries to a pad's own query function or to its peer, and wraps position, duration and
// conversion queries into single calls. The shorthands share one pattern: build a query, pass it
// through ask, and read the result back out of the same query object only when it was answered.
// The default functions give pad_forward a callback, which repeats the request on the peer of the
// pad it is handed.
gboolean ask_peer(PmfPad *pad, gpointer query) noexcept {
  return pmf_pad_peer_query(pad, static_cast<PmfQuery *>(query));
}

// The callback behind pmf_pad_get_query_types_default. Without a peer it leaves the caller's
// variable untouched, and it reports success only for a list that is not null.
gboolean peer_query_types(PmfPad *pad, gpointer data) noexcept {
  PadRef peer(kAdopt, pmf_pad_get_peer(pad));
  if (!peer)
    return FALSE;
  auto **types = static_cast<const PmfQueryType **>(data);
  *types = pmf_pad_get_query_types(peer.get());
  return *types != nullptr;
}

// Asks |query| of |pad|, or of its peer with |peer|.
bool ask(PmfPad *pad, QueryRef &query, bool peer) {
  return peer ? pmf_pad_peer_query(pad, query.get()) : pmf_pad_query(pad, query.get());
}

// The format goes both ways: its value on entry is the one asked for, and the same variable is
// handed to the parser for the answer. When the query fails, neither output is touched.
gboolean query_position(PmfPad *pad, PmfFormat *format, gint64 *cur, bool peer) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  g_return_val_if_fail(format != nullptr, FALSE);
  // The reference adopts the new query, so the early return releases it too.
  QueryRef query(kAdopt, pmf_query_new_position(*format));
  if (!ask(pad, query, peer))
    return FALSE;
  pmf_query_parse_position(query.get(), format, cur);
  return TRUE;
}

gboolean query_duration(PmfPad *pad, PmfFormat *format, gint64 *duration, bool peer) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  g_return_val_if_fail(format != nullptr, FALSE);
  QueryRef query(kAdopt, pmf_query_new_duration(*format));
  if (!ask(pad, query, peer))
    return FALSE;
  pmf_query_parse_duration(query.get(), format, duration);
  return TRUE;
}

gboolean query_convert(PmfPad *pad, PmfFormat src_format, gint64 src_val, PmfFormat *dest_format,
                       gint64 *dest_val, bool peer) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  g_return_val_if_fail(dest_format != nullptr, FALSE);
  // Checked up front because the shortcut below writes through it without making a query.
  g_return_val_if_fail(dest_val != nullptr, FALSE);
  // Converting to the same format needs nobody's help.
  if (*dest_format == src_format || src_val == -1) {
    *dest_val = src_val;
    // A value of -1 comes out as -1 whatever the two formats are. No pad is asked on this path, so
    // it succeeds even without a query function or a peer.
    return TRUE;
  }
  QueryRef query(kAdopt, pmf_query_new_convert(src_format, src_val, *dest_format));
  if (!ask(pad, query, peer))
    return FALSE;
  // The source format and value are the caller's own arguments, so they are not read back.
  pmf_query_parse_convert(query.get(), nullptr, nullptr, dest_format, dest_val);
  return TRUE;
}

}  // namespace

gboolean pmf_pad_query(PmfPad *pad, PmfQuery *query) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  g_return_val_if_fail(PMF_IS_QUERY(query), FALSE);
  // Read once, so that the pointer tested is also the pointer called.
  PmfPadQueryFunction func = pad->queryfunc;
  return func ? func(pad, query) : FALSE;
}

gboolean pmf_pad_peer_query(PmfPad *pad, PmfQuery *query) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  g_return_val_if_fail(PMF_IS_QUERY(query), FALSE);
  // The reference is held until the return, which keeps the peer alive while its query function
  // runs, even if the link is taken apart meanwhile.
  PadRef peer(kAdopt, pmf_pad_get_peer(pad));
  return peer ? pmf_pad_query(peer.get(), query) : FALSE;
}

gboolean pmf_pad_query_default(PmfPad *pad, PmfQuery *query) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  g_return_val_if_fail(PMF_IS_QUERY(query), FALSE);
  return pmf::detail::pad_forward(pad, ask_peer, query);
}

const PmfQueryType *pmf_pad_get_query_types(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), nullptr);
  PmfPadQueryTypeFunction func = pad->querytypefunc;
  return func ? func(pad) : nullptr;
}

const PmfQueryType *pmf_pad_get_query_types_default(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), nullptr);
  const PmfQueryType *types = nullptr;
  // The result is not needed: the list stays null unless the callback stores one.
  pmf::detail::pad_forward(pad, peer_query_types, &types);
  return types;
}

gboolean pmf_pad_query_position(PmfPad *pad, PmfFormat *format, gint64 *cur) {
  return query_position(pad, format, cur, false);
}

gboolean pmf_pad_query_duration(PmfPad *pad, PmfFormat *format, gint64 *duration) {
  return query_duration(pad, format, duration, false);
}

gboolean pmf_pad_query_convert(PmfPad *pad, PmfFormat src_format, gint64 src_val,
                               PmfFormat *dest_format, gint64 *dest_val) {
  return query_convert(pad, src_format, src_val, dest_format, dest_val, false);
}

gboolean pmf_pad_query_peer_position(PmfPad *pad, PmfFormat *format, gint64 *cur) {
  return query_position(pad, format, cur, true);
}

gboolean pmf_pad_query_peer_duration(PmfPad *pad, PmfFormat *format, gint64 *duration) {
  return query_duration(pad, format, duration, true);
}

// Equal formats or a source value of -1 give TRUE even on an unlinked pad, because the peer is
// looked up only after that shortcut.
gboolean pmf_pad_query_peer_convert(PmfPad *pad, PmfFormat src_format, gint64 src_val,
                                    PmfFormat *dest_format, gint64 *dest_val) {
  return query_convert(pad, src_format, src_val, dest_format, dest_val, true);
}
