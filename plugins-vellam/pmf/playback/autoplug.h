// What the decoding bins share: the raw caps at which decoding stops, the cache of factories
// that can take part in decoding, the accumulators of the auto-plugging signals and the value
// arrays those signals carry.
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include "plugins-vellam/pmf/playback/pmfplay-enum.h"

#include <vector>

namespace pmf::playback {

// The caps at which decoding stops unless the application says otherwise.
inline constexpr const char *kDefaultRawCaps =
    "video/x-raw-yuv; video/x-raw-rgb; video/x-raw-gray; audio/x-raw-int; audio/x-raw-float; "
    "text/plain; text/x-pango-markup; video/x-dvd-subpicture; subpicture/x-pgs";

// The default raw caps (transfer full).
PmfCaps *default_raw_caps();

// Decoders, demuxers, depayloaders and parsers of rank 64 or more, highest rank first, kept
// until the registry's feature list changes. Any thread.
class FactoryCache {
 public:
  FactoryCache();
  ~FactoryCache();
  FactoryCache(const FactoryCache &) = delete;
  FactoryCache &operator=(const FactoryCache &) = delete;

  // The cached factories whose sink templates can take |caps|, as a new value array of
  // element factories (transfer full).
  GValueArray *filter(const PmfCaps *caps);

 private:
  // Guards the two fields below.
  pmf::Mutex lock_;
  guint32 cookie_ PMF_GUARDED_BY(lock_) = 0;
  GList *factories_ PMF_GUARDED_BY(lock_) = nullptr;
};

// Accumulators of the signals "autoplug-continue" (stop at the first FALSE),
// "autoplug-factories" (the first handler's array), "autoplug-sort" (go on while handlers
// answer NULL) and "autoplug-select" (the first handler's answer). Values are stored only
// outside the emission's cleanup stage.
gboolean boolean_accumulator(GSignalInvocationHint *hint, GValue *result, const GValue *handler,
                             gpointer) noexcept;
gboolean array_accumulator(GSignalInvocationHint *hint, GValue *result, const GValue *handler,
                           gpointer) noexcept;
gboolean array_hasvalue_accumulator(GSignalInvocationHint *hint, GValue *result,
                                    const GValue *handler, gpointer) noexcept;
gboolean select_accumulator(GSignalInvocationHint *hint, GValue *result, const GValue *handler,
                            gpointer) noexcept;

// The ids of the auto-plugging signals, in the order the class records carry their slots.
struct AutoplugSignals {
  guint unknown_type;
  guint autoplug_continue;
  guint autoplug_factories;
  guint autoplug_sort;
  guint autoplug_select;
  guint drained;
};

// Class-record offsets of the handlers of those signals.
struct AutoplugSlots {
  glong unknown_type;
  glong autoplug_continue;
  glong autoplug_factories;
  glong autoplug_sort;
  glong autoplug_select;
  glong drained;
};

// Installs "unknown-type", "autoplug-continue", "-factories", "-sort", "-select" and
// "drained" on |type|, all run-last, with their accumulators.
AutoplugSignals install_autoplug_signals(GType type, const AutoplugSlots &slots);

// The class handlers that decide nothing: continue, no sorting, try the candidate.
gboolean autoplug_continue_default(PmfElement *, PmfPad *, PmfCaps *) noexcept;
GValueArray *autoplug_sort_default(PmfElement *, PmfPad *, PmfCaps *, GValueArray *) noexcept;
PmfAutoplugSelectResult autoplug_select_default(PmfElement *, PmfPad *, PmfCaps *,
                                                PmfElementFactory *) noexcept;

// The properties both bins have: "subtitle-encoding" and "expose-all-streams".
GParamSpec *subtitle_encoding_param_spec();
GParamSpec *expose_all_streams_param_spec();

// The GType of value arrays (GLib marks its macro deprecated).
GType value_array_type();
// The element factories of |array| (may be NULL), in order, each a new reference.
std::vector<PmfElementFactory *> factories_of(const GValueArray *array);
void value_array_free(GValueArray *array);

}  // namespace pmf::playback
