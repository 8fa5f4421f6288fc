// A bus sync handler that hands each matching message to another thread, as an application
// that marshals to its main loop does, and waits (within a bound) for that thread to read a
// property of the message's source: an element must post with none of its locks held, or the
// read waits for the posting thread and the wait runs out.
#pragma once

#include <pmf/pmf.h>

#include <atomic>
#include <memory>
#include <thread>

#include "tests/support/pmf_test_pads.h"

namespace pmf::test {

class PropertyReader {
 public:
  // Reads |property| of the source of each message on |bus| whose type is in |types| and,
  // with |name|, whose structure has that name. The handler stays on the bus as long as the
  // bus lives (a message may still be on its way when the test is done with the reader).
  PropertyReader(PmfBus *bus, PmfMessageType types, const char *property,
                 const char *name = nullptr)
      : state_(std::make_shared<State>(types, property, name)) {
    auto *held = new std::shared_ptr<State>(state_);
    g_object_set_data_full(G_OBJECT(bus), "pmf-test-property-reader", held, [](gpointer data) {
      delete static_cast<std::shared_ptr<State> *>(data);
    });
    pmf_bus_set_sync_handler(bus, on_message, held->get());
  }

  int answered() const { return state_->answered.load(); }
  int unanswered() const { return state_->unanswered.load(); }

 private:
  struct State {
    State(PmfMessageType t, const char *p, const char *n) : types(t), property(p), name(n) {}
    const PmfMessageType types;
    const char *const property;
    const char *const name;
    std::atomic<int> answered{0};
    std::atomic<int> unanswered{0};
  };

  static PmfBusSyncReply on_message(PmfBus *, PmfMessage *message, gpointer data) noexcept {
    auto *state = static_cast<State *>(data);
    const PmfStructure *s = pmf_message_get_structure(message);
    if (!(PMF_MESSAGE_TYPE(message) & state->types) ||
        (state->name && (!s || !pmf_structure_has_name(s, state->name))))
      return PMF_BUS_PASS;
    // The reading thread holds what it uses, so that it may end after the test.
    auto done = std::make_shared<std::atomic<bool>>(false);
    PmfObject *source = PMF_OBJECT(pmf_object_ref(PMF_MESSAGE_SRC(message)));
    std::thread([source, property = state->property, done] {
      GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(source), property);
      GValue value = G_VALUE_INIT;
      g_value_init(&value, pspec->value_type);
      g_object_get_property(G_OBJECT(source), property, &value);
      g_value_unset(&value);
      pmf_object_unref(source);
      done->store(true);
    }).detach();
    (eventually([&] { return done->load(); }) ? state->answered : state->unanswered)++;
    return PMF_BUS_PASS;
  }

  std::shared_ptr<State> state_;
};

}  // namespace pmf::test
