// The application buffer: a buffer over application memory with a finalize callback.

#include <pmf/app/pmfappbuffer.h>

namespace {

PmfMiniObjectClass *parent_class;

void app_buffer_finalize(PmfMiniObject *obj) noexcept {
  g_return_if_fail(PMF_IS_APP_BUFFER(obj));
  PmfAppBuffer *buffer = PMF_APP_BUFFER(obj);
  // The application frees or recycles its memory here; the buffer never took it over, so
  // the buffer's own finalization leaves it alone.
  if (buffer->finalize)
    buffer->finalize(buffer->priv);
  parent_class->finalize(obj);
}

void class_init(gpointer g_class, gpointer) noexcept {
  parent_class = static_cast<PmfMiniObjectClass *>(g_type_class_peek_parent(g_class));
  static_cast<PmfMiniObjectClass *>(g_class)->finalize = app_buffer_finalize;
}

}  // namespace

GType pmf_app_buffer_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    GType registered = g_type_register_static_simple(
        PMF_TYPE_BUFFER, g_intern_static_string("PmfAppBuffer"), sizeof(PmfAppBufferClass),
        class_init, sizeof(PmfAppBuffer), nullptr, GTypeFlags(0));
    g_once_init_leave(&type, registered);
  }
  return type;
}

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
