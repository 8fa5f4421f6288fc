// The properties and signals that "queue" and "queue2" share: the current level, the maximum
// sizes, the minimum thresholds, "leaky", and the "underrun" and "overrun" signals; and the
// property specs that "multiqueue" has in common with them.
#pragma once

#include <pmf/pmf.h>

#include "plugins/elements/pmfqueue.h"
#include "plugins/elements/queue_core.h"

namespace pmf::elements {

// Property ids of the shared properties; an element's own ones follow from kFirstOwnProperty.
enum QueuePropertyId : guint {
  kPropCurrentLevelBuffers = 1,
  kPropCurrentLevelBytes,
  kPropCurrentLevelTime,
  kPropMaxSizeBuffers,
  kPropMaxSizeBytes,
  kPropMaxSizeTime,
  kPropMinThresholdBuffers,
  kPropMinThresholdBytes,
  kPropMinThresholdTime,
  kPropLeaky,
  kFirstOwnProperty
};

// Installs the shared properties, with |max| as the default maximum sizes (class set-up).
void install_queue_properties(GObjectClass *klass, const Level &max);

// The property specs the queue elements have in common (transfer floating).
GParamSpec *max_size_buffers_spec(guint default_value);
GParamSpec *max_size_bytes_spec(guint default_value);
GParamSpec *max_size_time_spec(guint64 default_value);

// The buffering properties "use-buffering", "low-percent" and "high-percent" of queue2 and
// multiqueue, installed with the ids |first_id| to |first_id| + 2 (class set-up).
void install_buffering_properties(GObjectClass *klass, guint first_id);
// Reads or writes the buffering property |prop_id| (ids from |first_id|); FALSE when it is not
// one of them.
bool get_buffering_property(const BufferingSettings &settings, guint first_id, guint prop_id,
                            GValue *value);
bool set_buffering_property(BufferingSettings &settings, guint first_id, guint prop_id,
                            const GValue *value);
// Creates the "underrun" and "overrun" signals of |type| (class set-up).
QueueCore::Signals install_queue_signals(GType type);

// Reads or writes a shared property; FALSE when |prop_id| is not one of them.
bool get_queue_property(QueueCore &core, guint prop_id, GValue *value);
bool set_queue_property(QueueCore &core, guint prop_id, const GValue *value);

}  // namespace pmf::elements
