// The application buffer: a buffer over application memory with a finalize callback.

#include <pmf/app/pmfappbuffer.h>

G_DEFINE_TYPE(PmfAppBuffer, pmf_app_buffer, PMF_TYPE_BUFFER)

namespace {

void app_buffer_finalize(PmfMiniObject *obj) noexcept {
  g_return_if_fail(PMF_IS_APP_BUFFER(obj));
  PmfAppBuffer *buffer = PMF_APP_BUFFER(obj);
  // The application frees or recycles its memory here; the buffer never took it over, so
  // the buffer's own finalization leaves it alone.
  if (buffer->finalize)
    buffer->finalize(buffer->priv);
  PMF_MINI_OBJECT_CLASS(pmf_app_buffer_parent_class)->finalize(obj);
}

}  // namespace

static void pmf_app_buffer_class_init(PmfAppBufferClass *klass) {
  PMF_MINI_OBJECT_CLASS(klass)->finalize = app_buffer_finalize;
}

static void pmf_app_buffer_init(PmfAppBuffer *) {}

PmfBuffer *pmf_app_buffer_new(gpointer data, gint length, PmfAppBufferFinalizeFunc finalize,
                              gpointer priv) {
  g_return_val_if_fail(length >= 0, nullptr);
  g_return_val_if_fail(data != nullptr || length == 0, nullptr);
  auto *buffer = reinterpret_cast<PmfAppBuffer *>(pmf_mini_object_new(PMF_TYPE_APP_BUFFER));
  PMF_BUFFER_DATA(buffer) = static_cast<guint8 *>(data);
  PMF_BUFFER_SIZE(buffer) = static_cast<guint>(length);
  buffer->finalize = finalize;
  buffer->priv = priv;
  return PMF_BUFFER_CAST(buffer);
}
