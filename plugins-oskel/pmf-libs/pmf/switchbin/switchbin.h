// What the switch sink and the switch source share: one replaceable child behind one ghost pad.
// The two bins differ only in the words of the Kind below; their instance records have the
// layout of SwitchBin (checked where they are defined).
//
// The library is built once for each module that registers the bins, under type names of the
// module's own: PMF_SWITCH_TYPE_PREFIX ("PmfGSettings") gives "PmfGSettingsSwitchSink" and
// "PmfGSettingsSwitchSrc"; without it the types are "PmfSwitchSink" and "PmfSwitchSrc".
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#ifndef PMF_SWITCH_TYPE_PREFIX
#define PMF_SWITCH_TYPE_PREFIX "Pmf"
#endif

namespace pmf::switchbin {

// The fields of both bins, in their order.
struct SwitchBin {
  PmfBin parent;
  // The installed child (one reference).
  PmfElement *kid PMF_GUARDED_BY(pmf::object_lock(this));
  // The pending child (one reference) or NULL.
  PmfElement *new_kid PMF_GUARDED_BY(pmf::object_lock(this));
  PmfPad *pad;  // the ghost pad, owned by the element once added
  // kid is a real child, not the placeholder.
  gboolean have_kid PMF_GUARDED_BY(pmf::object_lock(this));
};

// The words of one direction.
struct Kind {
  const gchar *pad_name;             // "sink" or "src"
  const gchar *placeholder_factory;  // "fakesink" or "fakesrc"
  const gchar *placeholder_name;     // "testsink" or "testsrc"
  bool sync_placeholder;             // set "sync" on the placeholder
  PmfElementFlags flag;              // is-sink or is-source
  const gchar *replacing;            // "Replacing kid with fakesink"
  const gchar *create_failed;        // "Failed to create fakesink"
  const gchar *running;              // "Switch-sink is already running. ..."
  const gchar *done;                 // "done changing child of switchsink"
  PmfDebugCategory **category;
};

// pmf_switch_*_set_child: takes over the reference to |new_kid| (NULL: the placeholder). Any
// thread; two calls on one bin must not overlap.
gboolean set_child(SwitchBin *self, const Kind &kind, PmfElement *new_kid) noexcept;
// pmf_switch_*_commit_new_kid: installs the pending child, or the placeholder.
gboolean commit_new_kid(SwitchBin *self, const Kind &kind) noexcept;

// Instance set-up: the ghost pad from the class's template, the placeholder, the flag. Called
// from the instance init, where no other thread sees the bin yet.
void init(SwitchBin *self, const Kind &kind) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS;
// change_state after chaining up: reinstalls the placeholder at READY to NULL when no child
// is installed.
PmfStateChangeReturn after_change_state(SwitchBin *self, const Kind &kind,
                                        PmfStateChange transition,
                                        PmfStateChangeReturn ret) noexcept;
// Dispose before chaining up: drops the installed and the pending child.
void dispose(SwitchBin *self) noexcept;

}  // namespace pmf::switchbin
