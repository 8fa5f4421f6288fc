// Convert and latency queries of decoders.
#include <pmf/base/pmfdecoderqueries.h>

#include <pmf/base/pmfcodec_private.h>

// Answers a decoder's convert and latency queries. A conversion runs in two steps through a count
// of output units: the source format is turned into units, then the units into the target format.
// The setter writes the units and the query reads them under the same object lock; the query
// copies them there and converts from the copy after unlocking, so one conversion never mixes old
// and new values.
void pmf_decoder_units_set(PmfDecoderUnits *units, PmfElement *owner, gint rate_n, gint rate_d,
                           gint64 unit_size) {
  PMF_OBJECT_LOCK(owner);
  units->rate_n = rate_n;
  units->rate_d = rate_d;
  units->unit_size = unit_size;
  PMF_OBJECT_UNLOCK(owner);
}

gboolean pmf_decoder_units_convert(const PmfDecoderUnits *units, PmfFormat from, gint64 value,
                                   PmfFormat to, gint64 *result) {
  // These succeed before the formats or units are looked at, so -1 passes even with an unknown
  // rate or format.
  if (from == to || value == -1) {
    *result = value;
    return TRUE;
  }
  if (value < 0)
    return FALSE;
  // Time needs the rate and bytes the unit size; each only when the conversion passes there.
  const bool has_rate = units->rate_n > 0 && units->rate_d > 0;
  const bool has_size = units->unit_size > 0;
  // An unknown rate becomes 1 here only to keep the scaling operands positive; has_rate still
  // refuses the conversion.
  const guint64 per_second_n = guint64(MAX(units->rate_n, 1));
  const guint64 per_second_d = guint64(MAX(units->rate_d, 1));
  guint64 count;
  switch (from) {
    case PMF_FORMAT_TIME:
      if (!has_rate)
        return FALSE;
      // At 30000/1001 units a second, one second gives 29 units, the fraction dropped; 29 units
      // give back about 0.968 seconds, so a round trip can lose time.
      count = pmf_util_uint64_scale(guint64(value), per_second_n, per_second_d * PMF_SECOND);
      break;
    case PMF_FORMAT_BYTES:
      if (!has_size)
        return FALSE;
      count = guint64(value / units->unit_size);
      break;
    case PMF_FORMAT_DEFAULT:
      count = guint64(value);
      break;
    default:
      return FALSE;
  }
  switch (to) {
    case PMF_FORMAT_TIME: {
      if (!has_rate)
        return FALSE;
      const guint64 time = pmf_util_uint64_scale(count, per_second_d * PMF_SECOND, per_second_n);
      // A larger value would turn negative in the signed result.
      if (time > guint64(G_MAXINT64))
        return FALSE;
      *result = gint64(time);
      return TRUE;
    }
    case PMF_FORMAT_BYTES: {
      gint64 bytes;
      if (!has_size || __builtin_mul_overflow(gint64(count), units->unit_size, &bytes))
        return FALSE;
      *result = bytes;
      return TRUE;
    }
    case PMF_FORMAT_DEFAULT:
      *result = gint64(count);
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean pmf_decoder_src_query(PmfPad *pad, PmfQuery *query, PmfPad *sinkpad,
                               const PmfDecoderUnits *units, PmfClockTime latency) {
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_CONVERT: {
      PmfFormat from, to;
      gint64 value, result = 0;
      pmf_query_parse_convert(query, &from, &value, &to, nullptr);
      PmfObject *owner = PMF_OBJECT_PARENT(pad);
      if (!owner)
        return FALSE;
      PMF_OBJECT_LOCK(owner);
      const PmfDecoderUnits now = *units;
      PMF_OBJECT_UNLOCK(owner);
      if (!pmf_decoder_units_convert(&now, from, value, to, &result))
        return FALSE;
      pmf_query_set_convert(query, from, value, to, result);
      return TRUE;
    }
    case PMF_QUERY_LATENCY:
      return pmf::detail::answer_latency(sinkpad, query, latency);
    default:
      return pmf_pad_query_default(pad, query);
  }
}

const PmfQueryType *pmf_decoder_src_query_types(PmfPad *) {
  // The zero entry ends the list, which is returned without a length.
  static const PmfQueryType types[] = {PMF_QUERY_CONVERT, PMF_QUERY_LATENCY, PmfQueryType(0)};
  return types;
}
