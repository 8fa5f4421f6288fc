// One run of type finders over a stream: the PmfTypeFind they are given, the bytes it peeks at
// (from a buffer or pulled from upstream) and the best suggestion made so far. Internal to the
// base library.
#pragma once

#include <pmf/base/pmftypefindhelper.h>
#include <pmf/cxx/ref.h>

#include <vector>

namespace pmf::base {

// Where a session reads the stream from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // |size| bytes at |offset| (from the end when negative), valid as long as the source; NULL
  // when the stream has not that many bytes there or they cannot be read.
  virtual const guint8 *peek(gint64 offset, guint size) = 0;
  // The stream's length in bytes, 0 when unknown.
  virtual guint64 length() const = 0;
};

// The first bytes of a stream held in one buffer; the stream's length is unknown.
class BufferSource final : public ByteSource {
 public:
  explicit BufferSource(PmfBuffer *buffer) : buffer_(buffer) {}
  const guint8 *peek(gint64 offset, guint size) override;
  guint64 length() const override { return 0; }

 private:
  PmfBuffer *buffer_;  // borrowed for the session
};

// A stream read by pulling ranges through a get-range function; the buffers pulled are kept
// until the session ends so that what was peeked stays valid.
class RangeSource final : public ByteSource {
 public:
  RangeSource(PmfObject *object, PmfTypeFindHelperGetRangeFunction get_range, guint64 length)
      : object_(object), get_range_(get_range), length_(length) {}
  const guint8 *peek(gint64 offset, guint size) override;
  guint64 length() const override { return length_; }

 private:
  PmfObject *object_;
  PmfTypeFindHelperGetRangeFunction get_range_;
  guint64 length_;
  struct Pulled {
    guint64 start;  // where the buffer's bytes lie in the stream
    pmf::MiniObjectRef<PmfBuffer> buffer;
  };
  std::vector<Pulled> pulled_;
};

// Hands type finders a PmfTypeFind over |source| and keeps the suggestion with the highest
// probability (the first one among equals).
class TypeFindSession {
 public:
  explicit TypeFindSession(ByteSource &source);
  TypeFindSession(const TypeFindSession &) = delete;
  TypeFindSession &operator=(const TypeFindSession &) = delete;

  PmfTypeFind *find() { return &find_; }
  // Whether a type finder was certain: asking others is of no use.
  bool certain() const { return probability_ >= PMF_TYPE_FIND_MAXIMUM; }
  // The best caps (transfer full) or NULL, with their probability (0 when none).
  PmfCaps *take_caps(PmfTypeFindProbability *probability);

 private:
  ByteSource &source_;
  PmfTypeFind find_;
  pmf::CapsRef caps_;
  guint probability_ = 0;
};

}  // namespace pmf::base
