// The atom type table and its debug dumps.
#include "plugins-oskel/pmf/isomp4/qtdemuxtypes.h"

#include <pmf/base/pmfbytecursor.h>

#include "plugins-oskel/pmf/isomp4/qtdemuxlang.h"

// Describes the known QuickTime and ISO atoms in one table: a type code, a readable name, a flag
// telling containers from leaves, and an optional function that logs the start of the body. A
// reader looks a type up with qtdemux_type_get and gets a row in every case, then uses its flag
// and dump function. The dump functions share one signature, log at the given depth, and return
// FALSE when the body is too short for the fields they read. They keep no state, and the table is
// constant.
#define PMF_CAT_DEFAULT qtdemux_debug

namespace {

// An atom of unknown layout: its length.
gboolean qtdemux_dump_unknown(const guint8 *, gsize size, int depth) {
  // The width given with "%*s" and an empty string prints as many spaces as depth says, so nested
  // atoms are indented in the log. The data itself is not read, so a body of any length, even
  // zero, succeeds.
  PMF_LOG("%*s  length: %" G_GSIZE_FORMAT, depth, "", size);
  return TRUE;
}

// A full box: version and flags.
gboolean qtdemux_dump_box(const guint8 *data, gsize size, int depth) {
  // The first field read is the version word, so data has to point at the body, past the atom's
  // size and type.
  pmf::ByteCursor cursor(data, size);
  // Version and flags share one big-endian word, with the version in the top byte: 01 00 00 03 is
  // logged as 01000003, meaning version 1 and flags 3.
  const guint32 version_flags = cursor.u32_be();
  // The check comes after the read and before the logging, so a body of fewer than four bytes
  // gives FALSE and no line with a made-up value.
  if (!cursor.ok())
    return FALSE;
  PMF_LOG("%*s  version/flags: %08x", depth, "", version_flags);
  return TRUE;
}

// A full box holding a table: version, flags and the entry count the table announces.
gboolean qtdemux_dump_table(const guint8 *data, gsize size, int depth) {
  pmf::ByteCursor cursor(data, size);
  const guint32 version_flags = cursor.u32_be();
  // The second word is taken as the count. For a time-to-sample body starting 00 00 00 00 00 00 00
  // 02 the log shows version/flags 00000000 and 2 entries.
  const guint32 entries = cursor.u32_be();
  // One check covers both reads: a body of four to seven bytes has the first word but still fails,
  // and neither line is logged.
  if (!cursor.ok())
    return FALSE;
  PMF_LOG("%*s  version/flags: %08x", depth, "", version_flags);
  // The count is logged as the file states it. It is not compared with the size of the body, and
  // the entries are not read, so code that walks a table must check the bounds itself.
  PMF_LOG("%*s  n entries: %u", depth, "", entries);
  return TRUE;
}

}  // namespace

// The order of the rows does not matter for the result as long as each code appears once, except
// that the zero row must stay last: the lookup leaves it out of the search and returns it for
// unknown types. A container row marks an atom whose body is made of further atoms. The dump
// function is NULL in many rows, containers among them, so it has to be tested before it is
// called. A new full box can use qtdemux_dump_box, and one whose entry count directly follows the
// version word can use qtdemux_dump_table.
const QtNodeType qt_node_types[] = {
    {PMF_MAKE_FOURCC('m', 'o', 'o', 'v'), "movie", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('m', 'v', 'h', 'd'), "movie header", QT_FLAG_NONE, qtdemux_dump_box},
    {PMF_MAKE_FOURCC('c', 'l', 'i', 'p'), "clipping", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('t', 'r', 'a', 'k'), "track", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('u', 'd', 't', 'a'), "user data", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('c', 't', 'a', 'b'), "color table", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('t', 'k', 'h', 'd'), "track header", QT_FLAG_NONE, qtdemux_dump_box},
    {PMF_MAKE_FOURCC('c', 'r', 'g', 'n'), "clipping region", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('m', 'a', 't', 't'), "track matte", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('k', 'm', 'a', 't'), "compressed matte", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('e', 'd', 't', 's'), "edit", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('e', 'l', 's', 't'), "edit list", QT_FLAG_NONE, qtdemux_dump_table},
    {PMF_MAKE_FOURCC('l', 'o', 'a', 'd'), "track load settings", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('t', 'r', 'e', 'f'), "track reference", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('i', 'm', 'a', 'p'), "track input map", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC(' ', ' ', 'i', 'n'), "track input", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC(' ', ' ', 't', 'y'), "input type", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('m', 'd', 'i', 'a'), "media", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('m', 'd', 'h', 'd'), "media header", QT_FLAG_NONE, qtdemux_dump_box},
    {PMF_MAKE_FOURCC('h', 'd', 'l', 'r'), "handler reference", QT_FLAG_NONE, qtdemux_dump_box},
    {PMF_MAKE_FOURCC('m', 'i', 'n', 'f'), "media information", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('v', 'm', 'h', 'd'), "video media information", QT_FLAG_NONE,
     qtdemux_dump_box},
    {PMF_MAKE_FOURCC('s', 'm', 'h', 'd'), "sound media information", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('g', 'm', 'h', 'd'), "base media information header", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('g', 'm', 'i', 'n'), "base media info", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('d', 'i', 'n', 'f'), "data information", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('d', 'r', 'e', 'f'), "data reference", QT_FLAG_NONE, qtdemux_dump_table},
    {PMF_MAKE_FOURCC('s', 't', 'b', 'l'), "sample table", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('s', 't', 's', 'd'), "sample description", QT_FLAG_NONE, qtdemux_dump_table},
    {PMF_MAKE_FOURCC('s', 't', 't', 's'), "time-to-sample", QT_FLAG_NONE, qtdemux_dump_table},
    {PMF_MAKE_FOURCC('s', 't', 'p', 's'), "partial sync sample", QT_FLAG_NONE, qtdemux_dump_table},
    {PMF_MAKE_FOURCC('s', 't', 's', 's'), "sync sample", QT_FLAG_NONE, qtdemux_dump_table},
    {PMF_MAKE_FOURCC('s', 't', 's', 'c'), "sample-to-chunk", QT_FLAG_NONE, qtdemux_dump_table},
    {PMF_MAKE_FOURCC('s', 't', 's', 'z'), "sample size", QT_FLAG_NONE, qtdemux_dump_table},
    {PMF_MAKE_FOURCC('s', 't', 'c', 'o'), "chunk offset", QT_FLAG_NONE, qtdemux_dump_table},
    {PMF_MAKE_FOURCC('c', 'o', '6', '4'), "64-bit chunk offset", QT_FLAG_NONE, qtdemux_dump_table},
    {PMF_MAKE_FOURCC('v', 'i', 'd', 'e'), "video media", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('c', 'm', 'o', 'v'), "compressed movie", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('d', 'c', 'o', 'm'), "compressed data", QT_FLAG_NONE, qtdemux_dump_box},
    {PMF_MAKE_FOURCC('c', 'm', 'v', 'd'), "compressed movie data", QT_FLAG_NONE, qtdemux_dump_box},
    {PMF_MAKE_FOURCC('h', 'i', 'n', 't'), "hint", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('m', 'p', '4', 'a'), "mp4a", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('m', 'p', '4', 'v'), "mp4v", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('m', 'j', 'p', '2'), "mjp2", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('m', 'h', 'd', 'r'), "mhdr", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('j', 'p', '2', 'h'), "jp2h", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('c', 'o', 'l', 'r'), "colr", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('f', 'i', 'e', 'l'), "fiel", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('j', 'p', '2', 'x'), "jp2x", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('a', 'l', 'a', 'c'), "alac", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('w', 'a', 'v', 'e'), "wave", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('a', 'p', 'p', 'l'), "appl", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('e', 's', 'd', 's'), "esds", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('h', 'n', 't', 'i'), "hnti", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('r', 't', 'p', ' '), "rtp", QT_FLAG_NONE, qtdemux_dump_unknown},
    {PMF_MAKE_FOURCC('s', 'd', 'p', ' '), "sdp", QT_FLAG_NONE, qtdemux_dump_unknown},
    {PMF_MAKE_FOURCC('m', 'e', 't', 'a'), "meta", QT_FLAG_NONE, qtdemux_dump_unknown},
    {PMF_MAKE_FOURCC('i', 'l', 's', 't'), "ilst", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('\xa9', 'n', 'a', 'm'), "nam", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('t', 'i', 't', 'l'), "titl", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('\xa9', 'A', 'R', 'T'), "ART", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('a', 'A', 'R', 'T'), "aART", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('a', 'u', 't', 'h'), "auth", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('p', 'e', 'r', 'f'), "perf", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('\xa9', 'w', 'r', 't'), "wrt", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('\xa9', 'g', 'r', 'p'), "grp", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('\xa9', 'a', 'l', 'b'), "alb", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('a', 'l', 'b', 'm'), "albm", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('\xa9', 'd', 'a', 'y'), "day", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('\xa9', 'c', 'p', 'y'), "cpy", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('\xa9', 'c', 'm', 't'), "cmt", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('\xa9', 'd', 'e', 's'), "des", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('d', 'e', 's', 'c'), "desc", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('d', 's', 'c', 'p'), "dscp", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('\xa9', 'l', 'y', 'r'), "lyr", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('\xa9', 'r', 'e', 'q'), "req", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('\xa9', 'e', 'n', 'c'), "enc", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('g', 'n', 'r', 'e'), "gnre", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('t', 'r', 'k', 'n'), "trkn", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('d', 'i', 's', 'c'), "disc", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('d', 'i', 's', 'k'), "disk", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('c', 'p', 'r', 't'), "cprt", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('c', 'p', 'i', 'l'), "cpil", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('p', 'g', 'a', 'p'), "pgap", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('p', 'c', 's', 't'), "pcst", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('t', 'm', 'p', 'o'), "tmpo", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('c', 'o', 'v', 'r'), "covr", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('s', 'o', 'n', 'm'), "sonm", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('s', 'o', 'a', 'l'), "soal", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('s', 'o', 'a', 'r'), "soar", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('s', 'o', 'a', 'a'), "soaa", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('s', 'o', 'c', 'o'), "soco", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('s', 'o', 's', 'n'), "sosn", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('t', 'v', 's', 'h'), "tvsh", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('t', 'v', 'e', 'n'), "tven", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('t', 'v', 's', 'n'), "tvsn", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('t', 'v', 'e', 's'), "tves", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('k', 'e', 'y', 'w'), "keyw", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('k', 'y', 'w', 'd'), "kywd", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('\xa9', 't', 'o', 'o'), "too", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('-', '-', '-', '-'), "----", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('d', 'a', 't', 'a'), "data", QT_FLAG_NONE, qtdemux_dump_unknown},
    {PMF_MAKE_FOURCC('f', 'r', 'e', 'e'), "free", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('S', 'V', 'Q', '3'), "SVQ3", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('r', 'm', 'r', 'a'), "rmra", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('r', 'm', 'd', 'a'), "rmda", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('r', 'd', 'r', 'f'), "rdrf", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('\xa9', 'g', 'e', 'n'), "Custom Genre", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('c', 't', 't', 's'), "Composition time to sample", QT_FLAG_NONE,
     qtdemux_dump_table},
    {PMF_MAKE_FOURCC('X', 'i', 'T', 'h'), "XiTh", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('X', 'd', 'x', 'T'), "XdxT", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('l', 'o', 'c', 'i'), "loci", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('c', 'l', 's', 'f'), "clsf", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('m', 'f', 'r', 'a'), "movie fragment random access", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('t', 'f', 'r', 'a'), "track fragment random access", QT_FLAG_NONE,
     qtdemux_dump_table},
    {PMF_MAKE_FOURCC('m', 'f', 'r', 'o'), "movie fragment random access offset", QT_FLAG_NONE,
     qtdemux_dump_box},
    {PMF_MAKE_FOURCC('m', 'o', 'o', 'f'), "movie fragment", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('m', 'f', 'h', 'd'), "movie fragment header", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('t', 'r', 'a', 'f'), "track fragment", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('t', 'f', 'h', 'd'), "track fragment header", QT_FLAG_NONE, qtdemux_dump_box},
    {PMF_MAKE_FOURCC('s', 'd', 't', 'p'), "independent and disposable samples", QT_FLAG_NONE,
     qtdemux_dump_table},
    {PMF_MAKE_FOURCC('t', 'r', 'u', 'n'), "track fragment run", QT_FLAG_NONE, qtdemux_dump_table},
    {PMF_MAKE_FOURCC('m', 'd', 'a', 't'), "movie data", QT_FLAG_NONE, qtdemux_dump_unknown},
    {PMF_MAKE_FOURCC('t', 'r', 'e', 'x'), "track extends", QT_FLAG_NONE, qtdemux_dump_box},
    {PMF_MAKE_FOURCC('m', 'v', 'e', 'x'), "mvex", QT_FLAG_CONTAINER, NULL},
    {PMF_MAKE_FOURCC('m', 'e', 'h', 'd'), "movie extends header", QT_FLAG_NONE, qtdemux_dump_box},
    {PMF_MAKE_FOURCC('o', 'v', 'c', '1'), "ovc1", QT_FLAG_NONE, NULL},
    {PMF_MAKE_FOURCC('o', 'w', 'm', 'a'), "owma", QT_FLAG_NONE, NULL},
    {0, "unknown", QT_FLAG_NONE, NULL},
};

// Counts every row, the closing one included, so the last valid index is one less and the number
// of real types is one less too. It follows the table by itself when rows are added.
const guint qt_n_node_types = G_N_ELEMENTS(qt_node_types);

// Finds the row of a type code by a linear search in which the first match wins. The result is not
// NULL and points into the constant table, so callers may keep it for the life of the program and
// must not free it. The code has its first letter in the lowest byte: "moov" is 0x766f6f6d. A type
// read from a file as a big-endian number, 0x6d6f6f76, would not be found.
const QtNodeType *qtdemux_type_get(guint32 fourcc) {
  // The condition i + 1 < n stops one row early, so the closing row is not compared. A code of 0
  // therefore does not match it in the loop, but takes the unknown path below, with its warning,
  // and ends at the same row.
  for (guint i = 0; i + 1 < qt_n_node_types; i++) {
    if (qt_node_types[i].fourcc == fourcc)
      return &qt_node_types[i];
  }
  // The bytes are printed from the lowest up, which gives the letters in their file order. A byte
  // that is not a printable character goes to the log as it is.
  PMF_WARNING("unknown QuickTime node type %c%c%c%c", fourcc & 0xff, (fourcc >> 8) & 0xff,
              (fourcc >> 16) & 0xff, (fourcc >> 24) & 0xff);
  // The closing row is named "unknown", has no container flag and no dump function, so a reader
  // that follows the flag treats such an atom as a leaf and does not look for atoms inside it.
  return &qt_node_types[qt_n_node_types - 1];
}
