// "efence": moves every buffer into a mapping of its own between two guard pages.

#include "plugins-oskel/pmf/efence/pmfefence.h"

#include "plugins-oskel/pmf/efence/fencelayout.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_efence_debug);
// Passes a stream through while making sure the buffers it hands on lie in their own mmap region
// between two inaccessible pages, so that an overrun faults at once. In push mode, upstream can
// obtain such a buffer through the sink pad's buffer-alloc function and the chain function
// forwards it as it is; other buffers are copied first. In pull mode, each range pulled from
// upstream is copied. Every fenced buffer owns its mapping, which its finalizer unmaps. The
// alignment property is shared between threads and is therefore accessed atomically.
#define PMF_CAT_DEFAULT pmf_efence_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// GObject property ids must be above zero, so PROP_0 only takes up that value.
enum { PROP_0, PROP_FENCE_TOP };

constexpr gboolean kDefaultFenceTop = TRUE;

// The flags a copy takes over: preroll, in-caps and delta-unit.
constexpr guint kCopiedFlags =
    PMF_BUFFER_FLAG_PREROLL | PMF_BUFFER_FLAG_IN_CAPS | PMF_BUFFER_FLAG_DELTA_UNIT;
// 0x150 has three bits set, one for each flag, so the build stops if a flag's value changes.
static_assert(kCopiedFlags == 0x150);

// Set in the class init and needed by the finalizer to chain up.
PmfMiniObjectClass *fenced_buffer_parent_class = nullptr;

}  // namespace

// Also declares the static class and instance init functions defined further down, whose names
// must keep the doubled prefix given here.
G_DEFINE_TYPE(PmfEFence, pmf_pmf_efence, PMF_TYPE_ELEMENT)

// The fenced buffer.

void *pmf_fenced_buffer_alloc(PmfFencedBuffer *buffer, guint size, gboolean fence_top) {
  // Without this, size - 1 in the layout would wrap around. Callers tell an empty buffer from a
  // failed mapping by checking the size next to the null data.
  if (size == 0)
    return nullptr;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // With 4096-byte pages and a size of 5, the mapping is 12288 bytes. Top alignment puts the data
  // at 8184, ending at 8189, 3 bytes below the upper guard at 8192; otherwise it starts at 4096.
  const pmf::efence::FenceLayout layout = pmf::efence::fence_layout(size, page, fence_top);
  void *region =
      mmap(nullptr, layout.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) {
    g_warning("mmap failed");
    return nullptr;
  }
  auto *bytes = static_cast<guint8 *>(region);
  // mprotect needs a page-aligned start: the mapping begins on a page boundary and its length is a
  // whole number of pages, so both guard addresses qualify.
  mprotect(bytes, page, PROT_NONE);
  mprotect(bytes + layout.length - page, page, PROT_NONE);
  // The base is kept because munmap needs it, while the returned data pointer lies at least a page
  // further in.
  buffer->region = region;
  buffer->length = static_cast<guint32>(layout.length);
  return bytes + layout.offset;
}

// Always hands back a buffer object, even for size 0 or a failed mapping; data and size are then
// left as the new object had them, so callers must check the data pointer before using it.
PmfBuffer *pmf_fenced_buffer_new(guint size, gboolean fence_top) {
  auto *fenced = PMF_FENCED_BUFFER(pmf_mini_object_new(PMF_TYPE_FENCED_BUFFER));
  auto *data = static_cast<guint8 *>(pmf_fenced_buffer_alloc(fenced, size, fence_top));
  PmfBuffer *buffer = &fenced->buffer;
  if (data != nullptr) {
    PMF_BUFFER_DATA(buffer) = data;
    PMF_BUFFER_SIZE(buffer) = size;
  }
  return buffer;
}

namespace {

// The copy slot: a fenced copy aligned to the top, whatever the element's "fence-top".
PmfMiniObject *pmf_fenced_buffer_copy(const PmfMiniObject *obj) noexcept {
  const auto *src = reinterpret_cast<const PmfBuffer *>(obj);
  PmfBuffer *copy = pmf_fenced_buffer_new(PMF_BUFFER_SIZE(src), TRUE);
  if (PMF_BUFFER_DATA(copy) != nullptr)
    memcpy(PMF_BUFFER_DATA(copy), PMF_BUFFER_DATA(src), PMF_BUFFER_SIZE(src));
  // Source flags outside the mask are dropped, while those the new buffer already carries stay.
  PMF_MINI_OBJECT_FLAGS(copy) |= PMF_MINI_OBJECT_FLAGS(src) & kCopiedFlags;
  PMF_BUFFER_TIMESTAMP(copy) = PMF_BUFFER_TIMESTAMP(src);
  PMF_BUFFER_DURATION(copy) = PMF_BUFFER_DURATION(src);
  pmf_buffer_set_caps(copy, PMF_BUFFER_CAPS(src));
  PMF_BUFFER_OFFSET(copy) = PMF_BUFFER_OFFSET(src);
  PMF_BUFFER_OFFSET_END(copy) = PMF_BUFFER_OFFSET_END(src);
  return PMF_MINI_OBJECT_CAST(copy);
}

void pmf_fenced_buffer_finalize(PmfMiniObject *obj) noexcept {
  auto *fenced = reinterpret_cast<PmfFencedBuffer *>(obj);
  // Null for an empty buffer or one whose mapping failed, so there is nothing to unmap.
  if (fenced->region != nullptr) {
    munmap(fenced->region, fenced->length);
    fenced->region = nullptr;
    // The pointer led into the region just unmapped, so it is cleared before the parent's
    // finalizer sees the buffer.
    PMF_BUFFER_DATA(&fenced->buffer) = nullptr;
  }
  fenced_buffer_parent_class->finalize(obj);
}

void fenced_buffer_class_init(gpointer g_class, gpointer) noexcept {
  fenced_buffer_parent_class = static_cast<PmfMiniObjectClass *>(g_type_class_peek_parent(g_class));
  auto *mini_object_class = static_cast<PmfMiniObjectClass *>(g_class);
  // With both slots replaced, copying a fenced buffer through its class gives another fenced one,
  // and releasing it returns the mapping.
  mini_object_class->copy = pmf_fenced_buffer_copy;
  mini_object_class->finalize = pmf_fenced_buffer_finalize;
}

}  // namespace

GType pmf_fenced_buffer_get_type(void) {
  static gsize type = 0;
  // Lets one thread register the type while others wait; a zero value means it is not registered
  // yet.
  if (g_once_init_enter(&type)) {
    // No instance init is given, so the finalizer relies on the region field starting out null.
    const GTypeInfo info = {sizeof(PmfFencedBufferClass),
                            nullptr,
                            nullptr,
                            fenced_buffer_class_init,
                            nullptr,
                            nullptr,
                            sizeof(PmfFencedBuffer),
                            0,
                            nullptr,
                            nullptr};
    g_once_init_leave(
        &type, g_type_register_static(PMF_TYPE_BUFFER, "PmfFencedBuffer", &info, GTypeFlags(0)));
  }
  return type;
}

namespace {

// The element.

PmfEFence *efence_of(PmfPad *pad) {
  return PMF_EFENCE(PMF_PAD_PARENT(pad));
}

// A fenced copy of |buffer| (transfer full), which is released; NULL, with an error posted,
// when no mapping could be made for it. Streaming thread.
PmfBuffer *fence(PmfEFence *efence, PmfBuffer *buffer) {
  // Called directly instead of through the buffer's class, since an ordinary buffer's own copy
  // slot would not fence the result.
  PmfBuffer *copy = PMF_BUFFER_CAST(pmf_fenced_buffer_copy(PMF_MINI_OBJECT_CAST(buffer)));
  // Must be worked out before the unref below, as it reads the original's size. An empty buffer
  // also has null data but is not lost and passes on.
  const bool lost = PMF_BUFFER_DATA(copy) == nullptr && PMF_BUFFER_SIZE(buffer) > 0;
  pmf_buffer_unref(buffer);
  if (lost) {
    pmf_buffer_unref(copy);
    PMF_ELEMENT_ERROR(efence, RESOURCE, NO_SPACE_LEFT, (nullptr),
                      ("no fenced mapping could be made for a buffer"));
    return nullptr;
  }
  return copy;
}

// Streaming thread.
PmfFlowReturn pmf_efence_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfEFence *efence = efence_of(pad);
  // Buffers that upstream got from the buffer-alloc function are already fenced and go on without
  // a copy.
  if (!PMF_IS_FENCED_BUFFER(buffer)) {
    buffer = fence(efence, buffer);
    if (buffer == nullptr)
      return PMF_FLOW_ERROR;
  }
  return pmf_pad_push(efence->srcpad, buffer);
}

// Upstream's streaming thread.
PmfFlowReturn pmf_efence_buffer_alloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                                      PmfBuffer **buf) noexcept {
  g_return_val_if_fail(PMF_IS_PAD(pad), PMF_FLOW_ERROR);
  g_return_val_if_fail(buf != nullptr, PMF_FLOW_ERROR);
  PmfEFence *efence = efence_of(pad);
  // The one place where "fence-top" takes effect, since copies are always aligned to the top. The
  // read is atomic because the property may be set while streaming.
  PmfBuffer *buffer = pmf_fenced_buffer_new(size, g_atomic_int_get(&efence->fence_top));
  if (PMF_BUFFER_DATA(buffer) == nullptr && size > 0) {
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(efence, RESOURCE, NO_SPACE_LEFT, (nullptr),
                      ("no fenced mapping could be made for a buffer of %u bytes", size));
    return PMF_FLOW_ERROR;
  }
  // Reached for empty buffers too. On the error paths above, the caller's pointer is left
  // untouched.
  PMF_BUFFER_OFFSET(buffer) = offset;
  if (caps != nullptr)
    pmf_buffer_set_caps(buffer, caps);
  *buf = buffer;
  return PMF_FLOW_OK;
}

// Downstream's streaming thread.
gboolean pmf_efence_checkgetrange(PmfPad *pad) noexcept {
  // The source pad can serve ranges only if the peer of the sink pad can, so the question is
  // passed upstream.
  return pmf_pad_check_pull_range(efence_of(pad)->sinkpad);
}

// Downstream's streaming thread.
PmfFlowReturn pmf_efence_getrange(PmfPad *pad, guint64 offset, guint length,
                                  PmfBuffer **buffer) noexcept {
  PmfEFence *efence = efence_of(pad);
  if (!pmf_pad_is_linked(efence->sinkpad))
    return PMF_FLOW_NOT_LINKED;
  PmfBuffer *pulled = nullptr;
  const PmfFlowReturn ret = pmf_pad_pull_range(efence->sinkpad, offset, length, &pulled);
  // Upstream's result is returned unchanged, and the caller's buffer pointer is not written.
  if (ret != PMF_FLOW_OK)
    return ret;
  *buffer = fence(efence, pulled);
  // Unlike the chain function, this path copies even a buffer that is already fenced; a failed
  // copy leaves null in the caller's pointer.
  return *buffer != nullptr ? PMF_FLOW_OK : PMF_FLOW_ERROR;
}

// Application thread, in the state change.
gboolean pmf_efence_activate_src_pull(PmfPad *pad, gboolean active) noexcept {
  // Both pads have to run in the same mode, so switching pull mode on or off here does the same to
  // the sink pad, whose result decides.
  return pmf_pad_activate_pull(efence_of(pad)->sinkpad, active);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_FENCE_TOP:
      // Affects only buffers allocated from now on; existing ones keep their place.
      g_atomic_int_set(&PMF_EFENCE(object)->fence_top, g_value_get_boolean(value) ? TRUE : FALSE);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_FENCE_TOP:
      g_value_set_boolean(value, g_atomic_int_get(&PMF_EFENCE(object)->fence_top));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_pmf_efence_class_init(PmfEFenceClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  // The accessors have to be in place before the property is installed, because GObject refuses a
  // readable or writable property on a class lacking them.
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  g_object_class_install_property(
      object_class, PROP_FENCE_TOP,
      g_param_spec_boolean("fence-top", "Fence Top", "Align buffers with top of fenced region",
                           kDefaultFenceTop,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "Guard Pages", "Testing",
      "This element converts a stream of normal Plumora buffers into a stream of buffers that "
      "are allocated in such a way that out-of-bounds access to data in the buffer is more "
      "likely to cause segmentation faults. This allocation method is very similar to the one of "
      "the memory debuggers that put guard pages around every allocation.",
      "Plumora developers <dev@plumora.invalid>");
}

static void pmf_pmf_efence_init(PmfEFence *efence) {
  // The default in the param spec is only descriptive for a property without a construct flag, so
  // the field is set here from the same constant.
  efence->fence_top = kDefaultFenceTop;

  efence->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_getcaps_function(efence->sinkpad, pmf_pad_proxy_getcaps);
  pmf_pad_set_setcaps_function(efence->sinkpad, pmf_pad_proxy_setcaps);
  pmf_pad_set_chain_function(efence->sinkpad, pmf_efence_chain);
  // Lets upstream write straight into fenced memory, which catches its overruns too and saves the
  // copy in the chain function.
  pmf_pad_set_bufferalloc_function(efence->sinkpad, pmf_efence_buffer_alloc);
  pmf_element_add_pad(PMF_ELEMENT(efence), efence->sinkpad);

  efence->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getcaps_function(efence->srcpad, pmf_pad_proxy_getcaps);
  pmf_pad_set_setcaps_function(efence->srcpad, pmf_pad_proxy_setcaps);
  // These three functions make up the pull side; each of them forwards to the sink pad.
  pmf_pad_set_checkgetrange_function(efence->srcpad, pmf_efence_checkgetrange);
  pmf_pad_set_getrange_function(efence->srcpad, pmf_efence_getrange);
  pmf_pad_set_activatepull_function(efence->srcpad, pmf_efence_activate_src_pull);
  pmf_element_add_pad(PMF_ELEMENT(efence), efence->srcpad);
}
