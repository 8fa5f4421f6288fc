// The ASF GUID tables, written in the GUIDs' usual text form and converted at compile time.
#include "plugins-brivet/pmf/asfdemux/asfheaders.h"

namespace {

// Folds |n| hex digits, high digit first; 8 is the most that fit the result. Nothing is checked,
// so the text must hold hex digits only.
constexpr guint32 hex(const char *s, int n) {
  guint32 v = 0;
  for (int i = 0; i < n; ++i) {
    const char c = s[i];
    // Digits sort before letters in ASCII, and setting bit 0x20 makes a letter lower case: 'B'
    // gives 11, so "B7" is 11 * 16 + 7 = 183.
    v = v * 16 + guint32(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

constexpr guint32 byte_at(const char *s, int i) {
  return hex(s + i, 2);
}

// "B7DC0791-A9B7-11CF-8EE6-00C00C205365": the first three groups are the little-endian
// fields of the stored bytes, the last two the stored bytes in order.
constexpr ASFGuid guid(const char *s) {
  // The groups start at characters 0, 9, 14, 19 and 24, with dashes between them, so the text must
  // have exactly this layout.
  const guint32 d1 = hex(s, 8);
  const guint32 d2 = hex(s + 9, 4);
  const guint32 d3 = hex(s + 14, 4);
  const guint32 b[8] = {byte_at(s, 19), byte_at(s, 21), byte_at(s, 24), byte_at(s, 26),
                        byte_at(s, 28), byte_at(s, 30), byte_at(s, 32), byte_at(s, 34)};
  // The four words are what little-endian 32-bit reads of the 16 stored bytes give. The example
  // above becomes 0xB7DC0791, 0x11CFA9B7, 0xC000E68E and 0x6553200C.
  return {d1, d2 | (d3 << 16), b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24),
          b[4] | (b[5] << 8) | (b[6] << 16) | (b[7] << 24)};
}

// Fills the closing entries. The lookups stop at id 0 before comparing, so this value is not
// matched against input.
constexpr ASFGuid kNone = {0, 0, 0, 0};

}  // namespace

// An entry with id 0 ends each table, and both lookups run until they meet it. New entries need a
// nonzero id and a place before the last line.
const ASFGuidHash asf_object_guids[] = {
    {1, "ASF_OBJ_STREAM", guid("B7DC0791-A9B7-11CF-8EE6-00C00C205365")},
    {2, "ASF_OBJ_DATA", guid("75B22636-668E-11CF-A6D9-00AA0062CE6C")},
    {3, "ASF_OBJ_FILE", guid("8CABDCA1-A947-11CF-8EE4-00C00C205365")},
    {4, "ASF_OBJ_HEADER", guid("75B22630-668E-11CF-A6D9-00AA0062CE6C")},
    {5, "ASF_OBJ_CONCEAL_NONE", guid("20FB5700-5B55-11CF-A8FD-00805F5C442B")},
    {6, "ASF_OBJ_COMMENT", guid("75B22633-668E-11CF-A6D9-00AA0062CE6C")},
    {7, "ASF_OBJ_CODEC_COMMENT", guid("86D15240-311D-11D0-A3A4-00A0C90348F6")},
    {8, "ASF_OBJ_CODEC_COMMENT1", guid("86D15241-311D-11D0-A3A4-00A0C90348F6")},
    {9, "ASF_OBJ_SIMPLE_INDEX", guid("33000890-E5B1-11CF-89F4-00A0C90349CB")},
    {10, "ASF_OBJ_INDEX", guid("D6E229D3-35DA-11D1-9034-00A0C90349BE")},
    {11, "ASF_OBJ_HEAD1", guid("5FBF03B5-A92E-11CF-8EE3-00C00C205365")},
    {12, "ASF_OBJ_HEAD2", guid("ABD3D211-A9BA-11CF-8EE6-00C00C205365")},
    {13, "ASF_OBJ_PADDING", guid("1806D474-CADF-4509-A4BA-9AABCB96AAE8")},
    {14, "ASF_OBJ_BITRATE_PROPS", guid("7BF875CE-468D-11D1-8D82-006097C9A2B2")},
    {15, "ASF_OBJ_EXT_CONTENT_DESC", guid("D2D0A440-E307-11D2-97F0-00A0C95EA850")},
    {16, "ASF_OBJ_BITRATE_MUTEX", guid("D6E229DC-35DA-11D1-9034-00A0C90349BE")},
    {17, "ASF_OBJ_LANGUAGE_LIST", guid("7C4346A9-EFE0-4BFC-B229-393EDE415C85")},
    {18, "ASF_OBJ_METADATA_OBJECT", guid("C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA")},
    {19, "ASF_OBJ_EXTENDED_STREAM_PROPS", guid("14E6A5CB-C672-4332-8399-A96952065B5A")},
    {20, "ASF_OBJ_COMPATIBILITY", guid("26F18B5D-4584-47EC-9F5F-0E651F0452C9")},
    {21, "ASF_OBJ_INDEX_PLACEHOLDER", guid("D9AADE20-7C17-4F9C-BC28-8555DD98E2A2")},
    {22, "ASF_OBJ_INDEX_PARAMETERS", guid("D6E229DF-35DA-11D1-9034-00A0C90349BE")},
    {23, "ASF_OBJ_ADVANCED_MUTUAL_EXCLUSION", guid("A08649CF-4775-4670-8A16-6E35357566CD")},
    {24, "ASF_OBJ_STREAM_PRIORITIZATION", guid("D4FED15B-88D3-454F-81F0-ED5C45999E24")},
    {25, "ASF_OBJ_CONTENT_ENCRYPTION", guid("2211B3FB-BD23-11D2-B4B7-00A0C955FC6E")},
    {26, "ASF_OBJ_EXT_CONTENT_ENCRYPTION", guid("298AE614-2622-4C17-B935-DAE07EE9289C")},
    {27, "ASF_OBJ_DIGITAL_SIGNATURE_OBJECT", guid("2211B3FC-BD23-11D2-B4B7-00A0C955FC6E")},
    {28, "ASF_OBJ_SCRIPT_COMMAND", guid("1EFB1A30-0B62-11D0-A39B-00A0C90348F6")},
    {29, "ASF_OBJ_MARKER", guid("F487CD01-A951-11CF-8EE6-00C00C205365")},
    {30, "ASF_OBJ_UNKNOWN_ENCRYPTION_OBJECT", guid("9A04F079-9840-4286-AB92-E65BE0885F95")},
    {0, "ASF_OBJ_UNDEFINED", kNone},
};

// Ids start again at 1 in each table, so an id means something only together with its table: 1 is
// a stream object above and video here.
const ASFGuidHash asf_stream_guids[] = {
    {1, "ASF_STREAM_VIDEO", guid("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B")},
    {2, "ASF_STREAM_AUDIO", guid("F8699E40-5B4D-11CF-A8FD-00805F5C442B")},
    {0, "ASF_STREAM_UNDEFINED", kNone},
};

// Two GUIDs share id 2, so either one identifies as correction off. The first of them also stands
// in asf_object_guids as id 5, so the result depends on searching the right table.
const ASFGuidHash asf_correction_guids[] = {
    {1, "ASF_CORRECTION_ON", guid("BFC3CD50-618F-11CF-8BB2-00AA00B4E220")},
    {2, "ASF_CORRECTION_OFF", guid("20FB5700-5B55-11CF-A8FD-00805F5C442B")},
    {2, "ASF_CORRECTION_OFF", guid("49F1A440-4ECE-11D0-A3AC-00A0C90348F6")},
    {0, "ASF_CORRECTION_UNDEFINED", kNone},
};

const ASFGuidHash asf_payload_ext_guids[] = {
    {1, "ASF_PAYLOAD_EXTENSION_DURATION", guid("C6BD9450-867F-4907-83A3-C77921B733AD")},
    {2, "ASF_PAYLOAD_EXTENSION_SYSTEM_CONTENT", guid("D590DC20-07BC-436C-9CF7-F3BBFBF1A4DC")},
    {3, "ASF_PAYLOAD_EXTENSION_SYSTEM_PIXEL_ASPECT_RATIO",
     guid("1B1EE554-F9EA-4BC8-821A-376B74E4C4B8")},
    {0, "ASF_PAYLOAD_EXTENSION_UNDEFINED", kNone},
};

// Linear search that compares all four words. A GUID not in the table gives 0, the id of the
// closing entry, so callers can treat 0 as unknown.
guint32 pmf_asf_identify_guid(const ASFGuidHash *table, const ASFGuid *g) {
  for (; table->obj_id != 0; ++table) {
    const ASFGuid &t = table->guid;
    if (t.v1 == g->v1 && t.v2 == g->v2 && t.v3 == g->v3 && t.v4 == g->v4)
      return table->obj_id;
  }
  return 0;
}

// Takes the id back to its name; where entries share an id, the first one wins. The names are
// string literals, so the caller must not free them.
const gchar *pmf_asf_get_guid_nick(const ASFGuidHash *table, guint32 obj_id) {
  for (; table->obj_id != 0; ++table) {
    if (table->obj_id == obj_id)
      return table->obj_id_str;
  }
  // Id 0 ends up here too, since the loop stops at the closing entry without reading its name.
  return "ASF_OBJ_UNDEFINED";
}
