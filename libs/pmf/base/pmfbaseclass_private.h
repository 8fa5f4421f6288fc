// What the base classes share: their type registration, pads from the subclass's templates,
// start and stop around the state changes, following new-segment events, the end of a
// streaming task, the seeks of elements their sink pad's task drives, and the last step of caps
// fixation.
#pragma once

#include <pmf/cxx/private.h>
#include <pmf/pmf.h>

#include <functional>
#include <optional>

namespace pmf::detail {

// Whether a flow result stops streaming with an error: not linked, or worse than end of
// stream. WRONG_STATE (flushing) and UNEXPECTED (end of stream) are not errors.
inline bool flow_is_fatal(PmfFlowReturn ret) {
  return ret == PMF_FLOW_NOT_LINKED || ret < PMF_FLOW_UNEXPECTED;
}

// Posts the stream error of |element| whose streaming task stopped on the fatal |ret|:
// "Internal data stream error.", with the flow's name in the debug text.
void post_flow_error(PmfElement *element, PmfFlowReturn ret);

// What ends a streaming task of |element| that stopped on |ret|, its pad task paused: on
// UNEXPECTED, segment-done is posted when |segment| (under the object lock) comes from a
// segment seek, and end of stream is due otherwise; on a fatal result the stream error is
// posted, then end of stream is due; any other result ends nothing. Returns the end-of-stream
// event for the caller to send on (transfer full), or NULL. |seqnum|, when given, goes on the
// message and the event. Streaming thread, no lock held.
PmfEvent *end_task(PmfElement *element, const PmfSegment *segment, PmfFlowReturn ret,
                   std::optional<guint32> seqnum);

// The activate function of a sink pad that runs in pull mode when upstream serves ranges, and
// in push mode otherwise. Application thread.
gboolean activate_pull_or_push(PmfPad *pad) noexcept;

// What a seek event asks, parsed once.
struct SeekRequest {
  explicit SeekRequest(PmfEvent *seek);
  bool flush() const { return (flags & PMF_SEEK_FLAG_FLUSH) != 0; }
  bool segment() const { return (flags & PMF_SEEK_FLAG_SEGMENT) != 0; }

  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type;
  gint64 start;
  PmfSeekType stop_type;
  gint64 stop;
};

// Sends |event| (transfer full) downstream from the element's source pads.
using PushDownstream = std::function<void(PmfEvent *event)>;

// How an element whose sink pad's task drives the stream answers a seek, in the thread that
// sends it (never the task's):
//   stop_task_for_seek(...);       streaming stopped, the sink pad's stream lock held
//   ... reposition, set the segment ...
//   restart_task_after_seek(...);  streaming goes on from there, the lock dropped
//
// A flushing seek sends flush-start downstream through |downstream| and upstream through
// |sinkpad|, which wakes a task blocked either way; else the task is paused at the end of its
// iteration. Then the stream lock is taken and a flushing seek ends upstream's flush, so that
// upstream serves ranges again while the element repositions.
void stop_task_for_seek(PmfPad *sinkpad, bool flush, const PushDownstream &downstream)
    PMF_ACQUIRE(PMF_PAD_GET_STREAM_LOCK(sinkpad));

// Ends a seek begun with stop_task_for_seek: a flushing seek ends the flush downstream; a
// segment seek that was taken (|segment_start| given, in time) posts segment-start from
// |element| with |seqnum|; the task is restarted with |loop| and |data| and the stream lock
// dropped.
void restart_task_after_seek(PmfElement *element, PmfPad *sinkpad, bool flush,
                             const PushDownstream &downstream, std::optional<gint64> segment_start,
                             guint32 seqnum, PmfTaskFunction loop, gpointer data)
    PMF_RELEASE(PMF_PAD_GET_STREAM_LOCK(sinkpad));

// Registers, once, the abstract element subclass |name| whose instance set-up needs the
// class of the instance being made (to find the subclass's pad templates), which GLib's type
// macros do not pass, with |private_size| bytes of instance-private memory. |*private_offset|
// is then what class_init hands to g_type_class_adjust_private_offset, as the macros do; see
// PMF_BASE_CLASS_PRIVATE. A class without private memory passes neither.
GType register_abstract_element_once(gsize *type_id, const gchar *name, guint16 class_size,
                                     GClassInitFunc class_init, guint16 instance_size,
                                     GInstanceInitFunc instance_init, gint *private_offset,
                                     gsize private_size);
// The same, answered inline once the type is registered: the type functions run for every
// checked cast and check of an instance, several times for each buffer.
inline GType register_abstract_element(gsize *type_id, const gchar *name, guint16 class_size,
                                       GClassInitFunc class_init, guint16 instance_size,
                                       GInstanceInitFunc instance_init,
                                       gint *private_offset = nullptr, gsize private_size = 0) {
  // As g_once_init_enter reads it: set once, by g_once_init_leave's release.
  if (const gsize type = __atomic_load_n(type_id, __ATOMIC_ACQUIRE); type != 0)
    return type;
  return register_abstract_element_once(type_id, name, class_size, class_init, instance_size,
                                        instance_init, private_offset, private_size);
}
// The same, for an abstract class derived from the abstract base class |parent|.
GType register_abstract_subclass(GType parent, gsize *type_id, const gchar *name,
                                 guint16 class_size, GClassInitFunc class_init,
                                 guint16 instance_size, GInstanceInitFunc instance_init);

// Makes the pad |name| from the template of that name of |element_class| (the class of the
// instance being made) and adds it to |element|; NULL, with a critical, when the class has
// no such template.
PmfPad *add_templated_pad(PmfElement *element, PmfElementClass *element_class, const gchar *name);

// Calls |start| before the parent's change from READY to PAUSED and |stop| after its change
// from PAUSED to READY (when the pads are inactive); either failing fails the change.
PmfStateChangeReturn change_state_around(PmfElement *element, PmfStateChange transition,
                                         PmfElementClass *parent_class,
                                         bool (*start)(PmfElement *element),
                                         bool (*stop)(PmfElement *element));

// Applies the new-segment |event| to |segment|, taking on the event's format.
void apply_new_segment(PmfSegment *segment, PmfEvent *event);

// Fixates every field of the writable |caps| that the element left open to its first
// possibility (the lower end of a range, the first item of a list).
void fixate_remaining_fields(PmfCaps *caps);

}  // namespace pmf::detail

// The instance-private memory of a base class registered with register_abstract_element:
// TypeName_private_offset and type_name_get_instance_private as G_DEFINE_TYPE_WITH_PRIVATE
// makes them, and the C++ state in it (PMF_DEFINE_CXX_PRIVATE).
#define PMF_BASE_CLASS_PRIVATE(TypeName, type_name, PrivateType)            \
  static gint TypeName##_private_offset = 0;                                \
  static inline gpointer type_name##_get_instance_private(TypeName *self) { \
    return G_STRUCT_MEMBER_P(self, TypeName##_private_offset);              \
  }                                                                         \
  PMF_DEFINE_CXX_PRIVATE(TypeName, type_name, PrivateType)
