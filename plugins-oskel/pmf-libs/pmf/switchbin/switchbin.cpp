// The switch bins' shared logic.
#include <pmf/switchbin/switchbin.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <utility>

#define PMF_CAT_DEFAULT (*kind.category)

namespace pmf::switchbin {

namespace {

using pmf::kAdopt;
using pmf::ObjectRef;

// The element made for a NULL request (transfer full, not floating), or NULL.
PmfElement *make_placeholder(SwitchBin *self, const Kind &kind) {
  PmfElement *element = pmf_element_factory_make(kind.placeholder_factory, kind.placeholder_name);
  if (!element) {
    PMF_ERROR_OBJECT(self, "%s", kind.create_failed);
    return nullptr;
  }
  g_object_ref_sink(element);
  if (kind.sync_placeholder)
    g_object_set(element, "sync", TRUE, nullptr);
  return element;
}

// Forwards the first error |kid| posted on its private bus, then posts the bin's own.
void post_state_errors(SwitchBin *self, const Kind &kind, PmfBus *bus) {
  if (PmfMessage *error = pmf_bus_timed_pop_filtered(bus, 0, PMF_MESSAGE_ERROR)) {
    PMF_INFO_OBJECT(self, "Forwarding kid error: %" PMF_PTR_FORMAT, error);
    pmf_element_post_message(PMF_ELEMENT(self), error);
  }
  PMF_ELEMENT_ERROR(self, CORE, STATE_CHANGE, (nullptr), ("Failed to set state on new child."));
}

void set_flag(SwitchBin *self, const Kind &kind) {
  pmf::MutexGuard guard(pmf::object_lock(self));
  PMF_OBJECT_FLAG_SET(self, kind.flag);
}

}  // namespace

gboolean set_child(SwitchBin *self, const Kind &kind, PmfElement *new_kid) noexcept {
  // The caller's reference, floating or not, becomes the pending slot's.
  if (new_kid && g_object_is_floating(new_kid))
    g_object_ref_sink(new_kid);
  ObjectRef<PmfElement> given(kAdopt, new_kid);
  PmfState current, next;
  ObjectRef<PmfElement> dropped;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    if (!new_kid && self->kid && !self->have_kid)
      return TRUE;
    current = PMF_STATE(self);
    next = PMF_STATE_NEXT(self);
    dropped.reset(std::exchange(self->new_kid, given.release()));
  }
  if (current > PMF_STATE_READY || next == PMF_STATE_PAUSED) {
    PMF_DEBUG_OBJECT(self, "%s", kind.running);
    return TRUE;
  }
  return commit_new_kid(self, kind);
}

gboolean commit_new_kid(SwitchBin *self, const Kind &kind) noexcept {
  PmfState target;
  ObjectRef<PmfElement> kid;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    target =
        PMF_STATE_NEXT(self) == PMF_STATE_VOID_PENDING ? PMF_STATE(self) : PMF_STATE_NEXT(self);
    kid.reset(std::exchange(self->new_kid, nullptr));
  }
  const bool is_real = kid.get() != nullptr;
  if (is_real) {
    PMF_DEBUG_OBJECT(self, "Setting new kid");
  } else {
    PMF_DEBUG_OBJECT(self, "%s", kind.replacing);
    kid.reset(make_placeholder(self, kind));
    if (!kid)
      return FALSE;
  }

  // A child the bin cannot point its pad at is refused before it is started: the old child
  // keeps serving the pad.
  ObjectRef<PmfPad> target_pad(kAdopt, pmf_element_get_static_pad(kid.get(), kind.pad_name));
  if (!target_pad) {
    PMF_ELEMENT_ERROR(self, CORE, STATE_CHANGE, (nullptr),
                      ("New child has no \"%s\" pad.", kind.pad_name));
    return FALSE;
  }

  // The child reports to a bus of its own while it is brought up: its messages never reach
  // the application, except the one error forwarded on failure.
  {
    ObjectRef<PmfBus> bus(kAdopt, pmf_bus_new());
    pmf_element_set_bus(kid.get(), bus.get());
  }
  if (pmf_element_set_state(kid.get(), target) == PMF_STATE_CHANGE_FAILURE) {
    {
      ObjectRef<PmfBus> bus(kAdopt, pmf_element_get_bus(kid.get()));
      post_state_errors(self, kind, bus.get());
    }
    pmf_element_set_state(kid.get(), PMF_STATE_NULL);
    pmf_element_set_bus(kid.get(), nullptr);
    return FALSE;
  }
  pmf_element_set_bus(kid.get(), nullptr);
  pmf_bin_add(PMF_BIN(self), kid.get());

  ObjectRef<PmfElement> old;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    old.reset(std::exchange(self->kid, kid.release()));
    self->have_kid = is_real;
  }
  if (old) {
    PMF_DEBUG_OBJECT(self, "Removing old kid %" PMF_PTR_FORMAT, old.get());
    pmf_element_set_state(old.get(), PMF_STATE_NULL);
    pmf_bin_remove(PMF_BIN(self), old.get());
    // Removing its last sink (source) child cleared the bin's flag.
    set_flag(self, kind);
  }

  PMF_DEBUG_OBJECT(self, "Creating new ghostpad");
  pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->pad), target_pad.get());
  PMF_DEBUG_OBJECT(self, "%s", kind.done);
  return TRUE;
}

void init(SwitchBin *self, const Kind &kind) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfPadTemplate *templ =
      pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(self), kind.pad_name);
  self->pad = pmf_ghost_pad_new_no_target_from_template(kind.pad_name, templ);
  pmf_element_add_pad(PMF_ELEMENT(self), self->pad);
  if (!self->kid)
    set_child(self, kind, nullptr);
  set_flag(self, kind);
}

PmfStateChangeReturn after_change_state(SwitchBin *self, const Kind &kind,
                                        PmfStateChange transition,
                                        PmfStateChangeReturn ret) noexcept {
  if (transition != PMF_STATE_CHANGE_READY_TO_NULL)
    return ret;
  bool empty;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    empty = self->kid == nullptr;
  }
  if (empty && !set_child(self, kind, nullptr))
    return PMF_STATE_CHANGE_FAILURE;
  return ret;
}

void dispose(SwitchBin *self) noexcept {
  ObjectRef<PmfElement> kid, new_kid;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    kid.reset(std::exchange(self->kid, nullptr));
    new_kid.reset(std::exchange(self->new_kid, nullptr));
  }
}

}  // namespace pmf::switchbin
