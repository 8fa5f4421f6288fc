// The state PmfBaseTransform keeps behind its public record, and the functions its source
// files share: negotiation (pmfbasetransformcaps.cpp), the data path
// (pmfbasetransformflow.cpp) and the object itself (pmfbasetransform.cpp).
#pragma once

#include <pmf/base/pmfbasetransform.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <atomic>

PMF_DEBUG_CATEGORY_EXTERN(pmf_base_transform_debug);

struct _PmfBaseTransformPrivate {
  // The modes: written under the object lock, read by the streaming thread for every buffer
  // without it (a mode set applies from the next buffer, whichever way it is read).
  std::atomic<bool> passthrough = false;
  std::atomic<bool> always_in_place = false;
  std::atomic<bool> qos_enabled = false;
  std::atomic<bool> gap_aware = false;

  // Under the object lock.
  struct Locked {
    // The last QoS report.
    gdouble proportion = 1.0;
    PmfClockTime earliest_time = PMF_CLOCK_TIME_NONE;
    // The unit sizes of the two caps negotiated last, asked of the subclass once.
    pmf::CapsRef unit_caps[2];
    guint unit_size[2] = {0, 0};
  };
  pmf::ObjectLocked<Locked> locked;
  // The end (timestamp + duration) of the last buffer pushed, for position queries. Written
  // by the streaming thread for every buffer without the object lock, as the segment's
  // last_stop is (see finish_output); read atomically.
  std::atomic<PmfClockTime> last_stop_out = PMF_CLOCK_TIME_NONE;

  // Written by the sink pad's streaming thread (chain and setcaps, which the pad core runs
  // with the stream lock held) and read there.
  bool negotiated = false;
  bool discont = false;  // the next buffer pushed follows a dropped one
};

namespace pmf::base::transform {

inline PmfBaseTransform *of_pad(PmfPad *pad) {
  return PMF_BASE_TRANSFORM_CAST(PMF_PAD_PARENT(pad));
}

// Pad functions installed on the sink pad (S), the source pad (R) or both.
PmfCaps *getcaps(PmfPad *pad) noexcept;                        // S, R
gboolean acceptcaps(PmfPad *pad, PmfCaps *caps) noexcept;      // S, R
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept;    // S
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept;  // S
PmfFlowReturn buffer_alloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                           PmfBuffer **buf) noexcept;  // S

// The defaults of the class slots.
gboolean default_accept_caps(PmfBaseTransform *trans, PmfPadDirection direction,
                             PmfCaps *caps) noexcept;

// The caps the other pad can have when the pad of |direction| has |caps|, through the
// subclass's transform_caps structure by structure (transfer full).
PmfCaps *transform_caps(PmfBaseTransform *trans, PmfPadDirection direction, PmfCaps *caps);
// The size on the other pad matching |size| bytes of |caps| on the pad of |direction|.
bool transform_size(PmfBaseTransform *trans, PmfPadDirection direction, PmfCaps *caps, guint size,
                    PmfCaps *othercaps, guint *othersize);
// Tells the subclass the negotiated caps and sets the modes that follow from them.
bool configure_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *outcaps);
// Forgets the unit sizes asked so far.
void clear_unit_sizes(PmfBaseTransform *trans);

// Resets the QoS values (object lock not held).
void reset_qos(PmfBaseTransform *trans);

}  // namespace pmf::base::transform
