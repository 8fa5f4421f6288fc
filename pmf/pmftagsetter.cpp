// The tag-setter interface: the tags and merge mode kept for each implementing object.

#include <pmf/pmftagsetter.h>

#include <pmf/cxx/lock.h>

namespace {

// What the framework keeps for one tag setter, attached to the object as qdata.
struct SetterData {
  SetterData() = default;
  SetterData(const SetterData &) = delete;
  SetterData &operator=(const SetterData &) = delete;
  // Runs through free_setter_data when GObject drops the qdata, so it reads the list without
  // taking the lock.
  ~SetterData() {
    if (list)
      pmf_tag_list_free(list);
  }

  // Guards list and mode.
  pmf::Mutex lock;
  // Null until the first merge or add, and null again after a reset.
  PmfTagList *list PMF_GUARDED_BY(lock) = nullptr;
  PmfTagMergeMode mode PMF_GUARDED_BY(lock) = PMF_TAG_MERGE_KEEP;
};

// Guards attaching SetterData, so that two threads touching a new setter share one record.
pmf::StaticMutex attach_lock;

// The function-local static is initialised once even when threads race here. GLib keeps the
// pointer to the string instead of copying it, which suits a literal.
GQuark setter_data_quark() {
  static const GQuark quark = g_quark_from_static_string("pmf-tag-setter-data");
  return quark;
}

void free_setter_data(gpointer data) noexcept {
  delete static_cast<SetterData *>(data);
}

// Lookup and attachment happen under one hold of attach_lock; otherwise two threads could both
// find nothing, and the second record would replace and free the one the first thread is using.
// The guard ends on return, before callers take the record's own lock, so the two locks are never
// nested here. The reference stays valid as long as the object lives, so the caller must hold a
// reference to the setter.
SetterData &setter_data(PmfTagSetter *setter) {
  GObject *object = G_OBJECT(setter);
  pmf::MutexGuard guard(&attach_lock);
  auto *data = static_cast<SetterData *>(g_object_get_qdata(object, setter_data_quark()));
  if (!data) {
    data = new SetterData();
    g_object_set_qdata_full(object, setter_data_quark(), data, free_setter_data);
  }
  return *data;
}

// The setter's list, created empty when it has none yet.
PmfTagList *own_list(SetterData &data) PMF_REQUIRES(data.lock) {
  if (!data.list)
    data.list = pmf_tag_list_new();
  return data.list;
}

}  // namespace

// G_DEFINE_INTERFACE names the interface structure TypeNameInterface.
using PmfTagSetterInterface = PmfTagSetterIFace;

// The G_TYPE_OBJECT prerequisite limits implementers to GObjects, which the qdata storage relies
// on.
G_DEFINE_INTERFACE(PmfTagSetter, pmf_tag_setter, G_TYPE_OBJECT)

static void pmf_tag_setter_default_init(PmfTagSetterInterface *) {}

// Detaches the list under the lock and frees it after release, keeping the critical section to a
// pointer swap. The merge mode is left unchanged.
void pmf_tag_setter_reset_tags(PmfTagSetter *setter) {
  g_return_if_fail(PMF_IS_TAG_SETTER(setter));
  SetterData &data = setter_data(setter);
  PmfTagList *old;
  {
    pmf::MutexGuard guard(&data.lock);
    old = data.list;
    data.list = nullptr;
  }
  if (old)
    pmf_tag_list_free(old);
}

void pmf_tag_setter_merge_tags(PmfTagSetter *setter, const PmfTagList *list, PmfTagMergeMode mode) {
  g_return_if_fail(PMF_IS_TAG_SETTER(setter));
  g_return_if_fail(PMF_IS_TAG_LIST(list));
  g_return_if_fail(PMF_TAG_MODE_IS_VALID(mode));
  SetterData &data = setter_data(setter);
  pmf::MutexGuard guard(&data.lock);
  // The list is created even if the merge adds nothing, so the getter no longer returns NULL
  // afterwards.
  pmf_tag_list_insert(own_list(data), list, mode);
}

// Arguments are checked in the valist variant; its early returns still come back here, so va_end
// always runs.
void pmf_tag_setter_add_tags(PmfTagSetter *setter, PmfTagMergeMode mode, const gchar *tag, ...) {
  va_list var_args;
  va_start(var_args, tag);
  pmf_tag_setter_add_tag_valist(setter, mode, tag, var_args);
  va_end(var_args);
}

void pmf_tag_setter_add_tag_valist(PmfTagSetter *setter, PmfTagMergeMode mode, const gchar *tag,
                                   va_list var_args) {
  g_return_if_fail(PMF_IS_TAG_SETTER(setter));
  g_return_if_fail(PMF_TAG_MODE_IS_VALID(mode));
  SetterData &data = setter_data(setter);
  pmf::MutexGuard guard(&data.lock);
  pmf_tag_list_add_valist(own_list(data), mode, tag, var_args);
}

const PmfTagList *pmf_tag_setter_get_tag_list(PmfTagSetter *setter) {
  g_return_val_if_fail(PMF_IS_TAG_SETTER(setter), nullptr);
  SetterData &data = setter_data(setter);
  pmf::MutexGuard guard(&data.lock);
  return data.list;
}

// The mode is only stored: merging and adding use their own mode argument.
void pmf_tag_setter_set_tag_merge_mode(PmfTagSetter *setter, PmfTagMergeMode mode) {
  g_return_if_fail(PMF_IS_TAG_SETTER(setter));
  g_return_if_fail(PMF_TAG_MODE_IS_VALID(mode));
  SetterData &data = setter_data(setter);
  pmf::MutexGuard guard(&data.lock);
  data.mode = mode;
}

// A new setter reports PMF_TAG_MERGE_KEEP; PMF_TAG_MERGE_UNDEFINED is the result for a failed type
// check.
PmfTagMergeMode pmf_tag_setter_get_tag_merge_mode(PmfTagSetter *setter) {
  g_return_val_if_fail(PMF_IS_TAG_SETTER(setter), PMF_TAG_MERGE_UNDEFINED);
  SetterData &data = setter_data(setter);
  pmf::MutexGuard guard(&data.lock);
  return data.mode;
}
