// Cost of one buffer's way from a source pad into a playing fakesink ("silent", no clock
// sync, no asynchronous preroll): the core's push and chain, the base sink's preroll and sync
// bookkeeping and the fakesink's render. Prints nanoseconds per buffer, each figure the best of
// five rounds:
//
//   same buffer    one buffer pushed again and again (a reference taken for each push)
//   new buffers    a fresh 188-byte sub-buffer with caps for each push, released by the sink
//                  (what a parser that cuts packets out of a larger buffer does)
//   two sinks      each new buffer pushed to two fakesinks, as a parser with two outputs does
//
// Then the cost of one hop through a filter built on the base transform: a launched pipeline
// "fakesrc num-buffers=N silent=true ! identity silent=true signal-handoffs=false" (ten
// identities) "! fakesink silent=true sync=false" less the bare "fakesrc ! fakesink", per
// buffer and identity. Its yardstick is a lean hop measured in the same run: a virtual call
// plus an atomic reference taken and released on the buffer, per element of a chain of ten.
// The last line is the ratio of the two (above 1: the identity hop costs that many lean hops).
//
//   push_bench [BUFFERS]   (default 5 000 000 per round; the launched pipelines run a fifth)
#include "bench/bench_support.h"

#include <pmf/pmf.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 5;
constexpr guint kPacketSize = 188;
constexpr guint kPacketsPerParent = 1000;
constexpr int kHops = 10;
constexpr PmfClockTime kEosTimeout = 120 * PMF_SECOND;

using pmf::bench::Clock;
using pmf::bench::seconds_since;

// A playing pipeline of |sinks| silent fakesinks, each fed by a source pad of its own.
class Fixture {
 public:
  explicit Fixture(int sinks) : pipeline_(pmf_pipeline_new("bench")) {
    for (int i = 0; i < sinks; i++) {
      PmfElement *sink = pmf_element_factory_make("fakesink", nullptr);
      if (sink == nullptr) {
        std::fprintf(stderr, "push_bench: no fakesink element\n");
        std::exit(1);
      }
      // Not "async": one thread feeds every sink, so none may wait for the others' preroll.
      g_object_set(sink, "silent", TRUE, "async", FALSE, nullptr);
      pmf_bin_add(PMF_BIN(pipeline_), sink);
      PmfPad *src = PMF_PAD(pmf_object_ref_sink(pmf_pad_new("src", PMF_PAD_SRC)));
      PmfPad *sinkpad = pmf_element_get_static_pad(sink, "sink");
      pmf_pad_link(src, sinkpad);
      pmf_object_unref(sinkpad);
      pmf_pad_set_active(src, TRUE);
      srcs_.push_back(src);
    }
    pmf_element_set_state(pipeline_, PMF_STATE_PLAYING);
    for (PmfPad *src : srcs_)
      pmf_pad_push_event(src, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));
  }
  Fixture(const Fixture &) = delete;
  Fixture &operator=(const Fixture &) = delete;
  ~Fixture() {
    pmf_element_set_state(pipeline_, PMF_STATE_NULL);
    for (PmfPad *src : srcs_) {
      pmf_pad_set_active(src, FALSE);
      pmf_object_unref(src);
    }
    pmf_object_unref(pipeline_);
  }

  const std::vector<PmfPad *> &srcs() const { return srcs_; }

 private:
  PmfElement *pipeline_;
  std::vector<PmfPad *> srcs_;
};

void check(PmfFlowReturn ret) {
  if (ret != PMF_FLOW_OK) {
    std::fprintf(stderr, "push_bench: the sink refused a buffer (%s)\n", pmf_flow_get_name(ret));
    std::exit(1);
  }
}

double same_buffer(int buffers) {
  Fixture fixture(1);
  PmfPad *src = fixture.srcs()[0];
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(kPacketSize);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < buffers; i++)
    check(pmf_pad_push(src, pmf_buffer_ref(buffer)));
  const double seconds = seconds_since(start);
  pmf_buffer_unref(buffer);
  return seconds;
}

double new_buffers(int buffers, int sinks) {
  Fixture fixture(sinks);
  PmfCaps *caps =
      pmf_caps_new_simple("video/mpegts", "packetsize", G_TYPE_INT, kPacketSize, nullptr);
  PmfBuffer *parent = pmf_buffer_new_and_alloc(kPacketSize * kPacketsPerParent);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < buffers; i++) {
    PmfBuffer *packet =
        pmf_buffer_create_sub(parent, (i % kPacketsPerParent) * kPacketSize, kPacketSize);
    pmf_buffer_set_caps(packet, caps);
    for (PmfPad *src : fixture.srcs())
      check(pmf_pad_push(src, pmf_buffer_ref(packet)));
    pmf_buffer_unref(packet);
  }
  const double seconds = seconds_since(start);
  pmf_buffer_unref(parent);
  pmf_caps_unref(caps);
  return seconds;
}

// Seconds a launched pipeline of |hops| identities between a fakesrc of |buffers| buffers and
// a fakesink takes from PLAYING to the end of the stream.
double launched_chain(int buffers, int hops) {
  std::string description = "fakesrc num-buffers=" + std::to_string(buffers) + " silent=true";
  for (int i = 0; i < hops; i++)
    description += " ! identity silent=true signal-handoffs=false";
  description += " ! fakesink silent=true sync=false";
  GError *error = nullptr;
  PmfElement *pipeline = pmf_parse_launch(description.c_str(), &error);
  if (pipeline == nullptr || error != nullptr) {
    std::fprintf(stderr, "push_bench: cannot launch %s: %s\n", description.c_str(),
                 error ? error->message : "no pipeline");
    std::exit(1);
  }
  pmf_element_set_state(pipeline, PMF_STATE_PAUSED);
  pmf_element_get_state(pipeline, nullptr, nullptr, PMF_CLOCK_TIME_NONE);
  PmfBus *bus = pmf_element_get_bus(pipeline);
  const Clock::time_point start = Clock::now();
  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  PmfMessage *end = pmf_bus_timed_pop_filtered(
      bus, kEosTimeout, static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
  const double seconds = seconds_since(start);
  if (end == nullptr || PMF_MESSAGE_TYPE(end) != PMF_MESSAGE_EOS) {
    std::fprintf(stderr, "push_bench: the pipeline did not end its stream\n");
    std::exit(1);
  }
  pmf_message_unref(end);
  pmf_object_unref(bus);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(pipeline);
  return seconds;
}

// The yardstick: each element of a chain makes one virtual call to the next, around which it
// takes and releases a reference on the buffer with atomic operations.
struct LeanBuffer {
  std::atomic<int> refs{1};
  guint64 seen = 0;
};

class LeanElement {
 public:
  virtual ~LeanElement() = default;
  virtual void push(LeanBuffer *buffer) = 0;
};

class LeanSink final : public LeanElement {
 public:
  void push(LeanBuffer *buffer) override { buffer->seen++; }
};

class LeanHop final : public LeanElement {
 public:
  explicit LeanHop(LeanElement *next) : next_(next) {}
  void push(LeanBuffer *buffer) override {
    buffer->refs.fetch_add(1, std::memory_order_relaxed);
    next_->push(buffer);
    buffer->refs.fetch_sub(1, std::memory_order_acq_rel);
  }

 private:
  LeanElement *next_;
};

// Seconds |buffers| buffers take through a lean chain of |hops| elements and a sink.
double lean_chain(int buffers, int hops) {
  std::vector<std::unique_ptr<LeanElement>> chain;
  chain.push_back(std::make_unique<LeanSink>());
  for (int i = 0; i < hops; i++)
    chain.push_back(std::make_unique<LeanHop>(chain.back().get()));
  // Called through a pointer the compiler cannot see through, as a pad's peer is.
  LeanElement *volatile head = chain.back().get();
  LeanBuffer buffer;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < buffers; i++)
    head->push(&buffer);
  const double seconds = seconds_since(start);
  if (buffer.seen != guint64(buffers) || buffer.refs.load() != 1)
    std::exit(1);
  return seconds;
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  const int buffers = argc > 1 ? std::atoi(argv[1]) : 5000000;
  if (buffers <= 0) {
    std::fprintf(stderr, "usage: push_bench [BUFFERS]\n");
    return 1;
  }
  double same = 1e9, fresh = 1e9, two = 1e9;
  for (int round = 0; round < kRounds; round++) {
    same = std::min(same, same_buffer(buffers));
    fresh = std::min(fresh, new_buffers(buffers, 1));
    two = std::min(two, new_buffers(buffers, 2));
  }
  std::printf("same buffer: %.1f ns per push\n", same * 1e9 / buffers);
  std::printf("new buffers: %.1f ns per buffer\n", fresh * 1e9 / buffers);
  std::printf("two sinks:   %.1f ns per buffer\n", two * 1e9 / buffers);

  // The launched pipelines, with a warm-up round that is not counted.
  const int chained = std::max(1, buffers / 5);
  double bare = 1e9, identities = 1e9, lean = 1e9, lean_bare = 1e9;
  for (int round = 0; round <= kRounds; round++) {
    const double b = launched_chain(chained, 0), i = launched_chain(chained, kHops);
    const double l = lean_chain(chained, kHops), lb = lean_chain(chained, 0);
    if (round == 0)
      continue;
    bare = std::min(bare, b);
    identities = std::min(identities, i);
    lean = std::min(lean, l);
    lean_bare = std::min(lean_bare, lb);
  }
  const double per_identity = (identities - bare) * 1e9 / chained / kHops;
  const double per_lean_hop = (lean - lean_bare) * 1e9 / chained / kHops;
  std::printf("fakesrc ! fakesink: %.1f ns per buffer\n", bare * 1e9 / chained);
  std::printf("identity hop (%d identities less none): %.1f ns per buffer and identity\n", kHops,
              per_identity);
  std::printf("lean hop (virtual call, atomic reference and release): %.1f ns\n", per_lean_hop);
  std::printf("ratio identity hop / lean hop (below 3 is the aim, 1 as lean): %.2f\n",
              per_identity / per_lean_hop);
  return 0;
}
