// The QuickTime language table.
#include "plugins-oskel/pmf/isomp4/qtdemuxlang.h"

#include <cstring>

// Translates numeric QuickTime language codes into three-letter codes through a fixed table, and
// defines the debug category that the atom type table also logs to.
PMF_DEBUG_CATEGORY(qtdemux_debug);
#define PMF_CAT_DEFAULT qtdemux_debug

namespace {

// The position is the code, so entries must not be moved or left out: 0 is "eng", 11 is "jpn" and
// 138 is "jav". Several codes may share a language, as 19 and 33 do with "zho".
constexpr const char *qt_lang_map[139] = {
    "eng", "fre", "deu", "ita", "nld", "swe", "spa", "dan", "por", "nor", "heb", "jpn", "ara",
    "fin", "ell", "isl", "mlt", "tur", "hrv", "zho", "urd", "hin", "tha", "kor", "lit", "pol",
    "hun", "est", "lav", "sme", "fao", "fas", "rus", "zho", "nld", "gle", "sqi", "ron", "ces",
    "slk", "slv", "yid", "srp", "mkd", "bul", "ukr", "bel", "uzb", "kaz", "aze", "aze", "hye",
    "kat", "mol", "kir", "tgk", "tuk", "mon", "mon", "pus", "kur", "kas", "snd", "bod", "nep",
    "san", "mar", "ben", "asm", "guj", "pan", "ori", "mal", "kan", "tam", "tel", "sin", "mya",
    "khm", "lao", "vie", "ind", "tgl", "msa", "msa", "amh", "orm", "orm", "som", "swa", "kin",
    "run", "nya", "mlg", "epo", "und", "und", "und", "und", "und", "und", "und", "und", "und",
    "und", "und", "und", "und", "und", "und", "und", "und", "und", "und", "und", "und", "und",
    "und", "und", "und", "und", "und", "und", "und", "und", "und", "und", "und", "cym", "eus",
    "cat", "lat", "que", "grn", "aym", "tat", "uig", "dzo", "jav",
};

}  // namespace

void qtdemux_lang_map_qt_code_to_iso(gchar id[4], guint16 qt_lang_code) {
  // A code of 0x800 or more returns here with id left unwritten.
  g_return_if_fail(qt_lang_code < 0x800);
  const char *iso = qt_lang_code < G_N_ELEMENTS(qt_lang_map) ? qt_lang_map[qt_lang_code] : "und";
  // Four bytes are the three letters and the terminating zero.
  memcpy(id, iso, 4);
  PMF_DEBUG("mapped quicktime language code %u to ISO 639-2T code '%s'", qt_lang_code, id);
}
