// Cost of one buffer's way from a source pad into a playing fakesink ("silent", no clock
// sync, no asynchronous preroll): the core's push and chain, the base sink's preroll and sync bookkeeping and the
// fakesink's render. Prints nanoseconds per buffer, each figure the best of five rounds:
//
//   same buffer    one buffer pushed again and again (a reference taken for each push)
//   new buffers    a fresh 188-byte sub-buffer with caps for each push, released by the sink
//                  (what a parser that cuts packets out of a larger buffer does)
//   two sinks      each new buffer pushed to two fakesinks, as a parser with two outputs does
//
//   push_bench [BUFFERS]   (default 5 000 000 per round)
#include "bench/bench_support.h"

#include <pmf/pmf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kRounds = 5;
constexpr guint kPacketSize = 188;
constexpr guint kPacketsPerParent = 1000;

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
      pmf_pad_push_event(src,
                         pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));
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
  PmfCaps *caps = pmf_caps_new_simple("video/mpegts", "packetsize", G_TYPE_INT, kPacketSize,
                                      nullptr);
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
  return 0;
}
