// KrlWrappedBuffer: a buffer standing for another, sharing its data.
#include "plugins-teskor/ext/korreldvd/krlwrappedbuffer.h"

// Builds a buffer object that points at another buffer's bytes while carrying its own metadata.
// The constructor takes over the inner reference, and that reference keeps the shared bytes valid
// for the wrapper. When the last reference to the wrapper goes, finalize calls the release hook,
// which by default gives up the inner buffer and the owner; unwrapping takes a reference of its
// own first and then drops the wrapper.
G_DEFINE_TYPE(KrlWrappedBuffer, krl_wrappedbuffer, PMF_TYPE_BUFFER)

namespace {

// The default release: drops the inner buffer, then the owner; the wrapper then finalizes.
gboolean default_release(PmfElement *, KrlWrappedBuffer *buf) noexcept {
  g_return_val_if_fail(buf != NULL, FALSE);
  g_return_val_if_fail(buf->wrapped_buffer != NULL, FALSE);
  pmf_buffer_unref(buf->wrapped_buffer);
  buf->wrapped_buffer = nullptr;
  if (buf->owner)
    pmf_object_unref(buf->owner);
  buf->owner = nullptr;
  return FALSE;
}

void finalize(PmfMiniObject *obj) noexcept {
  KrlWrappedBuffer *buf = KRL_WRAPPED_BUFFER(obj);
  if (buf->release && buf->release(buf->owner, buf))
    return;
  PMF_MINI_OBJECT_CLASS(krl_wrappedbuffer_parent_class)->finalize(obj);
}

}  // namespace

static void krl_wrappedbuffer_class_init(KrlWrappedBufferClass *klass) {
  PMF_MINI_OBJECT_CLASS(klass)->finalize = finalize;
}

static void krl_wrappedbuffer_init(KrlWrappedBuffer *) {}

KrlWrappedBuffer *krl_wrapped_buffer_new(PmfBuffer *buf) {
  g_return_val_if_fail(buf != NULL, nullptr);
  auto *wrap = reinterpret_cast<KrlWrappedBuffer *>(pmf_mini_object_new(KRL_TYPE_WRAPPED_BUFFER));
  PmfBuffer *outer = PMF_BUFFER_CAST(wrap);
  PMF_BUFFER_DATA(outer) = PMF_BUFFER_DATA(buf);
  PMF_BUFFER_SIZE(outer) = PMF_BUFFER_SIZE(buf);
  pmf_buffer_copy_metadata(outer, buf, PMF_BUFFER_COPY_ALL);
  if (!pmf_buffer_is_writable(buf))
    PMF_BUFFER_FLAG_SET(outer, PMF_BUFFER_FLAG_READONLY);
  wrap->wrapped_buffer = buf;
  wrap->owner = nullptr;
  wrap->release = default_release;
  return wrap;
}

void krl_wrapped_buffer_set_owner(KrlWrappedBuffer *wrap_buf, PmfElement *owner) {
  g_return_if_fail(wrap_buf != NULL);
  // The new reference comes before the old one is dropped, so setting the same owner again cannot
  // free it in between.
  if (owner)
    pmf_object_ref(owner);
  if (wrap_buf->owner)
    pmf_object_unref(wrap_buf->owner);
  wrap_buf->owner = owner;
}

void krl_wrapped_buffer_set_releasefunc(KrlWrappedBuffer *wrap_buf,
                                        KrlWrappedBufferReleaseFunc release) {
  g_return_if_fail(wrap_buf != NULL);
  wrap_buf->release = release;
}

PmfBuffer *krl_wrappedbuffer_unwrap_and_unref(KrlWrappedBuffer *wrap_buf) {
  g_return_val_if_fail(wrap_buf != NULL, nullptr);
  g_return_val_if_fail(wrap_buf->wrapped_buffer != NULL, nullptr);
  PmfBuffer *outer = PMF_BUFFER_CAST(wrap_buf);
  // The extra reference is taken while the wrapper still holds its own, so the data outlives the
  // unref of the wrapper below.
  PmfBuffer *inner = pmf_buffer_make_metadata_writable(pmf_buffer_ref(wrap_buf->wrapped_buffer));
  // Caps are left out of this copy: inner keeps the ones it already has and takes only the
  // wrapper's flags and time stamps.
  pmf_buffer_copy_metadata(
      inner, outer,
      static_cast<PmfBufferCopyFlags>(PMF_BUFFER_COPY_FLAGS | PMF_BUFFER_COPY_TIMESTAMPS));
  if (!PMF_BUFFER_FLAG_IS_SET(outer, PMF_BUFFER_FLAG_READONLY))
    PMF_BUFFER_FLAG_UNSET(inner, PMF_BUFFER_FLAG_READONLY);
  pmf_buffer_unref(outer);
  return inner;
}
