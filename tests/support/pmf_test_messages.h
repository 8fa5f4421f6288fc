// Element messages a pipeline posts while it plays to its end, and the error an element posts
// when it cannot reach a state.
#pragma once

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/pmf_test_bound.h"

namespace pmf::test {

// Plays |pipeline| to end of stream and returns copies of the structures of the element
// messages named |name| in the order posted; fails the test on an error or after 20 s
// without a message.
inline std::vector<PmfStructure *> play_collecting(PmfElement *pipeline, PmfBus *bus,
                                                   const char *name) {
  std::vector<PmfStructure *> found;
  EXPECT_NE(pmf_element_set_state(pipeline, PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  for (;;) {
    PmfMessage *message = pmf_bus_timed_pop_filtered(
        bus, bound(20 * PMF_SECOND),
        static_cast<PmfMessageType>(PMF_MESSAGE_ELEMENT | PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
    if (!message) {
      ADD_FAILURE() << "no end of stream";
      break;
    }
    const PmfMessageType type = PMF_MESSAGE_TYPE(message);
    const PmfStructure *structure = pmf_message_get_structure(message);
    if (type == PMF_MESSAGE_ELEMENT && pmf_structure_has_name(structure, name))
      found.push_back(pmf_structure_copy(structure));
    if (type == PMF_MESSAGE_ERROR)
      ADD_FAILURE() << "error from " << PMF_OBJECT_NAME(PMF_MESSAGE_SRC(message));
    pmf_message_unref(message);
    if (type != PMF_MESSAGE_ELEMENT)
      break;
  }
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  return found;
}

// The numbers of the list field |field| of |structure|, as doubles.
inline std::vector<double> list_numbers(const PmfStructure *structure, const char *field) {
  std::vector<double> numbers;
  const GValue *list = pmf_structure_get_value(structure, field);
  if (!list || !PMF_VALUE_HOLDS_LIST(list))
    return numbers;
  for (guint i = 0; i < pmf_value_list_get_size(list); ++i) {
    const GValue *item = pmf_value_list_get_value(list, i);
    numbers.push_back(G_VALUE_HOLDS_FLOAT(item) ? g_value_get_float(item)
                                                : g_value_get_double(item));
  }
  return numbers;
}

// The string tag |tag| of the tag message |message|, "(none)" when it has none.
inline std::string tag_string(PmfMessage *message, const char *tag) {
  PmfTagList *list = nullptr;
  pmf_message_parse_tag(message, &list);
  gchar *value = nullptr;
  std::string out = list && pmf_tag_list_get_string(list, tag, &value) ? value : "(none)";
  g_free(value);
  if (list)
    pmf_tag_list_free(list);
  return out;
}

// What a lone element did when set from NULL to a state: the state change's result and the
// first error it posted on the way (domain 0 and empty texts when none).
struct StateOutcome {
  PmfStateChangeReturn result = PMF_STATE_CHANGE_FAILURE;
  GQuark domain = 0;
  gint code = 0;
  std::string message, debug;
};

// Sets |element|, which has no parent, to |state| (READY or PAUSED) on a bus of its own, then
// back to NULL.
inline StateOutcome set_state_and_back(PmfElement *element, PmfState state) {
  StateOutcome outcome;
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(element, bus);
  outcome.result = pmf_element_set_state(element, state);
  if (PmfMessage *message = pmf_bus_timed_pop_filtered(bus, 0, PMF_MESSAGE_ERROR)) {
    GError *error = nullptr;
    gchar *debug = nullptr;
    pmf_message_parse_error(message, &error, &debug);
    outcome.domain = error->domain;
    outcome.code = error->code;
    outcome.message = error->message;
    outcome.debug = debug ? debug : "";
    g_error_free(error);
    g_free(debug);
    pmf_message_unref(message);
  }
  pmf_element_set_state(element, PMF_STATE_NULL);
  pmf_element_set_bus(element, nullptr);
  pmf_object_unref(bus);
  return outcome;
}

inline void free_structures(std::vector<PmfStructure *> &structures) {
  for (PmfStructure *structure : structures)
    pmf_structure_free(structure);
  structures.clear();
}

}  // namespace pmf::test
