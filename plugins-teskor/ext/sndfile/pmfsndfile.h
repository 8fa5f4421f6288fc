/* What "sfsrc" and "sfsink" share: the caps of their one pad, the container and sample-coding
 * enumerations built from libsndfile's own lists, the in-memory sample layout the caps choose,
 * and the fixation of the sample fields. */
#pragma once

#include <pmf/pmf.h>
#include <sndfile.h>

#include <string>

G_BEGIN_DECLS

#define PMF_SF_AUDIO_CAPS                                                           \
  "audio/x-raw-float, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "       \
  "endianness = (int) BYTE_ORDER, width = (int) 32; "                               \
  "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "         \
  "endianness = (int) BYTE_ORDER, width = (int) {16, 32}, depth = (int) {16, 32}, " \
  "signed = (boolean) true"

/* The library's container formats ("PmfSndfileMajorTypes") and sample codings
 * ("PmfSndfileMinorTypes"), registered on first use from its lists. */
GType pmf_sf_major_types_get_type(void);
GType pmf_sf_minor_types_get_type(void);

G_END_DECLS

namespace pmf::sndfile {

// The nick of a container format whose extension |extension| equals |previous_nick|, the
// nick of the entry before it: that nick, "-" and the format's |name|, with every character
// other than letters, digits and "-" made "-". Any other extension is the nick as it is.
std::string major_nick(const char *extension, const char *previous_nick, const char *name);

// The nick of a sample coding: its |name| in lower case, every character other than lower-case
// letters, digits and "-" made "-".
std::string minor_nick(const char *name);

// How samples lie in memory, as the caps choose it.
enum class SampleLayout { kNone, kInt16, kInt32, kFloat };

// The layout of the caps structure |s| ("audio/x-raw-int" of width 16 or 32, any other of
// width 32) and its bytes per sample; kNone when it has none of them or no integer width.
SampleLayout layout_of(const PmfStructure *s, gint *sample_bytes);

// Fixes "width" nearest 16 and, where present, "depth" nearest the width rounded up to a
// multiple of 8, "signed" true and "endianness" nearest 1234.
void fixate_sample_fields(PmfStructure *s);

// Closes |file| of |element|, posting the close error when the library reports one.
void close_file(PmfElement *element, SNDFILE *file, const char *location);

// Stores a copy of |value| in |*location| unless |file| is open, in which case the element
// |element_name| warns and keeps the old value. Caller holds the element's object lock.
void set_location(gchar **location, const SNDFILE *file, const GValue *value,
                  const char *element_name);

}  // namespace pmf::sndfile
