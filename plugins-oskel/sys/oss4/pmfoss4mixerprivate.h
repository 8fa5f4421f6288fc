// What the oss4mixer's files share inside the module: the C++ state of the element (the control
// tree, the record of its last control, the watch thread) and the operations on the tree and
// the track list. Every function here is called with the mixer's object lock held unless it
// says otherwise.
#pragma once

#include <pmf/cxx/lock.h>

#include <memory>

#include "plugins-oskel/sys/oss4/pmfoss4mixer.h"

struct _PmfOss4MixerPrivate {
  /* the tree of the current tracks, in control order; shared with the tracks */
  std::shared_ptr<pmf::oss4::MixerControls> controls;
  oss_mixext last_mixext{};        /* the last control read into the tree */
  GThread *watch_thread = nullptr; /* state-changing thread only */
  GCond watch_cond;                /* waited on with the object lock */
  bool watch_shutdown = false;     /* asks the watch thread to end */
};

namespace pmf::oss4 {

// Holds the mixer's object lock for its scope; on release it posts the mixer-changed
// notification a control access asked for while the lock was held.
class PMF_SCOPED_CAPABILITY MixerLock {
 public:
  explicit MixerLock(PmfOss4Mixer *mixer) PMF_ACQUIRE(pmf::object_lock(mixer));
  ~MixerLock() PMF_RELEASE();
  MixerLock(const MixerLock &) = delete;
  MixerLock &operator=(const MixerLock &) = delete;

 private:
  PmfOss4Mixer *mixer_;
};

// The control tree the driver describes now (empty when it lists none); the record of its
// last control is kept in |mixer|->priv->last_mixext.
MixerControls read_controls(PmfOss4Mixer *mixer) PMF_REQUIRES(pmf::object_lock(mixer));

// Reads enumeration |mc|'s value names again unless its list is static or unchanged; whether
// enum_vals was rebuilt.
bool update_enum_list(PmfOss4Mixer *mixer, PmfOss4MixerControl *mc)
    PMF_REQUIRES(pmf::object_lock(mixer));

// The track list, built again when the driver's controls changed.
const GList *list_tracks_locked(PmfOss4Mixer *mixer) PMF_REQUIRES(pmf::object_lock(mixer));

// Takes the tracks from |mixer| and drops its tree (the tracks keep it while they live); the
// caller releases the tracks once the lock is dropped.
GList *take_tracks(PmfOss4Mixer *mixer) PMF_REQUIRES(pmf::object_lock(mixer));

// Marks the track list for rebuilding and, once per track list, asks for a mixer-changed
// notification, which MixerLock posts when it releases the lock.
void mixer_changed_locked(PmfOss4Mixer *mixer) PMF_REQUIRES(pmf::object_lock(mixer));

// Wakes the watch thread before its next period.
void wake_up_watch_task(PmfOss4Mixer *mixer) PMF_REQUIRES(pmf::object_lock(mixer));

// Starts the watch thread (without one the mixer works, unnotified), and stops and joins it.
// State-changing thread, no lock held.
void start_watch_thread(PmfOss4Mixer *mixer) PMF_EXCLUDES(pmf::object_lock(mixer));
void stop_watch_thread(PmfOss4Mixer *mixer) PMF_EXCLUDES(pmf::object_lock(mixer));

}  // namespace pmf::oss4
