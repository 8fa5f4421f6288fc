// Pad tasks: the streaming thread an element runs on one of its pads, each step under the
// pad's stream lock.

#include <pmf/pmfpad.h>

#include <pmf/pmfpad_private.h>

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

  PMF_OBJECT_LOCK(pad);
  if (!pad->task) {
    PmfTask *task = pmf_task_create(func, data);
    pmf_task_set_lock(task, PMF_PAD_GET_STREAM_LOCK(pad));
    pad->task = task;
  }
  TaskRef task(pmf::kNewRef, pad->task);
  PMF_OBJECT_UNLOCK(pad);
  return pmf_task_start(task.get());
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
  if (released)
    pmf_object_unref(released);
  return TRUE;
}
