// Pad tasks: the streaming thread an element runs on one of its pads, each step under the
// pad's stream lock. The element tells its bus, synchronously, when the task is made, when a
// thread enters and leaves it, and when it is released: stream status messages from the pad,
// whose sync handlers may act on the task (give it a pool, raise its priority).

#include <pmf/pmfpad.h>

#include <pmf/pmfelement.h>
#include <pmf/pmfmessage.h>
#include <pmf/pmfpad_private.h>
#include <pmf/pmftask_private.h>

namespace {

using TaskRef = pmf::ObjectRef<PmfTask>;

TaskRef pad_task(PmfPad *pad) {
  pmf::MutexGuard guard(pmf::object_lock(pad));
  return TaskRef(pmf::kNewRef, pad->task);
}

bool runs_in(PmfTask *task, GThread *thread) {
  pmf::MutexGuard guard(pmf::object_lock(task));
  return task->thread == thread;
}

// Posts a stream status message of |type| about |task| on the bus of the pad's element; a pad
// without an element has no one to tell.
void post_stream_status(PmfPad *pad, PmfStreamStatusType type, PmfTask *task) {
  pmf::ObjectRef<PmfElement> parent(pmf::kAdopt, pmf_pad_get_parent_element(pad));
  if (!parent)
    return;
  PmfMessage *message = pmf_message_new_stream_status(PMF_OBJECT(pad), type, parent.get());
  GValue object = G_VALUE_INIT;
  g_value_init(&object, PMF_TYPE_TASK);
  g_value_set_object(&object, task);
  pmf_message_set_stream_status_object(message, &object);
  g_value_unset(&object);
  pmf_element_post_message(parent.get(), message);
}

void enter_thread(PmfTask *task, GThread *, gpointer pad) noexcept {
  post_stream_status(PMF_PAD_CAST(pad), PMF_STREAM_STATUS_TYPE_ENTER, task);
}

void leave_thread(PmfTask *task, GThread *, gpointer pad) noexcept {
  post_stream_status(PMF_PAD_CAST(pad), PMF_STREAM_STATUS_TYPE_LEAVE, task);
}

// Returns once the step the task may be running has ended (at once in the task's own
// thread, which holds the stream lock already).
void wait_for_step(PmfPad *pad) {
  PMF_PAD_STREAM_LOCK(pad);
  PMF_PAD_STREAM_UNLOCK(pad);
}

}  // namespace

gboolean pmf_pad_start_task(PmfPad *pad, PmfTaskFunction func, gpointer data) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  g_return_val_if_fail(func != nullptr, FALSE);

  TaskRef task = pad_task(pad);
  if (!task) {
    // The pad outlives its task: the pad stops and joins it before it goes.
    TaskRef created(pmf::kAdopt, pmf_task_create(func, data));
    pmf_task_set_lock(created.get(), PMF_PAD_GET_STREAM_LOCK(pad));
    PmfTaskThreadCallbacks callbacks = {enter_thread, leave_thread, {}};
    pmf_task_set_thread_callbacks(created.get(), &callbacks, pad, nullptr);
    PMF_OBJECT_LOCK(pad);
    const bool first = !pad->task;
    if (first)
      pad->task = PMF_TASK(pmf_object_ref(created.get()));
    task = TaskRef(pmf::kNewRef, pad->task);
    PMF_OBJECT_UNLOCK(pad);
    // Before the task has a thread, so that a handler can still choose its pool.
    if (first)
      post_stream_status(pad, PMF_STREAM_STATUS_TYPE_CREATE, task.get());
  }
  if (pmf_task_start(task.get()))
    return TRUE;
  // A pool that gives the task no thread says why; the application hears it from the pad's
  // element.
  pmf::GErrorPtr error(pmf::detail::task_take_start_error(task.get()));
  pmf::ObjectRef<PmfElement> parent(pmf::kAdopt, pmf_pad_get_parent_element(pad));
  if (error && parent) {
    pmf_element_message_full(parent.get(), PMF_MESSAGE_ERROR, PMF_CORE_ERROR, PMF_CORE_ERROR_THREAD,
                             g_strdup(error->message),
                             g_strdup_printf("no thread for the task of pad %s:%s",
                                             PMF_OBJECT_NAME(parent.get()), PMF_OBJECT_NAME(pad)),
                             __FILE__, PMF_FUNCTION, __LINE__);
  }
  return FALSE;
}

gboolean pmf_pad_pause_task(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  TaskRef task = pad_task(pad);
  if (!task)
    return FALSE;
  const gboolean paused = pmf_task_pause(task.get());
  wait_for_step(pad);
  return paused;
}

gboolean pmf_pad_stop_task(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  TaskRef task = pad_task(pad);
  if (!task)
    return TRUE;
  if (!pmf_task_stop(task.get()))
    return FALSE;
  wait_for_step(pad);
  // From its own thread the task can only be told to stop; it is joined and released when
  // the pad's task is stopped from another thread or the pad goes.
  if (runs_in(task.get(), g_thread_self()))
    return TRUE;
  if (!pmf_task_join(task.get()))
    return FALSE;

  PMF_OBJECT_LOCK(pad);
  PmfTask *released = pad->task == task.get() ? pad->task : nullptr;
  if (released)
    pad->task = nullptr;
  PMF_OBJECT_UNLOCK(pad);
  if (released) {
    post_stream_status(pad, PMF_STREAM_STATUS_TYPE_DESTROY, released);
    pmf_object_unref(released);
  }
  return TRUE;
}
