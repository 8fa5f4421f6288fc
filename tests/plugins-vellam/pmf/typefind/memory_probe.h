// Type finding over bytes in memory, for the type finder tests.
#pragma once

#include <pmf/cxx/ref.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "plugins-vellam/pmf/typefind/probe.h"
#include "plugins-vellam/pmf/typefind/table.h"

namespace pmf::typefind::test {

using Bytes = std::vector<guint8>;

// A probe over a block of memory. Every peek returns a fresh copy of exactly the bytes asked
// for, so that the sanitizer catches a finder reading past what it peeked.
class MemoryProbe final : public Probe {
 public:
  // With |length_known| false the probe answers 0 to length(), as a push-mode stream does.
  explicit MemoryProbe(std::span<const guint8> data, bool length_known = true)
      : data_(data), length_known_(length_known) {}

  const guint8 *peek(gint64 offset, guint size) override;
  guint64 length() override { return length_known_ ? data_.size() : 0; }
  // Keeps the first of the most probable suggestions.
  void suggest(guint probability, PmfCaps *caps) override;

  guint probability() const { return probability_; }
  const PmfCaps *caps() const { return caps_.get(); }

 private:
  std::span<const guint8> data_;
  bool length_known_;
  std::vector<std::unique_ptr<guint8[]>> peeked_;
  guint probability_ = 0;
  CapsRef caps_;
};

// The outcome of running every finder of the module over a stream, as the framework's type
// finding does: highest rank first, the most probable suggestion wins, the first of equals.
struct TypeFound {
  guint probability = 0;
  std::string caps;                    // empty when nothing was suggested
  const FinderInfo *finder = nullptr;  // the finder that suggested them
};

TypeFound find_type(std::span<const guint8> data, bool length_known = true);

// Runs every finder on its own over |data| and returns the highest probability any of them
// suggested; |finder|, when given, receives that finder's name.
guint highest_suggestion(std::span<const guint8> data, bool length_known,
                         const gchar **finder = nullptr);

// Whether the caps found are among those their finder registers as possible.
bool within_declared_caps(const TypeFound &found);

// Whether caps written as |actual| and |expected| strings are the same caps.
bool same_caps(const std::string &actual, const gchar *expected);

}  // namespace pmf::typefind::test
