/*
 * Runs the finders over a block of memory and reduces their suggestions to one result. Each finder
 * gets a new MemoryProbe, so neither its peeks nor its suggestions reach the next one. The probe
 * keeps a finder's best suggestion, and the functions below compare these across finders or check
 * the resulting caps.
 */
#include "tests/plugins-vellam/pmf/typefind/memory_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace pmf::typefind::test {

const guint8 *MemoryProbe::peek(gint64 offset, guint size) {
  gint64 length = static_cast<gint64>(data_.size());
  if (offset < 0) {
    // Negative offsets count from the end, which needs a known length: -128 in 1000 bytes becomes
    // 872.
    if (!length_known_)
      return nullptr;
    offset += length;
  }
  // Comparing |size| with the bytes left avoids a sum that could overflow.
  if (offset < 0 || offset > length || size > static_cast<guint64>(length - offset))
    return nullptr;
  // A zero-byte block still gets its own allocation so the pointer is never null.
  auto block = std::make_unique<guint8[]>(std::max<guint>(size, 1));
  std::memcpy(block.get(), data_.data() + offset, size);
  // Earlier blocks are kept, so their pointers stay valid as long as the probe.
  peeked_.push_back(std::move(block));
  return peeked_.back().get();
}

void MemoryProbe::suggest(guint probability, PmfCaps *caps) {
  // Adopting first releases the caps on every path, rejected ones included.
  CapsRef held(kAdopt, caps);
  if (probability < kMinimum || probability > kMaximum || !PMF_IS_CAPS(caps)) {
    ADD_FAILURE() << "suggestion out of range: probability " << probability;
    return;
  }
  if (probability > probability_) {
    probability_ = probability;
    caps_ = std::move(held);
  }
}

TypeFound find_type(std::span<const guint8> data, bool length_known) {
  std::vector<const FinderInfo *> order;
  for (const FinderInfo &info : finders())
    order.push_back(&info);
  // Stable, so finders of equal rank keep their table order.
  std::stable_sort(order.begin(), order.end(),
                   [](const FinderInfo *a, const FinderInfo *b) { return a->rank > b->rank; });
  TypeFound found;
  for (const FinderInfo *info : order) {
    MemoryProbe probe(data, length_known);
    info->find(probe);
    if (probe.probability() > found.probability) {
      // The text outlives the probe, which holds the caps.
      GCharPtr text(pmf_caps_to_string(probe.caps()));
      found = {probe.probability(), text.get(), info};
      if (found.probability >= kMaximum)
        break;
    }
  }
  return found;
}

guint highest_suggestion(std::span<const guint8> data, bool length_known, const gchar **finder) {
  guint highest = 0;
  for (const FinderInfo &info : finders()) {
    MemoryProbe probe(data, length_known);
    info.find(probe);
    if (probe.probability() > highest) {
      highest = probe.probability();
      if (finder != nullptr)
        *finder = info.name;
    }
  }
  return highest;
}

bool within_declared_caps(const TypeFound &found) {
  if (found.finder == nullptr)
    return false;
  // Text that does not parse counts as a mismatch.
  CapsRef caps(kAdopt, pmf_caps_from_string(found.caps.c_str()));
  CapsRef declared(kAdopt, pmf_caps_from_string(found.finder->caps));
  return caps && declared && pmf_caps_is_subset(caps.get(), declared.get());
}

bool same_caps(const std::string &actual, const gchar *expected) {
  CapsRef a(kAdopt, pmf_caps_from_string(actual.c_str()));
  CapsRef b(kAdopt, pmf_caps_from_string(expected));
  return a && b && pmf_caps_is_equal(a.get(), b.get());
}

}  // namespace pmf::typefind::test
