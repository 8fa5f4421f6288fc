// PmfPipeline: its bus, the choice of its clock and of the base time, and its properties.

#include <pmf/pmfpipeline.h>

#include <pmf/pmfbin_private.h>
#include <pmf/pmfclock.h>
#include <pmf/pmfsystemclock.h>

// Runs the state changes of a top-level bin: change_state() does the pipeline's own work around
// the parent class's, which moves the elements. Before PLAYING it settles the clock and the base
// time, and after PLAYING it stores the running time reached as the start time, from which the
// next base time is computed. The bus is opened before leaving READY's lower neighbour NULL and
// may be set flushing once NULL is reached again. The public functions mostly change the fields
// these steps read, under the object lock, so many of their effects show only at the next
// transition.
#define PMF_CAT_DEFAULT pmf::detail::bin_debug

namespace {

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_DELAY, PROP_AUTO_FLUSH_BUS };

}  // namespace

G_DEFINE_TYPE(PmfPipeline, pmf_pipeline, PMF_TYPE_BIN)

namespace {

// The parent class pointer seen as a bin class, for chaining up from handle_message().
PmfBinClass *bin_class() {
  return static_cast<PmfBinClass *>(pmf_pipeline_parent_class);
}

// The same pointer seen as an element class, for chaining up from change_state() and
// provide_clock().
PmfElementClass *element_parent_class() {
  return static_cast<PmfElementClass *>(pmf_pipeline_parent_class);
}

// Chooses the clock on the way to PLAYING, gives it to the elements, and sets the base time
// so that the running time goes on from the start time. FALSE when an element refuses the
// clock.
bool choose_clock_and_base_time(PmfPipeline *pipeline) {
  PmfElement *element = PMF_ELEMENT_CAST(pipeline);
  pmf::ObjectRef<PmfClock> current(pmf::kAdopt, pmf_element_get_clock(element));
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_element_provide_clock(element));
  // The clock is handed out and announced only when it differs from the current one, so pausing
  // and resuming with the same clock posts no message. Both may be null, which also counts as no
  // change.
  if (clock.get() != current.get()) {
    if (!pmf_element_set_clock(element, clock.get())) {
      PMF_ELEMENT_ERROR(
          pipeline, CORE, CLOCK, (nullptr),
          ("An element refused the clock %s", clock ? PMF_OBJECT_NAME(clock.get()) : "(none)"));
      return false;
    }
    PMF_DEBUG_OBJECT(pipeline, "new clock %s", clock ? PMF_OBJECT_NAME(clock.get()) : "(none)");
    pmf_element_post_message(element, pmf_message_new_new_clock(PMF_OBJECT(pipeline), clock.get()));
  }
  // Without a clock there is no time to compute a base time from, and the change to PLAYING goes
  // on without one.
  if (!clock)
    return true;

  // The clock is read before the object lock is taken, and the lock then covers the start time,
  // the delay and the base time together.
  PmfClockTime now = pmf_clock_get_time(clock.get());
  pmf::MutexGuard guard(pmf::object_lock(pipeline));
  PmfClockTime start_time = PMF_ELEMENT_START_TIME(pipeline);
  // A start time of NONE means that the application manages the base time, so it must not be
  // overwritten. A clock without a valid time cannot give a base time either.
  if (start_time == PMF_CLOCK_TIME_NONE || now == PMF_CLOCK_TIME_NONE) {
    PMF_DEBUG_OBJECT(pipeline, "leaving the base time alone");
    return true;
  }
  // With the clock at 100 s, a start time of 30 s and a delay of 2 s, the base time is 100 - 30 +
  // 2 = 72 s. The running time then reaches 30 s when the clock shows 102 s, two seconds from now.
  element->base_time = static_cast<PmfClockTimeDiff>(now - start_time + pipeline->delay);
  PMF_DEBUG_OBJECT(pipeline, "base time %" PMF_TIME_FORMAT " (start time %" PMF_TIME_FORMAT ")",
                   PMF_TIME_ARGS(element->base_time), PMF_TIME_ARGS(start_time));
  return true;
}

// Keeps the running time reached, so that the next way to PLAYING goes on from it.
void keep_running_time(PmfPipeline *pipeline) {
  PmfElement *element = PMF_ELEMENT_CAST(pipeline);
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_element_get_clock(element));
  if (!clock)
    return;
  PmfClockTime now = pmf_clock_get_time(clock.get());
  pmf::MutexGuard guard(pmf::object_lock(pipeline));
  // NONE must survive a pause, otherwise the pipeline would take the base time back from the
  // application.
  if (PMF_ELEMENT_START_TIME(pipeline) == PMF_CLOCK_TIME_NONE)
    return;
  // Paused before the base time (within the delay): no running time passed yet.
  const auto base_time = static_cast<PmfClockTime>(element->base_time);
  // With a base time of 72 s and the clock at 110 s, the start time becomes 38 s. The comparison
  // also keeps the unsigned subtraction from wrapping round to a huge value.
  PMF_ELEMENT_START_TIME(pipeline) = now > base_time ? now - base_time : 0;
}

// A new stream starts at running time 0, unless the application keeps the base time.
void reset_start_time(PmfPipeline *pipeline) {
  pmf::MutexGuard guard(pmf::object_lock(pipeline));
  if (PMF_ELEMENT_START_TIME(pipeline) != PMF_CLOCK_TIME_NONE)
    PMF_ELEMENT_START_TIME(pipeline) = 0;
}

// Flushing drops the messages waiting on the bus and refuses new ones until it is switched off
// again. An element without a bus is left alone.
void set_bus_flushing(PmfPipeline *pipeline, bool flushing) {
  pmf::ObjectRef<PmfBus> bus(pmf::kAdopt, pmf_element_get_bus(PMF_ELEMENT_CAST(pipeline)));
  if (bus)
    pmf_bus_set_flushing(bus.get(), flushing);
}

// Steps that the elements depend on come before the parent's change_state(), and steps that need
// the elements to have finished come after it. If the parent fails, the later steps are skipped.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfPipeline *pipeline = PMF_PIPELINE_CAST(element);
  switch (transition) {
    case PMF_STATE_CHANGE_NULL_TO_READY:
      // Has to precede the parent's work, or a bus left flushing by an earlier shutdown would drop
      // what the elements post on the way to READY.
      set_bus_flushing(pipeline, false);
      break;
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
      reset_start_time(pipeline);
      break;
    case PMF_STATE_CHANGE_PAUSED_TO_PLAYING:
      // The elements need the clock and the base time before they start to play. On refusal none
      // of them is asked to go to PLAYING.
      if (!choose_clock_and_base_time(pipeline))
        return PMF_STATE_CHANGE_FAILURE;
      break;
    default:
      break;
  }

  PmfStateChangeReturn ret = element_parent_class()->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;

  switch (transition) {
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED:
      // Taken after the parent has paused the elements, so the time spent on pausing counts as
      // running time.
      keep_running_time(pipeline);
      break;
    case PMF_STATE_CHANGE_READY_TO_NULL: {
      // Flushing waits until the parent has brought the elements to NULL, so messages posted
      // during the shutdown are dropped as well. The setting is copied so that the lock is not
      // held while the bus is called.
      bool auto_flush;
      {
        pmf::MutexGuard guard(pmf::object_lock(pipeline));
        auto_flush = pipeline->auto_flush_bus;
      }
      if (auto_flush)
        set_bus_flushing(pipeline, true);
      break;
    }
    default:
      break;
  }
  return ret;
}

// Returns a new reference or null. The flag and not the pointer tells whether the clock is fixed:
// a fixed null clock returns null at once, without falling through to the elements or the system
// clock.
PmfClock *provide_clock(PmfElement *element) noexcept {
  PmfPipeline *pipeline = PMF_PIPELINE_CAST(element);
  {
    pmf::MutexGuard guard(pmf::object_lock(pipeline));
    if (PMF_OBJECT_FLAG_IS_SET(pipeline, PMF_PIPELINE_FLAG_FIXED_CLOCK))
      return pipeline->fixed_clock ? static_cast<PmfClock *>(g_object_ref(pipeline->fixed_clock))
                                   : nullptr;
  }
  // Called with the lock released, since the parent class looks for a clock among the elements.
  if (PmfClock *provided = element_parent_class()->provide_clock(element))
    return provided;
  return pmf_system_clock_obtain();
}

// A flushing seek (a child prerolling anew, asking for a new base time) starts the running
// time again from 0.
void handle_message(PmfBin *bin, PmfMessage *message) noexcept {
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ASYNC_START) {
    gboolean new_base_time = FALSE;
    pmf_message_parse_async_start(message, &new_base_time);
    // Done before chaining up, so the start time is already 0 when the bin acts on the message. An
    // ASYNC_START that asks for no new base time leaves the running time as it is.
    if (new_base_time)
      reset_start_time(PMF_PIPELINE_CAST(bin));
  }
  bin_class()->handle_message(bin, message);
}

// Goes through the public setters, so g_object_set() gets the same checks and locking as a direct
// call.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfPipeline *pipeline = PMF_PIPELINE(object);
  switch (prop_id) {
    case PROP_DELAY:
      pmf_pipeline_set_delay(pipeline, g_value_get_uint64(value));
      break;
    case PROP_AUTO_FLUSH_BUS:
      pmf_pipeline_set_auto_flush_bus(pipeline, g_value_get_boolean(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfPipeline *pipeline = PMF_PIPELINE(object);
  switch (prop_id) {
    case PROP_DELAY:
      g_value_set_uint64(value, pmf_pipeline_get_delay(pipeline));
      break;
    case PROP_AUTO_FLUSH_BUS:
      g_value_set_boolean(value, pmf_pipeline_get_auto_flush_bus(pipeline));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// GObject may run dispose more than once. The exchange leaves null behind, so a second run has
// nothing to release. The reference is dropped at the end of the function, outside the lock.
void dispose(GObject *object) noexcept {
  PmfPipeline *pipeline = PMF_PIPELINE(object);
  pmf::ObjectRef<PmfClock> fixed_clock;
  {
    pmf::MutexGuard guard(pmf::object_lock(pipeline));
    fixed_clock =
        pmf::ObjectRef<PmfClock>(pmf::kAdopt, std::exchange(pipeline->fixed_clock, nullptr));
  }
  G_OBJECT_CLASS(pmf_pipeline_parent_class)->dispose(object);
}

}  // namespace

static void pmf_pipeline_class_init(PmfPipelineClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispose = dispose;

  // Neither property is a construct property, so GObject does not apply the defaults given here.
  // pmf_pipeline_init() must set the same values.
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_DELAY,
      g_param_spec_uint64("delay", "Delay",
                          "Expected delay needed for elements to spin up to PLAYING in nanoseconds",
                          0, G_MAXUINT64, 0, flags));
  g_object_class_install_property(
      gobject_class, PROP_AUTO_FLUSH_BUS,
      g_param_spec_boolean("auto-flush-bus", "Auto Flush Bus",
                           "Whether to automatically flush the pipeline's bus when the pipeline "
                           "goes from READY to NULL state",
                           TRUE, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  element_class->provide_clock = provide_clock;
  pmf_element_class_set_details_simple(element_class, "Pipeline object", "Generic/Bin",
                                       "Complete pipeline object", "Plumora developers");

  PMF_BIN_CLASS(klass)->handle_message = handle_message;
}

static void pmf_pipeline_init(PmfPipeline *pipeline) {
  pipeline->delay = 0;
  pipeline->auto_flush_bus = TRUE;
  // The local reference ends with this function, and from then on the element holds the bus.
  pmf::ObjectRef<PmfBus> bus(pmf::kAdopt, pmf_bus_new());
  pmf_element_set_bus(PMF_ELEMENT_CAST(pipeline), bus.get());
}

PmfElement *pmf_pipeline_new(const gchar *name) {
  return PMF_ELEMENT(g_object_new(PMF_TYPE_PIPELINE, "name", name, nullptr));
}

PmfBus *pmf_pipeline_get_bus(PmfPipeline *pipeline) {
  g_return_val_if_fail(PMF_IS_PIPELINE(pipeline), nullptr);
  return pmf_element_get_bus(PMF_ELEMENT_CAST(pipeline));
}

// Replaces the stored start time, which only the next way to PLAYING turns into a base time. A
// flushing seek or a pass from READY to PAUSED before that sets it back to 0, unless it is NONE.
void pmf_pipeline_set_new_stream_time(PmfPipeline *pipeline, PmfClockTime time) {
  g_return_if_fail(PMF_IS_PIPELINE(pipeline));
  pmf_element_set_start_time(PMF_ELEMENT_CAST(pipeline), time);
}

// The value is not updated during PLAYING: it stays at what the last pause, reset or explicit call
// stored.
PmfClockTime pmf_pipeline_get_last_stream_time(PmfPipeline *pipeline) {
  g_return_val_if_fail(PMF_IS_PIPELINE(pipeline), PMF_CLOCK_TIME_NONE);
  return pmf_element_get_start_time(PMF_ELEMENT_CAST(pipeline));
}

void pmf_pipeline_use_clock(PmfPipeline *pipeline, PmfClock *clock) {
  g_return_if_fail(PMF_IS_PIPELINE(pipeline));
  g_return_if_fail(clock == nullptr || PMF_IS_CLOCK(clock));

  // Declared before the guard so that it is destroyed after it: the old clock is released with the
  // lock already open, as that may run its finalizer. Passing the clock already in use is fine
  // too, because the new reference is taken before the old one goes.
  pmf::ObjectRef<PmfClock> old;
  pmf::MutexGuard guard(pmf::object_lock(pipeline));
  PMF_OBJECT_FLAG_SET(pipeline, PMF_PIPELINE_FLAG_FIXED_CLOCK);
  old = pmf::ObjectRef<PmfClock>(pmf::kAdopt, pipeline->fixed_clock);
  pipeline->fixed_clock = clock ? PMF_CLOCK(g_object_ref(clock)) : nullptr;
}

// Clears the flag and the clock in one locked step, so provide_clock() sees either the fixed clock
// or none. The clock in use stays until the next way to PLAYING.
void pmf_pipeline_auto_clock(PmfPipeline *pipeline) {
  g_return_if_fail(PMF_IS_PIPELINE(pipeline));

  pmf::ObjectRef<PmfClock> old;
  pmf::MutexGuard guard(pmf::object_lock(pipeline));
  PMF_OBJECT_FLAG_UNSET(pipeline, PMF_PIPELINE_FLAG_FIXED_CLOCK);
  old = pmf::ObjectRef<PmfClock>(pmf::kAdopt, std::exchange(pipeline->fixed_clock, nullptr));
}

// This does not fix the choice: the next way to PLAYING compares this clock with the one
// provide_clock() selects and may replace it. pmf_pipeline_use_clock() makes a lasting choice.
gboolean pmf_pipeline_set_clock(PmfPipeline *pipeline, PmfClock *clock) {
  g_return_val_if_fail(PMF_IS_PIPELINE(pipeline), FALSE);
  return pmf_element_set_clock(PMF_ELEMENT_CAST(pipeline), clock);
}

PmfClock *pmf_pipeline_get_clock(PmfPipeline *pipeline) {
  g_return_val_if_fail(PMF_IS_PIPELINE(pipeline), nullptr);
  return pmf_element_provide_clock(PMF_ELEMENT_CAST(pipeline));
}

void pmf_pipeline_set_auto_flush_bus(PmfPipeline *pipeline, gboolean auto_flush) {
  g_return_if_fail(PMF_IS_PIPELINE(pipeline));
  {
    pmf::MutexGuard guard(pmf::object_lock(pipeline));
    pipeline->auto_flush_bus = auto_flush;
  }
  // Notified after the lock is released, because a handler may read the property back and the
  // getter takes the same lock.
  g_object_notify(G_OBJECT(pipeline), "auto-flush-bus");
}

gboolean pmf_pipeline_get_auto_flush_bus(PmfPipeline *pipeline) {
  g_return_val_if_fail(PMF_IS_PIPELINE(pipeline), FALSE);
  pmf::MutexGuard guard(pmf::object_lock(pipeline));
  return pipeline->auto_flush_bus;
}

void pmf_pipeline_set_delay(PmfPipeline *pipeline, PmfClockTime delay) {
  g_return_if_fail(PMF_IS_PIPELINE(pipeline));
  // NONE is no duration and would spoil the sum for the base time, so the call warns and keeps the
  // old delay.
  g_return_if_fail(delay != PMF_CLOCK_TIME_NONE);
  {
    pmf::MutexGuard guard(pmf::object_lock(pipeline));
    pipeline->delay = delay;
  }
  g_object_notify(G_OBJECT(pipeline), "delay");
}

PmfClockTime pmf_pipeline_get_delay(PmfPipeline *pipeline) {
  g_return_val_if_fail(PMF_IS_PIPELINE(pipeline), 0);
  pmf::MutexGuard guard(pmf::object_lock(pipeline));
  return pipeline->delay;
}
