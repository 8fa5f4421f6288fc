// The "handoff" signals.

#include "plugins/elements/handoff_signal.h"

namespace pmf::elements {

namespace {

// Calls a handler (element, buffer, pad, data); written out because the generic marshaller
// cannot pass mini-objects.
void marshal_handoff(GClosure *closure, GValue *, guint, const GValue *params, gpointer,
                     gpointer marshal_data) noexcept {
  using Handler = void (*)(gpointer element, gpointer buffer, gpointer pad, gpointer data);
  gpointer element = g_value_peek_pointer(&params[0]);
  // For a handler connected swapped, the user data comes first and the element last; buffer and
  // pad keep their places.
  gpointer first = G_CCLOSURE_SWAP_DATA(closure) ? closure->data : element;
  gpointer last = G_CCLOSURE_SWAP_DATA(closure) ? element : closure->data;
  // GObject passes marshal_data for the class handler found through class_offset; for connected
  // handlers it is NULL and the closure's own callback is used.
  gpointer callback =
      marshal_data ? marshal_data : reinterpret_cast<GCClosure *>(closure)->callback;
  reinterpret_cast<Handler>(callback)(first, pmf_value_get_mini_object(&params[1]),
                                      g_value_get_object(&params[2]), last);
}

}  // namespace

guint new_handoff_signal(GType type, const gchar *name, glong class_offset) {
  // The static scope flag lets the emission pass the buffer without copying it, so the emitter
  // must keep it alive until the emission returns.
  return g_signal_new(name, type, G_SIGNAL_RUN_LAST, class_offset, nullptr, nullptr,
                      marshal_handoff, G_TYPE_NONE, 2, PMF_TYPE_BUFFER | G_SIGNAL_TYPE_STATIC_SCOPE,
                      PMF_TYPE_PAD);
}

}  // namespace pmf::elements
