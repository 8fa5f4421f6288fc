// A pipeline of core elements for the element tests, linked in order and run to its end,
// and the bits of messages the tests look at.
#pragma once

#include "plugins/elements/pmffakesink.h"
#include "plugins/elements/pmffakesrc.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_elements.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace pmf::test {

class ElementPipeline {
 public:
  // Adds |elements| (transfer full) to a new pipeline and links each to the next one.
  explicit ElementPipeline(std::initializer_list<PmfElement *> elements)
      : pipeline_(kAdopt, make_test_element(PMF_TYPE_PIPELINE, "pipeline")),
        bus_(kAdopt, pmf_element_get_bus(pipeline_.get())) {
    PmfElement *previous = nullptr;
    for (PmfElement *element : elements) {
      EXPECT_TRUE(pmf_bin_add(PMF_BIN(pipeline_.get()), element));
      g_object_unref(element);
      if (previous) {
        EXPECT_TRUE(pmf_element_link(previous, element));
      }
      previous = element;
    }
  }
  ~ElementPipeline() { pmf_element_set_state(pipeline_.get(), PMF_STATE_NULL); }
  ElementPipeline(const ElementPipeline &) = delete;
  ElementPipeline &operator=(const ElementPipeline &) = delete;

  PmfElement *pipeline() const { return pipeline_.get(); }
  PmfBus *bus() const { return bus_.get(); }

  // Goes to PAUSED and waits until it got there; FALSE when it did not.
  bool preroll() {
    return pmf_element_set_state(pipeline(), PMF_STATE_PAUSED) != PMF_STATE_CHANGE_FAILURE &&
           pmf_element_get_state(pipeline(), nullptr, nullptr, pmf::test::bound(10 * PMF_SECOND)) ==
               PMF_STATE_CHANGE_SUCCESS;
  }

  // The duration in bytes, -1 when the pipeline cannot tell.
  gint64 byte_duration() {
    PmfFormat format = PMF_FORMAT_BYTES;
    gint64 duration = -1;
    return pmf_element_query_duration(pipeline(), &format, &duration) ? duration : -1;
  }

  // Sets PLAYING and returns the first end-of-stream or error message (empty when none came
  // within |timeout|).
  MessageRef run(PmfClockTime timeout = 30 * PMF_SECOND) {
    pmf_element_set_state(pipeline(), PMF_STATE_PLAYING);
    return pop_message(bus(), PmfMessageType(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR), timeout);
  }

 private:
  ObjectRef<PmfElement> pipeline_;
  ObjectRef<PmfBus> bus_;
};

// A silent "fakesrc" that ends the stream after |num_buffers| buffers (-1: never).
inline PmfElement *make_fake_src(gint num_buffers) {
  PmfElement *src = make_test_element(PMF_TYPE_FAKE_SRC, "src");
  g_object_set(src, "num-buffers", num_buffers, "silent", TRUE, nullptr);
  return src;
}

// A silent "fakesink", which may drive upstream in pull mode when |pull|.
inline PmfElement *make_fake_sink(bool pull = false) {
  PmfElement *sink = make_test_element(PMF_TYPE_FAKE_SINK, "sink");
  g_object_set(sink, "silent", TRUE, "can-activate-pull", pull, nullptr);
  return sink;
}

// The buffers a "fakesink" hands off (its "handoff" signal, turned on here), and those it
// prerolled on ("preroll-handoff"), with the pads they came through.
class HandoffCollector {
 public:
  explicit HandoffCollector(PmfElement *fakesink) {
    g_object_set(fakesink, "signal-handoffs", TRUE, nullptr);
    g_signal_connect(fakesink, "handoff", G_CALLBACK(on_handoff), this);
    g_signal_connect(fakesink, "preroll-handoff", G_CALLBACK(on_preroll_handoff), this);
  }

  std::vector<MiniObjectRef<PmfBuffer>> buffers() {
    std::lock_guard guard(lock_);
    return buffers_;
  }
  guint prerolls() {
    std::lock_guard guard(lock_);
    return prerolls_;
  }
  std::vector<PmfPad *> pads() {
    std::lock_guard guard(lock_);
    return pads_;
  }
  // The bytes of all the buffers, in order.
  std::string bytes() {
    std::string all;
    for (const auto &buffer : buffers())
      all.append(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer.get())),
                 PMF_BUFFER_SIZE(buffer.get()));
    return all;
  }

 private:
  static void on_handoff(PmfElement *, PmfBuffer *buffer, PmfPad *pad, gpointer data) {
    auto *self = static_cast<HandoffCollector *>(data);
    std::lock_guard guard(self->lock_);
    self->buffers_.emplace_back(kNewRef, buffer);
    self->pads_.push_back(pad);
  }
  static void on_preroll_handoff(PmfElement *, PmfBuffer *, PmfPad *, gpointer data) {
    auto *self = static_cast<HandoffCollector *>(data);
    std::lock_guard guard(self->lock_);
    ++self->prerolls_;
  }

  std::mutex lock_;  // guards the fields below; handoffs come from the streaming thread
  std::vector<MiniObjectRef<PmfBuffer>> buffers_;
  std::vector<PmfPad *> pads_;
  guint prerolls_ = 0;
};

// The error of an error message, or of a warning message; none without a message.
inline GErrorPtr error_of(PmfMessage *message) {
  if (!message)
    return nullptr;
  GError *error = nullptr;
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_WARNING)
    pmf_message_parse_warning(message, &error, nullptr);
  else
    pmf_message_parse_error(message, &error, nullptr);
  return GErrorPtr(error);
}

inline std::string message_type_name(const MessageRef &message) {
  return message ? PMF_MESSAGE_TYPE_NAME(message.get()) : "(no message)";
}

}  // namespace pmf::test
