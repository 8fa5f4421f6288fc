// An element made by its factory between the check harness's test pads ("ANY" both ways),
// with a bus of its own: for tests that push bytes into one element and look at the buffers
// it pushes and the messages it posts.
#pragma once

#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include <cstring>
#include <utility>
#include <vector>

namespace pmf::test {

class CheckedElement {
 public:
  // Makes the element, links the test pads and brings it to PLAYING. With |sink_caps|, the
  // test sink pad takes only those caps.
  explicit CheckedElement(const char *factory, const char *sink_caps = nullptr) {
    element_ = pmf_check_setup_element(factory);
    bus_ = pmf_bus_new();
    pmf_element_set_bus(element_, bus_);
    src_ = pmf_check_setup_src_pad(element_, &src_template(), NULL);
    sink_ = pmf_check_setup_sink_pad(element_, &sink_template(), NULL);
    if (sink_caps) {
      g_object_set_data_full(G_OBJECT(sink_), "caps", pmf_caps_from_string(sink_caps),
                             [](gpointer caps) { pmf_caps_unref(static_cast<PmfCaps *>(caps)); });
      pmf_pad_set_getcaps_function(sink_, [](PmfPad *pad) noexcept {
        return pmf_caps_copy(static_cast<PmfCaps *>(g_object_get_data(G_OBJECT(pad), "caps")));
      });
    }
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
    while (PmfMessage *message = pmf_bus_pop(bus_))
      pmf_message_unref(message);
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
    if (size)
      memcpy(PMF_BUFFER_DATA(buffer), data, size);
    pmf_buffer_set_caps(buffer, caps);
    PMF_BUFFER_TIMESTAMP(buffer) = timestamp;
    PMF_BUFFER_DURATION(buffer) = duration;
    return pmf_pad_push(src_, buffer);
  }

  // The buffers the element pushed so far (owned by the check harness).
  std::vector<PmfBuffer *> output() const {
    std::vector<PmfBuffer *> out;
    for (GList *l = buffers; l; l = l->next)
      out.push_back(PMF_BUFFER(l->data));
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

  // The domain and code of the first error posted, taking every message off the bus; domain
  // 0 when none.
  std::pair<GQuark, gint> first_error() {
    std::pair<GQuark, gint> result{0, -1};
    for (PmfMessage *message : pop_messages(PMF_MESSAGE_ERROR)) {
      if (result.first == 0) {
        GError *error = nullptr;
        pmf_message_parse_error(message, &error, nullptr);
        result = {error->domain, error->code};
        g_error_free(error);
      }
      pmf_message_unref(message);
    }
    return result;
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
