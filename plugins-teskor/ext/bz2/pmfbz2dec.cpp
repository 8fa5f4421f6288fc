// "bz2dec": decompresses bzip2 streams and types what they hold from the first output buffer.
#include "plugins-teskor/ext/bz2/pmfbz2dec.h"

#include <pmf/base/pmftypefindhelper.h>
#include <pmf/cxx/ref.h>

#include <cstring>

#include "plugins-teskor/ext/bz2/bz2stream.h"

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_bz2dec_debug);
// The logging macros below write to this category unless told otherwise.
#define PMF_CAT_DEFAULT pmf_bz2dec_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS("application/x-bzip"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_FIRST_BUFFER_SIZE, PROP_BUFFER_SIZE };

constexpr guint kDefaultFirstBufferSize = 1024;
constexpr guint kDefaultBufferSize = 1024;

}  // namespace

G_DEFINE_TYPE(PmfBz2dec, pmf_bz2dec, PMF_TYPE_ELEMENT)

namespace {

using pmf::bz2::request_size;

// Can be called in any state: |ready| tells whether the library holds memory for the stream.
// Clearing the record also drops the input and output pointers, so a caller that still needs them
// must save them first.
void decompress_end(PmfBz2dec *b) {
  if (b->ready) {
    BZ2_bzDecompressEnd(&b->stream);
    std::memset(&b->stream, 0, sizeof b->stream);
    b->ready = FALSE;
  }
  b->finished = FALSE;
}

// Starts a new decompressor for the next stream of the same data: the output offsets run on
// and the type found on the first stream stays.
bool decompress_start(PmfBz2dec *b) {
  decompress_end(b);
  // The cleared record has null allocator hooks, which makes the library use malloc and free. The
  // two zeros select no log output and the faster algorithm, which needs more memory. On failure
  // |ready| stays FALSE and chain() refuses data.
  if (BZ2_bzDecompressInit(&b->stream, 0, 0) != BZ_OK) {
    PMF_ELEMENT_ERROR(b, CORE, FAILED, (nullptr), ("Failed to start decompression."));
    return false;
  }
  b->ready = TRUE;
  return true;
}

// Ends a running decompressor and starts a new one, whose output starts at offset 0.
void decompress_init(PmfBz2dec *b) {
  // Offset 0 also marks the next output as the first one, so chain() uses the first buffer size
  // and looks for the type again.
  b->offset = 0;
  decompress_start(b);
}

// Types the first output of the data and keeps the type on the source pad.
void type_find(PmfBz2dec *b, PmfBuffer *out) {
  // Finding no type is not an error: the buffer is then pushed without caps from here.
  pmf::CapsRef caps(pmf::kAdopt, pmf_type_find_helper_for_buffer(PMF_OBJECT(b), out, nullptr));
  if (!caps) {
    PMF_DEBUG_OBJECT(b, "no type found for the first %u bytes", PMF_BUFFER_SIZE(out));
    return;
  }
  PMF_DEBUG_OBJECT(b, "type found: %" PMF_PTR_FORMAT, caps.get());
  // The caps go on this buffer, which was allocated before they were known, and on the pad, where
  // chain() reads them for the allocation of later buffers.
  pmf_buffer_set_caps(out, caps.get());
  pmf_pad_set_caps(b->src, caps.get());
  pmf_pad_use_fixed_caps(b->src);
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *in) noexcept {
  // Feeds one input buffer to the decompressor and pushes output until nothing more comes. With
  // both sizes at 1024, 2500 bytes of data leave as buffers of 1024, 1024 and 452 bytes at offsets
  // 0, 1024 and 2048.
  auto *b = PMF_BZ2DEC(PMF_PAD_PARENT(pad));
  // Takes over the caller's reference, so the input is released on every return path and stays
  // alive while |next_in| points into it.
  pmf::MiniObjectRef<PmfBuffer> input(pmf::kAdopt, in);
  if (!b->ready) {
    PMF_ELEMENT_ERROR(b, LIBRARY, FAILED, (nullptr), ("Decompressor not ready."));
    return PMF_FLOW_WRONG_STATE;
  }
  // The stream before this buffer ended: what follows is the next one.
  if (b->finished && PMF_BUFFER_SIZE(in) > 0 && !decompress_start(b))
    return PMF_FLOW_ERROR;
  b->stream.next_in = reinterpret_cast<char *>(PMF_BUFFER_DATA(in));
  b->stream.avail_in = PMF_BUFFER_SIZE(in);
  PmfFlowReturn ret = PMF_FLOW_OK;
  // The loop does not stop when the input is used up, because the library can still hold
  // decompressed bytes that did not fit the last output buffer.
  for (;;) {
    PmfBuffer *out = nullptr;
    pmf::CapsRef caps(pmf::kAdopt, pmf_pad_get_negotiated_caps(b->src));
    // The offset runs on across joined streams, so only the first output of the whole data gets
    // the first size. A stream that decodes to nothing leaves the offset at 0, and the next one
    // then supplies the first buffer.
    const guint size = b->offset == 0 ? b->first_buffer_size : b->buffer_size;
    ret = pmf_pad_alloc_buffer(b->src, b->offset, request_size(size), caps.get(), &out);
    if (ret != PMF_FLOW_OK) {
      PMF_DEBUG_OBJECT(b, "pad alloc failed: %s", pmf_flow_get_name(ret));
      // What the decompressor held is dropped, and the next input must begin a new bzip2 stream.
      decompress_init(b);
      return ret;
    }
    b->stream.next_out = reinterpret_cast<char *>(PMF_BUFFER_DATA(out));
    b->stream.avail_out = PMF_BUFFER_SIZE(out);
    const int result = BZ2_bzDecompress(&b->stream);
    // Input that does not begin with the bzip2 signature ends up here too, with
    // BZ_DATA_ERROR_MAGIC.
    if (result != BZ_OK && result != BZ_STREAM_END) {
      PMF_ELEMENT_ERROR(b, STREAM, DECODE, (nullptr),
                        ("Failed to decompress data (error code %i).", result));
      // The restart comes before the unref, so that the stream record no longer points into |out|
      // when it is released.
      decompress_init(b);
      pmf_buffer_unref(out);
      return PMF_FLOW_ERROR;
    }
    // The library counts |avail_out| down as it writes: a 1024-byte buffer with 572 bytes left
    // holds 452.
    const guint produced = PMF_BUFFER_SIZE(out) - b->stream.avail_out;
    if (produced == 0) {
      pmf_buffer_unref(out);
    } else {
      // The buffer is cut to the bytes written, as the rest of its memory holds no output.
      PMF_BUFFER_SIZE(out) = produced;
      PMF_BUFFER_OFFSET(out) = b->offset;
      if (b->offset == 0)
        type_find(b, out);
      ret = pmf_pad_push(b->src, out);
      if (ret != PMF_FLOW_OK) {
        // The end of the stream is recorded even when the push fails, because a decompressor that
        // has reached its end takes no more data and must be restarted for the next input.
        b->finished = result == BZ_STREAM_END;
        break;
      }
      b->offset += produced;
    }
    if (result == BZ_STREAM_END) {
      // Bytes after the end of a stream start the next one.
      if (b->stream.avail_in == 0) {
        b->finished = TRUE;
        break;
      }
      // decompress_start() clears the stream record, so the position in the input is saved here
      // and put back after it.
      char *next_in = b->stream.next_in;
      const unsigned int avail_in = b->stream.avail_in;
      if (!decompress_start(b)) {
        ret = PMF_FLOW_ERROR;
        break;
      }
      b->stream.next_in = next_in;
      b->stream.avail_in = avail_in;
      continue;
    }
    // Output space was available and stayed unused, so the decompressor has consumed the input and
    // needs more.
    if (produced == 0)
      break;
  }
  // The input is released on return, and the stream must not keep pointing into it.
  b->stream.next_in = nullptr;
  b->stream.avail_in = 0;
  return ret;
}

// Application thread.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // The parent class goes first, as the decompressor belongs to the streaming thread and may only
  // be restarted once data has stopped flowing.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_bz2dec_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY && ret == PMF_STATE_CHANGE_SUCCESS)
    decompress_init(PMF_BZ2DEC(element));
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *b = PMF_BZ2DEC(object);
  switch (prop_id) {
    case PROP_FIRST_BUFFER_SIZE:
      // Only read while the offset is 0, so a change after the first output has no effect until
      // the decompressor is reset.
      b->first_buffer_size = g_value_get_uint(value);
      break;
    case PROP_BUFFER_SIZE:
      b->buffer_size = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *b = PMF_BZ2DEC(object);
  switch (prop_id) {
    case PROP_FIRST_BUFFER_SIZE:
      g_value_set_uint(value, b->first_buffer_size);
      break;
    case PROP_BUFFER_SIZE:
      g_value_set_uint(value, b->buffer_size);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // The library's memory must be freed before the parent's finalize, after which the instance is
  // gone.
  decompress_end(PMF_BZ2DEC(object));
  G_OBJECT_CLASS(pmf_bz2dec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_bz2dec_class_init(PmfBz2decClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // The minimum of 1 matters for both sizes: an empty output buffer could take no data, and
  // chain() would read that as the input being used up.
  g_object_class_install_property(
      object_class, PROP_FIRST_BUFFER_SIZE,
      g_param_spec_uint(
          "first-buffer-size", "Size of first buffer",
          "Size of first buffer (used to determine the mime type of the uncompressed data)", 1,
          G_MAXUINT, kDefaultFirstBufferSize, flags));
  g_object_class_install_property(object_class, PROP_BUFFER_SIZE,
                                  g_param_spec_uint("buffer-size", "Buffer size", "Buffer size", 1,
                                                    G_MAXUINT, kDefaultBufferSize, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "BZ2 decoder", "Codec/Decoder",
                                       "Decodes compressed streams",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_bz2dec_init(PmfBz2dec *b) {
  b->sink = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(b->sink, chain);
  pmf_element_add_pad(PMF_ELEMENT(b), b->sink);

  b->src = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_element_add_pad(PMF_ELEMENT(b), b->src);

  b->first_buffer_size = kDefaultFirstBufferSize;
  b->buffer_size = kDefaultBufferSize;
  // |ready| must be FALSE before decompress_init(), which would otherwise try to end a
  // decompressor that was never started.
  b->ready = FALSE;
  b->finished = FALSE;
  std::memset(&b->stream, 0, sizeof b->stream);
  decompress_init(b);
}
