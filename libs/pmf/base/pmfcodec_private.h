// What the encoder and decoder base classes share: the latency they add and its query, their
// two pads with the functions of the base class, and source caps set once.
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

namespace pmf::detail {

// The latency a codec adds to upstream's: set by the subclass from any thread, read by
// latency queries from any thread.
class CodecLatency {
 public:
  // Any thread, takes the lock; posts a latency message from |element| after dropping it.
  void set(PmfElement *element, PmfClockTime latency) PMF_EXCLUDES(lock_);
  // Any thread, takes the lock.
  PmfClockTime get() PMF_EXCLUDES(lock_);

 private:
  Mutex lock_;  // guards latency_
  PmfClockTime latency_ PMF_GUARDED_BY(lock_) = 0;
};

// Answers the LATENCY |query| with upstream's answer through |sinkpad| and |latency| added to
// both bounds that are known. FALSE when upstream does not answer. Any thread, no lock held.
gboolean answer_latency(PmfPad *sinkpad, PmfQuery *query, PmfClockTime latency);

// The functions of a codec's pads; a slot left NULL keeps the pad's default.
struct CodecPadFunctions {
  PmfPadSetCapsFunction setcaps;
  PmfPadGetCapsFunction getcaps;
  PmfPadChainFunction chain;
  PmfPadEventFunction event;
  PmfPadQueryFunction src_query;
};

// Makes the "sink" and "src" pads of |element| from the templates of |element_class| with
// |functions|, the source pad's caps fixed; false (with a critical) when a template is
// missing. Instance set-up.
bool add_codec_pads(PmfElement *element, PmfElementClass *element_class,
                    const CodecPadFunctions &functions, PmfPad **sinkpad, PmfPad **srcpad);

// Sets |caps| (transfer none) on |srcpad| unless it has equal caps already: downstream hears
// of a format once, however often the subclass says it. Streaming thread.
gboolean set_src_caps_once(PmfPad *srcpad, PmfCaps *caps);

// Pushes |buffer| (transfer full) from |srcpad| with the pad's caps. Streaming thread.
PmfFlowReturn push_with_src_caps(PmfPad *srcpad, PmfBuffer *buffer);

// The calls both bases make into their subclass, for a codec instance type |Codec| whose class
// |Class| has start, stop, set_format and handle_buffer slots of the same shape; a slot left
// NULL succeeds (start, stop, set_format) or refuses data (handle_buffer).
template <typename Codec, typename Class>
struct CodecCalls {
  static Class *class_of(Codec *codec) {
    return reinterpret_cast<Class *>(reinterpret_cast<GTypeInstance *>(codec)->g_class);
  }

  // Application thread, before the pads activate.
  static bool start(Codec *codec) {
    return !class_of(codec)->start || class_of(codec)->start(codec);
  }
  // Application thread, after the pads stopped.
  static bool stop(PmfElement *element) {
    auto *codec = reinterpret_cast<Codec *>(element);
    return !class_of(codec)->stop || class_of(codec)->stop(codec);
  }
  // The sink pad's setcaps. Streaming thread, the sink pad's stream lock held.
  static gboolean setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
    ObjectRef<PmfElement> element(kAdopt, pmf_pad_get_parent_element(pad));
    if (!element)
      return FALSE;
    auto *codec = reinterpret_cast<Codec *>(element.get());
    return !class_of(codec)->set_format || class_of(codec)->set_format(codec, caps);
  }
  // The sink pad's chain. Streaming thread, the sink pad's stream lock held.
  static PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
    auto *codec = reinterpret_cast<Codec *>(PMF_PAD_PARENT(pad));
    if (!class_of(codec)->handle_buffer) {
      pmf_buffer_unref(buffer);
      return PMF_FLOW_NOT_SUPPORTED;
    }
    return class_of(codec)->handle_buffer(codec, buffer);
  }
};

}  // namespace pmf::detail
