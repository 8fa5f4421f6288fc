// What the fuzz targets share: framework start-up and a cursor that draws the operations of
// one run from the fuzzer's input.
#pragma once

#include <glib.h>
#include <pmf/pmf.h>

#include <string>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Crashes the run when |condition| does not hold, so that the fuzzer keeps the input.
#define PMF_FUZZ_CHECK(condition) \
  do {                            \
    if (!(condition))             \
      std::abort();               \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace pmf::fuzz {

// Initialises the framework once and makes GLib warnings and criticals abort, so that a
// misuse the targets provoke counts as a crash.
void init();

// Takes numbers and byte runs from the front of the input; once it is used up, every number
// is 0 and every run empty.
class Input {
 public:
  Input(const std::uint8_t *data, std::size_t size) noexcept : data_(data), size_(size) {}

  bool empty() const noexcept { return size_ == 0; }
  std::size_t remaining() const noexcept { return size_; }

  guint8 u8() noexcept { return static_cast<guint8>(number(1)); }
  guint16 u16() noexcept { return static_cast<guint16>(number(2)); }
  guint32 u32() noexcept { return static_cast<guint32>(number(4)); }
  guint64 number64() noexcept { return number(8); }
  // A number in [0, bound), drawn from one or two bytes; 0 when |bound| is 0.
  guint below(guint bound) noexcept {
    if (bound == 0)
      return 0;
    return (bound <= 256 ? number(1) : number(2)) % bound;
  }

  // Up to |len| bytes, copied into memory of exactly their size so that any access past
  // them is caught (transfer full, g_free); |*got| tells how many.
  guint8 *copy(std::size_t len, std::size_t *got) noexcept {
    const std::uint8_t *run = bytes(len, got);
    return static_cast<guint8 *>(g_memdup2(run, *got));
  }

  // Up to |len| bytes (fewer when the input ends); |*got| tells how many.
  const std::uint8_t *bytes(std::size_t len, std::size_t *got) noexcept {
    *got = len < size_ ? len : size_;
    const std::uint8_t *run = data_;
    data_ += *got;
    size_ -= *got;
    return run;
  }

 private:
  guint64 number(std::size_t nbytes) noexcept {
    guint64 value = 0;
    for (std::size_t i = 0; i < nbytes && size_ > 0; i++, data_++, size_--)
      value = (value << 8) | *data_;
    return value;
  }

  const std::uint8_t *data_;
  std::size_t size_;
};

// A buffer of the next |len| bytes of |input|, fewer when it ends (transfer full).
PmfBuffer *take_buffer(Input &input, std::size_t len);

// Drops |object| (transfer full), which must be finalized with it: a reference kept by mistake
// or a reference cycle crashes the run. The leak checker cannot see such a leak when the
// object has signal handlers, which GLib's global handler table keeps reachable, and each
// leaked input would also make libFuzzer scan the whole heap for leaks after it.
void release_last_ref(gpointer object);

// |element| (transfer full, floating or not) linked between a source pad the target pushes
// into and a sink pad that takes any caps, hands every buffer to |take| and drops every
// event; PLAYING until the harness goes, when the element is stopped, unlinked and released.
// The element's pads are |sink_name| (a request pad when it has no such pad of its own) and
// |src_name| (there once the sink pad is). |take_event|, when given, takes the events instead.
class ElementHarness {
 public:
  ElementHarness(PmfElement *element, PmfPadChainFunction take, const char *sink_name = "sink",
                 const char *src_name = "src", PmfPadEventFunction take_event = nullptr);
  ElementHarness(const ElementHarness &) = delete;
  ElementHarness &operator=(const ElementHarness &) = delete;
  ~ElementHarness();

  PmfElement *element() const { return element_; }
  // The pad to push into (borrowed).
  PmfPad *src() const { return upstream_; }
  // The pad the element pushes into (borrowed).
  PmfPad *sink() const { return downstream_; }

 private:
  PmfElement *element_;
  PmfPad *upstream_, *downstream_, *sinkpad_, *srcpad_;
  bool requested_ = false;  // the sink pad was requested
};

// A file in a temporary directory holding |size| bytes at |data|; removed with its directory
// when the holder goes.
class TempFile {
 public:
  TempFile(const std::uint8_t *data, std::size_t size);
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  ~TempFile();

  const std::string &path() const { return path_; }

 private:
  std::string dir_, path_;
};

// A pipeline of |source|, |element| and a fakesink, linked in that order, played until end of
// stream or an error (at most ten seconds), stopped and released. The two elements are
// transfer full (floating).
void play_chain(PmfElement *source, PmfElement *element);

}  // namespace pmf::fuzz
