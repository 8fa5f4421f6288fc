// "bz2enc": compresses a byte stream into one bzip2 stream per run up to end of stream.
#include "plugins-teskor/ext/bz2/pmfbz2enc.h"

#include <pmf/cxx/ref.h>

#include <cstring>

#include "plugins-teskor/ext/bz2/bz2stream.h"

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_bz2enc_debug);
// The logging macros below write to this category unless told otherwise.
#define PMF_CAT_DEFAULT pmf_bz2enc_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS("application/x-bzip"));

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_BLOCK_SIZE, PROP_BUFFER_SIZE };

constexpr guint kDefaultBlockSize = 6;
constexpr guint kDefaultBufferSize = 1024;

}  // namespace

G_DEFINE_TYPE(PmfBz2enc, pmf_bz2enc, PMF_TYPE_ELEMENT)

namespace {

using pmf::bz2::request_size;
using pmf::bz2::total_out;

// Can be called in any state, since |ready| tells whether the library holds memory for the stream.
// Compressed data not yet fetched is lost, so drain() has to run first if it is wanted.
void compress_end(PmfBz2enc *b) {
  if (b->ready) {
    BZ2_bzCompressEnd(&b->stream);
    std::memset(&b->stream, 0, sizeof b->stream);
    b->ready = FALSE;
  }
}

// Ends a running compressor and starts a new one, whose stream starts at offset 0.
void compress_init(PmfBz2enc *b) {
  compress_end(b);
  b->offset = 0;
  // The block size counts in units of 100,000 bytes, so the default of 6 compresses blocks of
  // 600,000 bytes. The last two arguments select no log output and the library's default work
  // factor.
  const int result = BZ2_bzCompressInit(&b->stream, int(b->block_size), 0, 0);
  if (result != BZ_OK) {
    PMF_ELEMENT_ERROR(b, CORE, FAILED, (nullptr), ("Failed to start compression."));
    // |ready| is still FALSE here, so chain() and drain() refuse to work until a later start
    // succeeds.
    return;
  }
  b->ready = TRUE;
}

// An output buffer of "buffer-size" bytes at the stream's current offset.
PmfFlowReturn alloc_output(PmfBz2enc *b, PmfBuffer **out) {
  pmf::CapsRef caps(pmf::kAdopt, pmf_pad_get_negotiated_caps(b->src));
  // The buffer asked for never exceeds G_MAXINT bytes, even if the property is set higher.
  return pmf_pad_alloc_buffer(b->src, b->offset, request_size(b->buffer_size), caps.get(), out);
}

// Shrinks |out| to the |produced| bytes the compressor wrote into it, numbers it and pushes it.
PmfFlowReturn push_output(PmfBz2enc *b, PmfBuffer *out, guint produced) {
  PMF_BUFFER_SIZE(out) = produced;
  // The library's count already includes this buffer, so its start lies |produced| bytes back:
  // with 2500 bytes written in total and 452 of them here, the offset is 2048.
  PMF_BUFFER_OFFSET(out) = total_out(b->stream) - produced;
  const PmfFlowReturn ret = pmf_pad_push(b->src, out);
  // The offset used for allocation moves only when the buffer was accepted, while the library's
  // own count has moved in either case.
  if (ret == PMF_FLOW_OK)
    b->offset += produced;
  return ret;
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *in) noexcept {
  // Feeds one input buffer to the compressor. Bzip2 works on whole blocks, so many calls push
  // nothing and a later one pushes a run of buffers; what remains inside the library comes out in
  // later calls or in drain().
  auto *b = PMF_BZ2ENC(PMF_PAD_PARENT(pad));
  // Takes over the caller's reference, so the input is released on every return path and stays
  // alive while |next_in| points into it.
  pmf::MiniObjectRef<PmfBuffer> input(pmf::kAdopt, in);
  if (!b->ready) {
    PMF_ELEMENT_ERROR(b, LIBRARY, FAILED, (nullptr), ("Compressor not ready."));
    return PMF_FLOW_WRONG_STATE;
  }
  b->stream.next_in = reinterpret_cast<char *>(PMF_BUFFER_DATA(in));
  b->stream.avail_in = PMF_BUFFER_SIZE(in);
  PmfFlowReturn ret = PMF_FLOW_OK;
  // Unlike the decoder's loop, this one ends with the input: compressed bytes that did not fit the
  // last buffer wait in the library for the next call.
  while (b->stream.avail_in > 0) {
    PmfBuffer *out = nullptr;
    ret = alloc_output(b, &out);
    if (ret != PMF_FLOW_OK) {
      // The stream cannot go on after this, so its pending data is dropped and a new one starts at
      // offset 0.
      compress_init(b);
      return ret;
    }
    b->stream.next_out = reinterpret_cast<char *>(PMF_BUFFER_DATA(out));
    b->stream.avail_out = PMF_BUFFER_SIZE(out);
    const int result = BZ2_bzCompress(&b->stream, BZ_RUN);
    // BZ_RUN_OK is the only success code for BZ_RUN.
    if (result != BZ_RUN_OK) {
      PMF_ELEMENT_ERROR(b, STREAM, ENCODE, (nullptr),
                        ("Failed to compress data (error code %i)", result));
      // The restart comes before the unref, so that the stream record no longer points into |out|
      // when it is released.
      compress_init(b);
      pmf_buffer_unref(out);
      return PMF_FLOW_ERROR;
    }
    const guint produced = PMF_BUFFER_SIZE(out) - b->stream.avail_out;
    // With output space left unused, the compressor has taken all the input into its current
    // block, and there is nothing to push yet.
    if (produced == 0) {
      pmf_buffer_unref(out);
      break;
    }
    ret = push_output(b, out, produced);
    if (ret != PMF_FLOW_OK)
      break;
  }
  // The stream must not point into the input once it is released.
  b->stream.next_in = nullptr;
  // drain() relies on this zero as well: its BZ_FINISH calls must not find any input left over.
  b->stream.avail_in = 0;
  return ret;
}

// Finishes the bzip2 stream; TRUE when its end marker was pushed.
bool drain(PmfBz2enc *b) {
  if (!b->ready)
    return false;
  // Each pass fetches one buffer of the remaining output. A run without any input still gives a
  // valid empty bzip2 stream of 14 bytes.
  for (;;) {
    PmfBuffer *out = nullptr;
    PmfFlowReturn ret = alloc_output(b, &out);
    if (ret != PMF_FLOW_OK) {
      PMF_DEBUG_OBJECT(b, "pad alloc on EOS failed: %s", pmf_flow_get_name(ret));
      return false;
    }
    b->stream.next_out = reinterpret_cast<char *>(PMF_BUFFER_DATA(out));
    b->stream.avail_out = PMF_BUFFER_SIZE(out);
    // Once finishing has begun, the library expects the same action on each call and no new input
    // until it returns BZ_STREAM_END; BZ_FINISH_OK means that more output is waiting.
    const int result = BZ2_bzCompress(&b->stream, BZ_FINISH);
    if (result != BZ_FINISH_OK && result != BZ_STREAM_END) {
      PMF_ELEMENT_ERROR(b, STREAM, ENCODE, (nullptr),
                        ("Failed to finish to compress (error code %i).", result));
      pmf_buffer_unref(out);
      return false;
    }
    const guint produced = PMF_BUFFER_SIZE(out) - b->stream.avail_out;
    // A pass without output is treated as a failure, which also keeps the loop from running on
    // without progress.
    if (produced == 0) {
      pmf_buffer_unref(out);
      return false;
    }
    ret = push_output(b, out, produced);
    if (ret != PMF_FLOW_OK) {
      PMF_DEBUG_OBJECT(b, "push on EOS failed: %s", pmf_flow_get_name(ret));
      return false;
    }
    // Tested only after the push, because the call that reports the end also delivers the last
    // bytes.
    if (result == BZ_STREAM_END)
      return true;
  }
}

// Streaming thread.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *b = PMF_BZ2ENC(PMF_PAD_PARENT(pad));
  // Only the end of the stream needs work here; other events take the default path and leave the
  // compressor alone.
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_EOS)
    return pmf_pad_event_default(pad, event);
  // The order matters: the rest of the stream has to go out before the end-of-stream event, and
  // the restart would throw away whatever was not drained.
  const bool drained = drain(b);
  const gboolean forwarded = pmf_pad_event_default(pad, event);
  // Runs whether or not the drain succeeded, so data after this event starts a fresh stream at
  // offset 0.
  compress_init(b);
  // The event is forwarded even after a failed drain, but the caller is then told FALSE.
  return drained ? forwarded : FALSE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *b = PMF_BZ2ENC(object);
  switch (prop_id) {
    case PROP_BLOCK_SIZE:
      // A new bzip2 stream: what the old one still held is dropped with it.
      b->block_size = g_value_get_uint(value);
      compress_init(b);
      break;
    case PROP_BUFFER_SIZE:
      // Takes effect with the next output buffer; the running compressor is not touched.
      b->buffer_size = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *b = PMF_BZ2ENC(object);
  switch (prop_id) {
    case PROP_BLOCK_SIZE:
      g_value_set_uint(value, b->block_size);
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
  compress_end(PMF_BZ2ENC(object));
  G_OBJECT_CLASS(pmf_bz2enc_parent_class)->finalize(object);
}

}  // namespace

static void pmf_bz2enc_class_init(PmfBz2encClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // The range 1 to 9 is the one BZ2_bzCompressInit() accepts; other values make it fail.
  g_object_class_install_property(
      object_class, PROP_BLOCK_SIZE,
      g_param_spec_uint("block-size", "Block size", "Block size", 1, 9, kDefaultBlockSize, flags));
  // The minimum of 1 matters: an empty output buffer could take no data, and both loops would stop
  // at it.
  g_object_class_install_property(object_class, PROP_BUFFER_SIZE,
                                  g_param_spec_uint("buffer-size", "Buffer size", "Buffer size", 1,
                                                    G_MAXUINT, kDefaultBufferSize, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "BZ2 encoder", "Codec/Encoder",
                                       "Compresses streams",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_bz2enc_init(PmfBz2enc *b) {
  b->sink = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(b->sink, chain);
  pmf_pad_set_event_function(b->sink, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(b), b->sink);

  b->src = pmf_pad_new_from_static_template(&src_template, "src");
  // Whatever came in, what goes out is a bzip2 stream.
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_copy(pmf_pad_get_pad_template_caps(b->src)));
  // The source caps are set once here, so alloc_output() finds them on the pad from the first
  // buffer on.
  pmf_pad_set_caps(b->src, caps.get());
  pmf_pad_use_fixed_caps(b->src);
  pmf_element_add_pad(PMF_ELEMENT(b), b->src);

  // The block size and |ready| must be set before compress_init() below, which reads both: a block
  // size of 0 would make the start fail.
  b->block_size = kDefaultBlockSize;
  b->buffer_size = kDefaultBufferSize;
  b->ready = FALSE;
  std::memset(&b->stream, 0, sizeof b->stream);
  compress_init(b);
}
