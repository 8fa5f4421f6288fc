#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmfinit.h>

#include <glib/gstdio.h>

#include <cstring>
#include <map>
#include <mutex>

#include "tests/support/pmf_test_bound.h"

namespace pmf::fuzz {

namespace {

// Prints a message as GLib would, and aborts on a warning or a critical: the fuzzer keeps the
// input of an abort, where GLib's own fatal messages stop at a breakpoint trap it does not
// catch.
void abort_on_misuse(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer) {
  g_log_default_handler(domain, level, message, nullptr);
  if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
    std::abort();
}

// The downstream pad takes any caps, also after others: a pad without template would keep to
// the first caps set on it.
PmfCaps *any_caps(PmfPad *) noexcept {
  return pmf_caps_new_any();
}

gboolean drop_event(PmfPad *, PmfEvent *event) noexcept {
  pmf_event_unref(event);
  return TRUE;
}

// Large blocks the elements ask the downstream pad for, kept for the process: one of each size,
// handed out again once its buffer is gone. A decoder that asks for a frame of its largest size
// for every packet would otherwise have AddressSanitizer map, clear and unmap tens of megabytes
// per packet (it maps every block above its size classes). Each block is exactly the size asked
// for, so writing past a buffer is still caught; only blocks this large are kept, and at most
// kKeptTotal of them: the blocks not in use go when a new size would pass it (a session over
// images of a thousand sizes would otherwise keep them all).
constexpr guint kKeptBlockSize = 1u << 20;
constexpr gsize kKeptTotal = gsize(512) << 20;

struct KeptBlock {
  guint8 *data;
  bool in_use;
};

std::mutex g_kept_lock;  // guards the kept blocks and their total
// By size; never destroyed, so that the blocks stay reachable until the process ends.
std::map<guint, KeptBlock> &g_kept = *new std::map<guint, KeptBlock>;
gsize g_kept_bytes = 0;

// Frees the kept blocks no buffer holds. Called with g_kept_lock held.
void drop_unused_blocks() {
  std::erase_if(g_kept, [](const auto &entry) {
    const auto &[size, block] = entry;
    if (block.in_use)
      return false;
    g_free(block.data);
    g_kept_bytes -= size;
    return true;
  });
}

void return_block(gpointer data) noexcept {
  std::lock_guard<std::mutex> guard(g_kept_lock);
  for (auto &[size, block] : g_kept) {
    if (block.data == data) {
      block.in_use = false;
      return;
    }
  }
  std::abort();  // not a kept block
}

PmfFlowReturn alloc_kept(PmfPad *, guint64 offset, guint size, PmfCaps *caps,
                         PmfBuffer **buf) noexcept {
  guint8 *data = nullptr;
  if (size >= kKeptBlockSize) {
    std::lock_guard<std::mutex> guard(g_kept_lock);
    if (!g_kept.contains(size) && g_kept_bytes + size > kKeptTotal)
      drop_unused_blocks();
    KeptBlock &block = g_kept.try_emplace(size, KeptBlock{nullptr, false}).first->second;
    if (!block.in_use) {
      if (!block.data) {
        block.data = static_cast<guint8 *>(g_malloc(size));
        g_kept_bytes += size;
      }
      block.in_use = true;
      data = block.data;
    }
  }
  PmfBuffer *buffer;
  if (data) {
    buffer = pmf_buffer_new();
    PMF_BUFFER_DATA(buffer) = PMF_BUFFER_MALLOCDATA(buffer) = data;
    PMF_BUFFER_FREE_FUNC(buffer) = return_block;
    PMF_BUFFER_SIZE(buffer) = size;
  } else {
    buffer = pmf_buffer_new_and_alloc(size);
  }
  PMF_BUFFER_OFFSET(buffer) = offset;
  pmf_buffer_set_caps(buffer, caps);
  *buf = buffer;
  return PMF_FLOW_OK;
}

}  // namespace

void init() {
  static const bool done = [] {
    g_log_set_default_handler(abort_on_misuse, nullptr);
    pmf_init(nullptr, nullptr);
    return true;
  }();
  (void)done;
}

PmfBuffer *take_buffer(Input &input, std::size_t len) {
  std::size_t got = 0;
  const std::uint8_t *run = input.bytes(len, &got);
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(got));
  if (got > 0)
    std::memcpy(PMF_BUFFER_DATA(buffer), run, got);
  return buffer;
}

void release_last_ref(gpointer object) {
  gpointer watch = object;
  g_object_add_weak_pointer(G_OBJECT(object), &watch);
  g_object_unref(object);
  PMF_FUZZ_CHECK(watch == nullptr);
}

ElementHarness::ElementHarness(PmfElement *element, PmfPadChainFunction take, const char *sink_name,
                               const char *src_name, PmfPadEventFunction take_event)
    : element_(PMF_ELEMENT(pmf_object_ref_sink(element))) {
  upstream_ = pmf_pad_new("src", PMF_PAD_SRC);
  downstream_ = pmf_pad_new("sink", PMF_PAD_SINK);
  pmf_pad_set_chain_function(downstream_, take);
  pmf_pad_set_event_function(downstream_, take_event ? take_event : drop_event);
  pmf_pad_set_getcaps_function(downstream_, any_caps);
  pmf_pad_set_bufferalloc_function(downstream_, alloc_kept);
  sinkpad_ = pmf_element_get_static_pad(element_, sink_name);
  if (sinkpad_ == nullptr) {
    sinkpad_ = pmf_element_get_request_pad(element_, sink_name);
    requested_ = true;
  }
  PMF_FUZZ_CHECK(sinkpad_ != nullptr);
  srcpad_ = pmf_element_get_static_pad(element_, src_name);
  PMF_FUZZ_CHECK(pmf_pad_link(upstream_, sinkpad_) == PMF_PAD_LINK_OK);
  PMF_FUZZ_CHECK(pmf_pad_link(srcpad_, downstream_) == PMF_PAD_LINK_OK);
  pmf_pad_set_active(upstream_, TRUE);
  pmf_pad_set_active(downstream_, TRUE);
  pmf_element_set_state(element_, PMF_STATE_PLAYING);
}

ElementHarness::~ElementHarness() {
  pmf_element_set_state(element_, PMF_STATE_NULL);
  pmf_pad_set_active(upstream_, FALSE);
  pmf_pad_set_active(downstream_, FALSE);
  pmf_pad_unlink(upstream_, sinkpad_);
  pmf_pad_unlink(srcpad_, downstream_);
  if (requested_)
    pmf_element_release_request_pad(element_, sinkpad_);
  pmf_object_unref(sinkpad_);
  pmf_object_unref(srcpad_);
  pmf_object_unref(upstream_);
  pmf_object_unref(downstream_);
  release_last_ref(element_);
}

TempFile::TempFile(const std::uint8_t *data, std::size_t size) {
  gchar *dir = g_dir_make_tmp("pmf-fuzz-XXXXXX", NULL);
  PMF_FUZZ_CHECK(dir != NULL);
  dir_ = dir;
  g_free(dir);
  path_ = dir_ + "/input";
  PMF_FUZZ_CHECK(g_file_set_contents(path_.c_str(), reinterpret_cast<const gchar *>(data),
                                     gssize(size), NULL));
}

TempFile::~TempFile() {
  g_unlink(path_.c_str());
  g_rmdir(dir_.c_str());
}

void play_chain(PmfElement *source, PmfElement *element) {
  PmfElement *pipeline = pmf_pipeline_new(NULL);
  PmfElement *sink = pmf_element_factory_make("fakesink", NULL);
  PMF_FUZZ_CHECK(sink != NULL);
  pmf_bin_add_many(PMF_BIN(pipeline), source, element, sink, NULL);
  PMF_FUZZ_CHECK(pmf_element_link_many(source, element, sink, NULL));
  PmfBus *bus = pmf_element_get_bus(pipeline);
  if (pmf_element_set_state(pipeline, PMF_STATE_PLAYING) != PMF_STATE_CHANGE_FAILURE) {
    PmfMessage *message =
        pmf_bus_timed_pop_filtered(bus, pmf::test::bound(10 * PMF_SECOND),
                                   PmfMessageType(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
    if (message)
      pmf_message_unref(message);
  }
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(bus);
  pmf_object_unref(pipeline);
}

}  // namespace pmf::fuzz
