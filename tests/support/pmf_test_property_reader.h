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

// Whether another thread reads |property| of |object| within the bound: it cannot while the
// calling thread holds a lock of |object| that the read takes. The reading thread holds what
// it uses, so that it may end after the test.
inline bool read_property_elsewhere(GObject *object, const char *property) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  g_object_ref(object);
  std::thread([object, property, done] {
    GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), property);
    GValue value = G_VALUE_INIT;
    g_value_init(&value, pspec->value_type);
    g_object_get_property(object, property, &value);
    g_value_unset(&value);
    g_object_unref(object);
    done->store(true);
  }).detach();
  return eventually([&done] { return done->load(); });
}

class PropertyReader {
 public:
  // Whose property is read: the message's source, or the bin the source is a child of (the
  // messages of sources that are not its children pass unread).
  enum class Target { kSource, kSourceParent };

  // Reads |property| of the |target| of each message on |bus| whose type is in |types| and,
  // with |name|, whose structure has that name; after one read goes unanswered, no more are
  // tried. The handler stays on the bus as long as the bus lives (a message may still be on
  // its way when the test is done with the reader).
  PropertyReader(PmfBus *bus, PmfMessageType types, const char *property,
                 const char *name = nullptr, Target target = Target::kSource)
      : state_(std::make_shared<State>(types, property, name, target)) {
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
    State(PmfMessageType t, const char *p, const char *n, Target o)
        : types(t), property(p), name(n), target(o) {}
    const PmfMessageType types;
    const char *const property;
    const char *const name;
    const Target target;
    std::atomic<int> answered{0};
    std::atomic<int> unanswered{0};
  };

  static PmfBusSyncReply on_message(PmfBus *, PmfMessage *message, gpointer data) noexcept {
    auto *state = static_cast<State *>(data);
    const PmfStructure *s = pmf_message_get_structure(message);
    if (!(PMF_MESSAGE_TYPE(message) & state->types) || state->unanswered > 0 ||
        (state->name && (!s || !pmf_structure_has_name(s, state->name))))
      return PMF_BUS_PASS;
    // A child's parent lives while the child posts.
    PmfObject *target = state->target == Target::kSource
                            ? PMF_MESSAGE_SRC(message)
                            : PMF_OBJECT_PARENT(PMF_MESSAGE_SRC(message));
    if (!target || (state->target == Target::kSourceParent && !PMF_IS_BIN(target)))
      return PMF_BUS_PASS;
    (read_property_elsewhere(G_OBJECT(target), state->property) ? state->answered
                                                                : state->unanswered)++;
    return PMF_BUS_PASS;
  }

  std::shared_ptr<State> state_;
};

}  // namespace pmf::test
