// A chain of elements linked one after the other on a shared bus, standing in for a
// pipeline where tests need no bin: state changes go to the elements downstream first, as a
// bin would send them.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <initializer_list>
#include <vector>

namespace pmf::test {

using MessageRef = MiniObjectRef<PmfMessage>;

// The next message of one of |types| within |timeout| (a bound, scaled by bound() of
// pmf_test_bound.h), or an empty holder. Messages of other types met on the way are dropped.
MessageRef pop_message(PmfBus *bus, PmfMessageType types, PmfClockTime timeout = 5 * PMF_SECOND);

class ElementChain {
 public:
  // Takes over the references of |elements| (upstream first), gives each the chain's bus and
  // links each to the next one when |link| is set.
  explicit ElementChain(std::initializer_list<PmfElement *> elements, bool link = true);
  // Sets every element to NULL and drops them.
  ~ElementChain();
  ElementChain(const ElementChain &) = delete;
  ElementChain &operator=(const ElementChain &) = delete;

  // Sets every element to |state|, the most downstream one first. Returns the first failure,
  // else ASYNC or NO_PREROLL when an element answered so, else SUCCESS.
  PmfStateChangeReturn set_state(PmfState state);

  PmfElement *operator[](std::size_t index) const { return elements_[index]; }
  PmfBus *bus() const { return bus_.get(); }

 private:
  std::vector<PmfElement *> elements_;
  ObjectRef<PmfBus> bus_;
};

}  // namespace pmf::test
