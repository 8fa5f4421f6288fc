// The RealPlayer codec libraries as the real module's decoders see them: the records they
// exchange with the codecs (host byte order; layouts fixed by the libraries), the entry
// points, and the search for a library along a list of directories and file names.
//
// Threads: plain functions; the search opens modules with GModule, which is thread-safe.
#pragma once

#include <glib-object.h>
#include <gmodule.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _PmfCaps PmfCaps;
struct _PmfDebugCategory;

namespace pmf::real {

// The 36-byte initialisation block of the RealVideo codecs.
struct RVInitBlock {
  guint16 unk1;  // 11
  guint16 width;
  guint16 height;
  guint16 unk3;  // 0
  guint32 unk2;  // 0
  guint32 subformat;
  guint32 unk5;  // 1
  guint32 format;
  guint32 unk6[3];  // 0
};
static_assert(sizeof(RVInitBlock) == 36);

// The 40-byte custom message that carries a RealVideo stream's codec data.
struct RVCustomMessage {
  guint32 type;  // 0x24
  guint32 msg;   // ((subformat >> 16) & 7) + 1
  guint32 *data;
  guint32 extra[6];
};
static_assert(sizeof(RVCustomMessage) == 40 && offsetof(RVCustomMessage, data) == 8);

// What goes into one RealVideo transform.
struct RVInData {
  guint32 datalen;
  gint32 interpolate;
  gint32 nfragments;
  const guint8 *fragments;
  guint32 flags;
  guint32 timestamp;
};
static_assert(sizeof(RVInData) == 32 && offsetof(RVInData, fragments) == 16 &&
              offsetof(RVInData, timestamp) == 28);

// What one RealVideo transform reports.
struct RVOutData {
  guint32 frames;
  guint32 notes;
  guint32 timestamp;
  guint32 width;
  guint32 height;
};
static_assert(sizeof(RVOutData) == 20);

// The 32-byte initialisation record of the RealAudio codecs.
struct RAInit {
  guint32 samplerate;
  guint16 width;
  guint16 channels;
  guint16 quality;  // 100
  guint16 pad;
  guint32 leaf_size;
  guint32 packet_size;
  guint32 datalen;
  const guint8 *data;
};
static_assert(sizeof(RAInit) == 32 && offsetof(RAInit, data) == 24);

// RealVideo entry points.
using RVInitFunc = guint32 (*)(gpointer init, gpointer *context);
using RVFreeFunc = guint32 (*)(gpointer context);
using RVTransformFunc = guint32 (*)(const guint8 *in, guint8 *out, RVInData *in_data,
                                    RVOutData *out_data, gpointer context);
using RVMessageFunc = guint32 (*)(RVCustomMessage *msg, gpointer context);

// RealAudio entry points (results 16-bit, 0 = success).
using RADecodeFunc = guint16 (*)(gpointer context, const guint8 *in, guint32 in_len, guint8 *out,
                                 guint32 *out_len, guint32 user);
using RACloseCodecFunc = guint16 (*)(gpointer context);
using RAFreeDecoderFunc = guint16 (*)(gpointer context);
using RAInitDecoderFunc = guint16 (*)(gpointer context, gpointer init);
using RAOpenCodec2Func = guint16 (*)(gpointer *context, const gchar *path);
using RASetFlavorFunc = guint16 (*)(gpointer context, guint16 flavor);
using SetDLLAccessPathFunc = void (*)(const gchar *path);

// The entries of a ':'-separated list, empty ones left out.
std::vector<std::string> split_list(const gchar *list);

// The custom message data for |codec_data| (at least 8 bytes): |codec_data|'s size - 6
// words, zero-filled, holding width, height, then each byte from byte 8 on times 4.
std::vector<guint32> custom_message_data(guint width, guint height, const guint8 *codec_data,
                                         std::size_t size);

// The message value of a subformat.
constexpr guint32 custom_message_value(guint32 subformat) {
  return ((subformat >> 16) & 7) + 1;
}

// The sizes of a RealVideo input buffer: a count byte N, N + 1 fragment descriptors of 8
// bytes, then the coded data.
struct RVInputLayout {
  guint32 count;  // N, the count byte
  std::size_t table_size;
  std::size_t data_size;
};
// False when the buffer is empty or shorter than its own fragment table.
bool rv_input_layout(const guint8 *data, std::size_t size, RVInputLayout *out);

// Looks up the function |name| in |module|; false when it is missing.
template <typename F>
bool find_symbol(GModule *module, const char *name, F *out) {
  gpointer p = nullptr;
  if (!g_module_symbol(module, name, &p) || !p)
    return false;
  *out = reinterpret_cast<F>(p);
  return true;
}

// A version a decoder may serve, and whether a library for it was found.
struct VersionFound {
  gint version;
  gboolean valid;
};
// Caps of one structure |name| whose integer list |field| holds the versions found, in the
// order given; empty caps when none was (transfer full).
PmfCaps *versions_caps(const gchar *name, const gchar *field, const VersionFound *versions,
                       std::size_t count);

// The first library that opens (lazy binding) among the directories of |paths| and the
// names of |names|, tried directory by directory; |*dir| receives its directory. NULL when
// none opens. Each path is logged in |category| for |object| after |trying| ("trying %s"),
// then whether it is missing (at |missing_level|) or would not open (an error).
GModule *open_first(const gchar *paths, const gchar *names, std::string *dir,
                    _PmfDebugCategory *category, GObject *object, const gchar *trying,
                    int missing_level);

}  // namespace pmf::real
