// An element made by its factory between the check harness's test pads ("ANY" both ways),
// with a bus of its own: for tests that push bytes into one element and look at the buffers
// it pushes and the messages it posts.
#pragma once

#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include <cstring>
#include <vector>

namespace pmf::test {

class CheckedElement {
 public:
  // Makes the element, links the test pads and brings it to PLAYING.
  explicit CheckedElement(const char *factory) {
    element_ = pmf_check_setup_element(factory);
    bus_ = pmf_bus_new();
    pmf_element_set_bus(element_, bus_);
    src_ = pmf_check_setup_src_pad(element_, &src_template(), NULL);
    sink_ = pmf_check_setup_sink_pad(element_, &sink_template(), NULL);
    pmf_pad_set_active(src_, TRUE);
    pmf_pad_set_active(sink_, TRUE);
    EXPECT_EQ(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  }
  ~CheckedElement() {
    pmf_check_drop_buffers();
    pmf_pad_set_active(src_, FALSE);
    pmf_pad_set_active(sink_, FALSE);
    pmf_check_teardown_src_pad(element_);
    pmf_check_teardown_sink_pad(element_);
    pmf_element_set_bus(element_, NULL);
    // Messages still on the bus hold their source.
    while (PmfMessage *message = pmf_bus_pop(bus_)) pmf_message_unref(message);
    pmf_check_teardown_element(element_);
    pmf_object_unref(bus_);
  }
  CheckedElement(const CheckedElement &) = delete;
  CheckedElement &operator=(const CheckedElement &) = delete;

  PmfElement *element() const { return element_; }
  PmfBus *bus() const { return bus_; }
  PmfPad *src() const { return src_; }    // the test pad pushing into the element
  PmfPad *sink() const { return sink_; }  // the test pad the element pushes into

  // Pushes a buffer of |size| bytes at |data| with |caps| (may be NULL) and |timestamp| and
  // |duration|.
  PmfFlowReturn push(const guint8 *data, std::size_t size, PmfCaps *caps = nullptr,
                     PmfClockTime timestamp = PMF_CLOCK_TIME_NONE,
                     PmfClockTime duration = PMF_CLOCK_TIME_NONE) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(size));
    if (size) memcpy(PMF_BUFFER_DATA(buffer), data, size);
    pmf_buffer_set_caps(buffer, caps);
    PMF_BUFFER_TIMESTAMP(buffer) = timestamp;
    PMF_BUFFER_DURATION(buffer) = duration;
    return pmf_pad_push(src_, buffer);
  }

  // The buffers the element pushed so far (owned by the check harness).
  std::vector<PmfBuffer *> output() const {
    std::vector<PmfBuffer *> out;
    for (GList *l = buffers; l; l = l->next) out.push_back(PMF_BUFFER(l->data));
    return out;
  }

  // Takes the messages of |type| off the bus, oldest first (transfer full); the others are
  // dropped.
  std::vector<PmfMessage *> pop_messages(PmfMessageType type) {
    std::vector<PmfMessage *> out;
    while (PmfMessage *message = pmf_bus_pop(bus_)) {
      if (PMF_MESSAGE_TYPE(message) == type)
        out.push_back(message);
      else
        pmf_message_unref(message);
    }
    return out;
  }

 private:
  static PmfStaticPadTemplate &src_template() {
    static PmfStaticPadTemplate templ =
        PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
    return templ;
  }
  static PmfStaticPadTemplate &sink_template() {
    static PmfStaticPadTemplate templ =
        PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
    return templ;
  }

  PmfElement *element_ = nullptr;
  PmfBus *bus_ = nullptr;
  PmfPad *src_ = nullptr;
  PmfPad *sink_ = nullptr;
};

}  // namespace pmf::test
