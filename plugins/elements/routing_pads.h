// Pad helpers of the routing elements: naming a new request pad, adding it to an element that
// may already be running, keeping data of the element's own with each pad, taking a snapshot
// of the pads of one direction, and holding a pad's stream lock for a scope.
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <vector>

namespace pmf::elements {

using PadRef = pmf::ObjectRef<PmfPad>;

// The name of a new request pad (transfer full): |requested| when it is given and no pad of
// |element| has it yet, otherwise |prefix| followed by the next value of |*counter| that no
// pad has. Takes the element's object lock, which also guards |counter|; the caller must
// not hold it.
pmf::GCharPtr request_pad_name(PmfElement *element, const gchar *prefix, const gchar *requested,
                               pmf::ObjectLocked<guint> &counter)
    PMF_EXCLUDES(pmf::object_lock(element));

// Adds the new |pad| (its floating reference is taken) to |element|, activated in push mode
// first when the element is in PAUSED or PLAYING or on its way there, so that data can flow
// through it at once. Returns the pad (transfer none) or NULL when the element refused it.
// Application thread.
PmfPad *add_request_pad(PmfElement *element, PmfPad *pad);

// Deactivates |pad| and removes it from |element|. Application thread.
void remove_request_pad(PmfElement *element, PmfPad *pad);

// The element's own data of type State kept with each of its pads under the key |name|: made
// when the pad is, freed with the pad.
template <typename State>
class PadData {
 public:
  explicit constexpr PadData(const char *name) : name_(name) {}

  void attach(PmfPad *pad) const {
    g_object_set_qdata_full(G_OBJECT(pad), quark(), new State(),
                            [](gpointer data) { delete static_cast<State *>(data); });
  }
  State *of(PmfPad *pad) const {
    return static_cast<State *>(g_object_get_qdata(G_OBJECT(pad), quark()));
  }

 private:
  GQuark quark() const { return g_quark_from_static_string(name_); }

  const char *name_;
};

// The pads of |element| in |direction| as they are now, each held by a reference.
std::vector<PadRef> pads_of(PmfElement *element, PmfPadDirection direction);

// Holds the stream lock of a pad for the scope: an element that sends what several streaming
// threads give out of one pad keeps each item together with what must precede it.
class PMF_SCOPED_CAPABILITY StreamLock {
 public:
  explicit StreamLock(PmfPad *pad) PMF_ACQUIRE(PMF_PAD_GET_STREAM_LOCK(pad))
      : guard_(PMF_PAD_GET_STREAM_LOCK(pad)) {}
  ~StreamLock() PMF_RELEASE() = default;

 private:
  pmf::StreamGuard guard_;
};

}  // namespace pmf::elements
