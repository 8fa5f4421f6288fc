// The printers that the debug log registers for core records that have no printer of their
// own owner: structures and buffers.

#include <pmf/pmfdebugprint_private.h>

#include <pmf/pmfbuffer.h>
#include <pmf/pmfclocktime.h>
#include <pmf/pmfstructure.h>

namespace pmf::detail {
namespace {

// Supplies the text forms of structures and buffers to the debug log: each printer first tests
// whether the pointer is of its own type and returns NULL otherwise, which lets print_pointer go
// on to the next one registered.
gchar *print_structure(gconstpointer ptr) {
  if (!ptr_is_record_of(ptr, PMF_TYPE_STRUCTURE))
    return nullptr;
  return pmf_structure_to_string(static_cast<const PmfStructure *>(ptr));
}

gchar *print_buffer(gconstpointer ptr) {
  // The fields below may be read only after this check, which also turns down NULL and boxed
  // records.
  if (!ptr_is_instance_of(ptr, PMF_TYPE_BUFFER))
    return nullptr;
  const auto *buffer = static_cast<const PmfBuffer *>(ptr);
  return g_strdup_printf("buffer: %p, data %p, size %u, timestamp %" PMF_TIME_FORMAT
                         ", duration %" PMF_TIME_FORMAT ", offset %" G_GUINT64_FORMAT
                         ", offset_end %" G_GUINT64_FORMAT ", flags 0x%x",
                         ptr, static_cast<const void *>(buffer->data), buffer->size,
                         PMF_TIME_ARGS(buffer->timestamp), PMF_TIME_ARGS(buffer->duration),
                         buffer->offset, buffer->offset_end, PMF_BUFFER_FLAGS(buffer));
}

}  // namespace

void register_core_printers() {
  // The initialiser of a function static runs once even with concurrent callers, so a repeated
  // call adds no duplicates.
  static const bool registered = [] {
    register_ptr_printer(print_structure);
    register_ptr_printer(print_buffer);
    return true;
  }();
  (void)registered;
}

}  // namespace pmf::detail
