// Set operations on values: intersection, union and subtraction of single values, ranges,
// lists and arrays. Lists are sets of alternatives; an empty result is reported as FALSE.

#include <pmf/pmfvalue.h>

#include <pmf/pmfvalue_private.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Gathers the alternatives of a result (lists are flattened) and stores them as nothing,
// one value or a list.
class Alternatives {
 public:
  Alternatives() = default;
  Alternatives(const Alternatives &) = delete;
  Alternatives &operator=(const Alternatives &) = delete;
  ~Alternatives() {
    for (GValue &value : values_)
      g_value_unset(&value);
  }

  // Takes over |value|, which is left unset.
  void take(GValue *value) {
    if (PMF_VALUE_HOLDS_LIST(value)) {
      const guint size = pmf_value_list_get_size(value);
      for (guint i = 0; i < size; ++i) {
        values_.emplace_back();
        pmf_value_init_and_copy(&values_.back(), pmf_value_list_get_value(value, i));
      }
      g_value_unset(value);
      return;
    }
    values_.push_back(*value);
    *value = G_VALUE_INIT;
  }

  bool empty() const { return values_.empty(); }

  // Moves the result to the uninitialised |dest| (when given); FALSE when there is none.
  bool finish(GValue *dest) {
    if (values_.empty() || !dest)
      return !values_.empty();
    if (values_.size() == 1) {
      *dest = values_[0];
    } else {
      g_value_init(dest, PMF_TYPE_LIST);
      GArray *items = pmf::detail::value_items(dest);
      g_array_append_vals(items, values_.data(), static_cast<guint>(values_.size()));
    }
    values_.clear();
    return true;
  }

 private:
  std::vector<GValue> values_;
};

// --- one value type per kind of range --------------------------------------------------------

// The operations below are written once over this description of a range kind.
struct RangeKind {
  GType item;
  GType range;
  const GValue *(*min)(const GValue *range, GValue *scratch);
  const GValue *(*max)(const GValue *range, GValue *scratch);
  // Stores [lo, hi] (lo below hi) in the uninitialised |dest|.
  void (*make)(GValue *dest, const GValue *lo, const GValue *hi);
  // True when the items are discrete, so a gap of one step joins ranges and a removed point
  // can be excluded.
  bool discrete;
  // For discrete kinds: |value| moved one step (+1 or -1) into the uninitialised |dest|;
  // false at the end of the type.
  bool (*step)(const GValue *value, int direction, GValue *dest);
};

// The numeric kinds differ only in their C type and accessors; each covers its C type's
// whole range.
template <typename T, GType Item, GType (*Range)(), T (*Get)(const GValue *),
          void (*Set)(GValue *, T), T (*Min)(const GValue *), T (*Max)(const GValue *),
          void (*SetRange)(GValue *, T, T)>
struct Numeric {
  static const GValue *min(const GValue *range, GValue *scratch) {
    g_value_init(scratch, Item);
    Set(scratch, Min(range));
    return scratch;
  }
  static const GValue *max(const GValue *range, GValue *scratch) {
    g_value_init(scratch, Item);
    Set(scratch, Max(range));
    return scratch;
  }
  static void make(GValue *dest, const GValue *lo, const GValue *hi) {
    g_value_init(dest, Range());
    SetRange(dest, Get(lo), Get(hi));
  }
  static bool step(const GValue *value, int direction, GValue *dest) {
    const T v = Get(value);
    if ((direction > 0 && v == std::numeric_limits<T>::max()) ||
        (direction < 0 && v == std::numeric_limits<T>::lowest()))
      return false;
    g_value_init(dest, Item);
    Set(dest, static_cast<T>(v + direction));
    return true;
  }
};

using IntKind =
    Numeric<gint, G_TYPE_INT, pmf_int_range_get_type, g_value_get_int, g_value_set_int,
            pmf_value_get_int_range_min, pmf_value_get_int_range_max, pmf_value_set_int_range>;
using Int64Kind = Numeric<gint64, G_TYPE_INT64, pmf_int64_range_get_type, g_value_get_int64,
                          g_value_set_int64, pmf_value_get_int64_range_min,
                          pmf_value_get_int64_range_max, pmf_value_set_int64_range>;
using DoubleKind = Numeric<gdouble, G_TYPE_DOUBLE, pmf_double_range_get_type, g_value_get_double,
                           g_value_set_double, pmf_value_get_double_range_min,
                           pmf_value_get_double_range_max, pmf_value_set_double_range>;

const GValue *fraction_min(const GValue *r, GValue *) {
  return pmf_value_get_fraction_range_min(r);
}
const GValue *fraction_max(const GValue *r, GValue *) {
  return pmf_value_get_fraction_range_max(r);
}
void fraction_make(GValue *dest, const GValue *lo, const GValue *hi) {
  g_value_init(dest, PMF_TYPE_FRACTION_RANGE);
  pmf_value_set_fraction_range(dest, lo, hi);
}

const RangeKind *range_kind_of(GType type) {
  static const RangeKind kKinds[] = {
      {G_TYPE_INT, PMF_TYPE_INT_RANGE, IntKind::min, IntKind::max, IntKind::make, true,
       IntKind::step},
      {G_TYPE_INT64, PMF_TYPE_INT64_RANGE, Int64Kind::min, Int64Kind::max, Int64Kind::make, true,
       Int64Kind::step},
      {G_TYPE_DOUBLE, PMF_TYPE_DOUBLE_RANGE, DoubleKind::min, DoubleKind::max, DoubleKind::make,
       false, nullptr},
      {PMF_TYPE_FRACTION, PMF_TYPE_FRACTION_RANGE, fraction_min, fraction_max, fraction_make, false,
       nullptr},
  };
  for (const RangeKind &kind : kKinds) {
    if (kind.item == type || kind.range == type)
      return &kind;
  }
  return nullptr;
}

// A range or a single item seen as its two ends.
class Span {
 public:
  Span(const RangeKind &kind, const GValue *value) {
    if (G_VALUE_TYPE(value) == kind.range) {
      lo_ = kind.min(value, &scratch_lo_);
      hi_ = kind.max(value, &scratch_hi_);
    } else {
      lo_ = hi_ = value;
    }
  }
  Span(const Span &) = delete;
  Span &operator=(const Span &) = delete;
  ~Span() {
    if (G_IS_VALUE(&scratch_lo_))
      g_value_unset(&scratch_lo_);
    if (G_IS_VALUE(&scratch_hi_))
      g_value_unset(&scratch_hi_);
  }
  const GValue *lo() const { return lo_; }
  const GValue *hi() const { return hi_; }

 private:
  GValue scratch_lo_ = G_VALUE_INIT, scratch_hi_ = G_VALUE_INIT;
  const GValue *lo_, *hi_;
};

gint cmp(const GValue *a, const GValue *b) {
  return pmf_value_compare(a, b);
}
const GValue *lower(const GValue *a, const GValue *b) {
  return cmp(a, b) == PMF_VALUE_GREATER_THAN ? b : a;
}
const GValue *higher(const GValue *a, const GValue *b) {
  return cmp(a, b) == PMF_VALUE_LESS_THAN ? b : a;
}

// Adds [lo, hi] to |out|: a single item when the ends meet, nothing when lo is above hi.
void add_span(const RangeKind &kind, const GValue *lo, const GValue *hi, Alternatives *out) {
  const gint order = cmp(lo, hi);
  GValue value = G_VALUE_INIT;
  if (order == PMF_VALUE_EQUAL)
    pmf_value_init_and_copy(&value, lo);
  else if (order == PMF_VALUE_LESS_THAN)
    kind.make(&value, lo, hi);
  else
    return;
  out->take(&value);
}

// Both operands are items or ranges of |kind|.
bool intersect_spans(const RangeKind &kind, const GValue *a, const GValue *b, Alternatives *out) {
  Span x(kind, a), y(kind, b);
  add_span(kind, higher(x.lo(), y.lo()), lower(x.hi(), y.hi()), out);
  return !out->empty();
}

// Joins |a| and |b| when they overlap or, for discrete kinds, touch; false otherwise.
bool union_spans(const RangeKind &kind, const GValue *a, const GValue *b, Alternatives *out) {
  Span x(kind, a), y(kind, b);
  const GValue *first_hi = cmp(x.lo(), y.lo()) == PMF_VALUE_GREATER_THAN ? y.hi() : x.hi();
  const GValue *second_lo = higher(x.lo(), y.lo());
  bool joined = cmp(second_lo, first_hi) != PMF_VALUE_GREATER_THAN;
  if (!joined && kind.discrete) {
    GValue next = G_VALUE_INIT;
    if (kind.step(first_hi, 1, &next)) {
      joined = cmp(&next, second_lo) == PMF_VALUE_EQUAL;
      g_value_unset(&next);
    }
  }
  if (joined)
    add_span(kind, lower(x.lo(), y.lo()), higher(x.hi(), y.hi()), out);
  return joined;
}

// The parts of |a| outside |b|. Continuous kinds cannot exclude single points, so what is
// left keeps the shared end points.
void subtract_spans(const RangeKind &kind, const GValue *a, const GValue *b, Alternatives *out) {
  Span x(kind, a), y(kind, b);
  if (cmp(y.hi(), x.lo()) == PMF_VALUE_LESS_THAN || cmp(y.lo(), x.hi()) == PMF_VALUE_GREATER_THAN) {
    GValue whole = G_VALUE_INIT;
    pmf_value_init_and_copy(&whole, a);
    out->take(&whole);
    return;
  }
  GValue below = G_VALUE_INIT, above = G_VALUE_INIT;
  const GValue *below_hi = y.lo(), *above_lo = y.hi();
  if (kind.discrete) {
    below_hi = kind.step(y.lo(), -1, &below) ? &below : nullptr;
    above_lo = kind.step(y.hi(), 1, &above) ? &above : nullptr;
  } else if (cmp(y.lo(), y.hi()) == PMF_VALUE_EQUAL) {
    // A point taken out of a continuous range leaves the range.
    if (cmp(x.lo(), x.hi()) != PMF_VALUE_EQUAL) {
      GValue whole = G_VALUE_INIT;
      pmf_value_init_and_copy(&whole, a);
      out->take(&whole);
    }
    return;
  }
  // Ranges need two distinct ends on a continuous kind: a shared end point alone is dropped.
  auto add_part = [&](const GValue *lo, const GValue *hi) {
    if (!lo || !hi || (!kind.discrete && cmp(lo, hi) != PMF_VALUE_LESS_THAN))
      return;
    add_span(kind, lo, hi, out);
  };
  add_part(x.lo(), cmp(x.lo(), y.lo()) == PMF_VALUE_LESS_THAN ? below_hi : nullptr);
  add_part(cmp(y.hi(), x.hi()) == PMF_VALUE_LESS_THAN ? above_lo : nullptr, x.hi());
  if (G_IS_VALUE(&below))
    g_value_unset(&below);
  if (G_IS_VALUE(&above))
    g_value_unset(&above);
}

// The kind shared by two operands that are items or ranges of it (at least one a range).
const RangeKind *shared_range_kind(const GValue *a, const GValue *b) {
  const RangeKind *kind = range_kind_of(G_VALUE_TYPE(a));
  if (!kind || range_kind_of(G_VALUE_TYPE(b)) != kind)
    return nullptr;
  if (G_VALUE_TYPE(a) != kind->range && G_VALUE_TYPE(b) != kind->range)
    return nullptr;
  return kind;
}

void copy_into(const GValue *value, Alternatives *out) {
  GValue copy = G_VALUE_INIT;
  pmf_value_init_and_copy(&copy, value);
  out->take(&copy);
}

// --- intersection ---------------------------------------------------------------------------

bool intersect_into(const GValue *a, const GValue *b, Alternatives *out);

bool intersect_arrays(const GValue *a, const GValue *b, Alternatives *out) {
  const guint size = pmf_value_array_get_size(a);
  if (size != pmf_value_array_get_size(b))
    return false;
  GValue result = G_VALUE_INIT;
  g_value_init(&result, PMF_TYPE_ARRAY);
  for (guint i = 0; i < size; ++i) {
    Alternatives item;
    GValue common = G_VALUE_INIT;
    if (!intersect_into(pmf_value_array_get_value(a, i), pmf_value_array_get_value(b, i), &item) ||
        !item.finish(&common)) {
      g_value_unset(&result);
      return false;
    }
    g_array_append_val(pmf::detail::value_items(&result), common);
  }
  out->take(&result);
  return true;
}

bool intersect_into(const GValue *a, const GValue *b, Alternatives *out) {
  if (PMF_VALUE_HOLDS_LIST(b) && !PMF_VALUE_HOLDS_LIST(a))
    std::swap(a, b);
  if (PMF_VALUE_HOLDS_LIST(a)) {
    bool any = false;
    const guint size = pmf_value_list_get_size(a);
    for (guint i = 0; i < size; ++i)
      any = intersect_into(pmf_value_list_get_value(a, i), b, out) || any;
    return any;
  }
  if (const RangeKind *kind = shared_range_kind(a, b))
    return intersect_spans(*kind, a, b, out);
  if (PMF_VALUE_HOLDS_ARRAY(a) && PMF_VALUE_HOLDS_ARRAY(b))
    return intersect_arrays(a, b, out);
  if (pmf_value_compare(a, b) == PMF_VALUE_EQUAL) {
    copy_into(a, out);
    return true;
  }
  return false;
}

// --- subtraction ----------------------------------------------------------------------------

void subtract_into(const GValue *minuend, const GValue *subtrahend, Alternatives *out);

// Takes each alternative of |subtrahend| away in turn.
void subtract_list(const GValue *minuend, const GValue *subtrahend, Alternatives *out) {
  GValue rest = G_VALUE_INIT;
  pmf_value_init_and_copy(&rest, minuend);
  const guint size = pmf_value_list_get_size(subtrahend);
  for (guint i = 0; i < size; ++i) {
    Alternatives step;
    subtract_into(&rest, pmf_value_list_get_value(subtrahend, i), &step);
    g_value_unset(&rest);
    if (!step.finish(&rest))
      return;
  }
  out->take(&rest);
}

void subtract_into(const GValue *minuend, const GValue *subtrahend, Alternatives *out) {
  if (PMF_VALUE_HOLDS_LIST(minuend)) {
    const guint size = pmf_value_list_get_size(minuend);
    for (guint i = 0; i < size; ++i)
      subtract_into(pmf_value_list_get_value(minuend, i), subtrahend, out);
    return;
  }
  if (PMF_VALUE_HOLDS_LIST(subtrahend)) {
    subtract_list(minuend, subtrahend, out);
    return;
  }
  if (const RangeKind *kind = shared_range_kind(minuend, subtrahend)) {
    subtract_spans(*kind, minuend, subtrahend, out);
    return;
  }
  if (pmf_value_compare(minuend, subtrahend) != PMF_VALUE_EQUAL)
    copy_into(minuend, out);
}

}  // namespace

gboolean pmf_value_intersect(GValue *dest, const GValue *value1, const GValue *value2) {
  g_return_val_if_fail(dest == nullptr || G_VALUE_TYPE(dest) == 0, FALSE);
  g_return_val_if_fail(G_IS_VALUE(value1), FALSE);
  g_return_val_if_fail(G_IS_VALUE(value2), FALSE);
  Alternatives out;
  intersect_into(value1, value2, &out);
  return out.finish(dest);
}

gboolean pmf_value_can_intersect(const GValue *value1, const GValue *value2) {
  return pmf_value_intersect(nullptr, value1, value2);
}

gboolean pmf_value_union(GValue *dest, const GValue *value1, const GValue *value2) {
  g_return_val_if_fail(dest != nullptr, FALSE);
  g_return_val_if_fail(G_VALUE_TYPE(dest) == 0, FALSE);
  g_return_val_if_fail(G_IS_VALUE(value1), FALSE);
  g_return_val_if_fail(G_IS_VALUE(value2), FALSE);
  Alternatives out;
  if (const RangeKind *kind = shared_range_kind(value1, value2);
      kind && union_spans(*kind, value1, value2, &out))
    return out.finish(dest);
  if (pmf_value_compare(value1, value2) == PMF_VALUE_EQUAL) {
    pmf_value_init_and_copy(dest, value1);
    return TRUE;
  }
  pmf_value_list_concat(dest, value1, value2);
  return TRUE;
}

gboolean pmf_value_can_union(const GValue *value1, const GValue *value2) {
  g_return_val_if_fail(G_IS_VALUE(value1), FALSE);
  g_return_val_if_fail(G_IS_VALUE(value2), FALSE);
  return shared_range_kind(value1, value2) != nullptr;
}

gboolean pmf_value_subtract(GValue *dest, const GValue *minuend, const GValue *subtrahend) {
  g_return_val_if_fail(dest == nullptr || G_VALUE_TYPE(dest) == 0, FALSE);
  g_return_val_if_fail(G_IS_VALUE(minuend), FALSE);
  g_return_val_if_fail(G_IS_VALUE(subtrahend), FALSE);
  Alternatives out;
  subtract_into(minuend, subtrahend, &out);
  return out.finish(dest);
}

gboolean pmf_value_can_subtract(const GValue *minuend, const GValue *subtrahend) {
  g_return_val_if_fail(G_IS_VALUE(minuend), FALSE);
  g_return_val_if_fail(G_IS_VALUE(subtrahend), FALSE);
  if (PMF_VALUE_HOLDS_LIST(minuend) || PMF_VALUE_HOLDS_LIST(subtrahend))
    return TRUE;
  if (shared_range_kind(minuend, subtrahend))
    return TRUE;
  return pmf_value_can_compare(minuend, subtrahend);
}
