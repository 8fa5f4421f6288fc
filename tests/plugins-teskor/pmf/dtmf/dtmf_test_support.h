// The fixture of the DTMF source tests: the requests that start and stop keys, a source
// element made by its factory and playing into a test sink pad (without a clock, so that it
// makes its buffers as fast as they are taken), and the keys "dtmfdetect" posts on a bus.
#pragma once

#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <string>
#include <vector>

#include "tests/support/pmf_test_bound.h"

namespace pmf::dtmf::test {

// A "dtmf-event" request (transfer full); |type| other than 1 and |number| or |volume| below 0
// make requests the sources refuse, and -1 leaves the field out.
inline PmfEvent *dtmf_request(bool start, int number = 0, int volume = 10, int type = 1) {
  PmfStructure *s = pmf_structure_new("dtmf-event", "start", G_TYPE_BOOLEAN, start, NULL);
  if (type != -1)
    pmf_structure_set(s, "type", G_TYPE_INT, type, NULL);
  if (start && number != -1)
    pmf_structure_set(s, "number", G_TYPE_INT, number, NULL);
  if (start && volume != -1)
    pmf_structure_set(s, "volume", G_TYPE_INT, volume, NULL);
  return pmf_event_new_custom(PMF_EVENT_CUSTOM_UPSTREAM, s);
}

// The event code of key |key| ("0"-"9", "*", "#", "A"-"D").
inline int key_number(char key) {
  return static_cast<int>(std::string("0123456789*#ABCD").find(key));
}

class PlayingSource {
 public:
  explicit PlayingSource(const char *factory) {
    element_ = pmf_check_setup_element(factory);
    sink_ = pmf_check_setup_sink_pad(element_, &sink_template(), NULL);
    pmf_pad_set_active(sink_, TRUE);
  }
  ~PlayingSource() {
    pmf_element_set_state(element_, PMF_STATE_NULL);
    pmf_check_drop_buffers();
    pmf_pad_set_active(sink_, FALSE);
    pmf_check_teardown_sink_pad(element_);
    pmf_check_teardown_element(element_);
  }
  PlayingSource(const PlayingSource &) = delete;
  PlayingSource &operator=(const PlayingSource &) = delete;

  PmfElement *element() const { return element_; }
  void play() {
    EXPECT_EQ(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  }
  // Sends |request| (transfer full) upstream into the element's source pad.
  bool send(PmfEvent *request) { return pmf_pad_push_event(sink_, request); }

  // Waits (at most 5 s) until |done| holds for the buffers received so far.
  template <typename Pred>
  bool wait_for(Pred done) {
    const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(5 * G_TIME_SPAN_SECOND);
    g_mutex_lock(&check_mutex);
    bool ok = done(snapshot_locked());
    while (!ok && g_cond_wait_until(&check_cond, &check_mutex, end))
      ok = done(snapshot_locked());
    ok = ok || done(snapshot_locked());
    g_mutex_unlock(&check_mutex);
    return ok;
  }
  std::vector<MiniObjectRef<PmfBuffer>> received() {
    g_mutex_lock(&check_mutex);
    auto out = snapshot_locked();
    g_mutex_unlock(&check_mutex);
    return out;
  }

 private:
  static std::vector<MiniObjectRef<PmfBuffer>> snapshot_locked() {
    std::vector<MiniObjectRef<PmfBuffer>> out;
    for (GList *l = buffers; l; l = l->next)
      out.emplace_back(kNewRef, PMF_BUFFER(l->data));
    return out;
  }
  static PmfStaticPadTemplate &sink_template() {
    static PmfStaticPadTemplate templ =
        PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
    return templ;
  }

  PmfElement *element_ = nullptr;
  PmfPad *sink_ = nullptr;
};

// Takes the "dtmf-event" messages of a detector off |bus| until |count| keys came or 5 s
// passed; their keys.
inline std::string detected_keys(PmfBus *bus, std::size_t count) {
  std::string keys;
  const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(5 * G_TIME_SPAN_SECOND);
  while (keys.size() < count) {
    const gint64 left = end - g_get_monotonic_time();
    if (left <= 0)
      break;
    PmfMessage *message = pmf_bus_timed_pop_filtered(
        bus, static_cast<PmfClockTime>(left) * PMF_USECOND,
        static_cast<PmfMessageType>(PMF_MESSAGE_ELEMENT | PMF_MESSAGE_ERROR));
    if (!message)
      break;
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR) {
      GError *error = nullptr;
      pmf_message_parse_error(message, &error, nullptr);
      ADD_FAILURE() << error->message;
      g_error_free(error);
      pmf_message_unref(message);
      break;
    }
    const PmfStructure *s = pmf_message_get_structure(message);
    int number = -1;
    if (pmf_structure_has_name(s, "dtmf-event") && pmf_structure_get_int(s, "number", &number))
      keys += "0123456789*#ABCD"[number];
    pmf_message_unref(message);
  }
  return keys;
}

// Presses |keys| on |source| (a playing DTMF source in a pipeline with a clock): each key
// sounds |on_ms| and is followed by |off_ms| of nothing.
inline void press(PmfElement *source, const std::string &keys, int on_ms, int off_ms,
                  int volume = 10) {
  for (char key : keys) {
    EXPECT_TRUE(pmf_element_send_event(source, dtmf_request(true, key_number(key), volume)));
    g_usleep(static_cast<gulong>(on_ms) * 1000);
    EXPECT_TRUE(pmf_element_send_event(source, dtmf_request(false)));
    g_usleep(static_cast<gulong>(off_ms) * 1000);
  }
}

}  // namespace pmf::dtmf::test
