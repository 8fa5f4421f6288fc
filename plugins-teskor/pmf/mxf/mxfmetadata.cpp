// The header metadata resolved by instance UID: the structure tree, the UMID, the tracks.
#include "plugins-teskor/pmf/mxf/mxfmetadata.h"

#include <pmf/cxx/bytecursor.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "plugins-teskor/pmf/mxf/mxfessence.h"
#include "plugins-teskor/pmf/mxf/mxfquark.h"

namespace pmf::mxf {

namespace {

// Keeps metadata sets in a map by instance UID and answers questions from them: a nested structure
// tree, the essence tracks, the material package's UMID and its length. References between sets
// are looked up when a question is asked, so sets may be added in whatever order they arrive. The
// tree decodes items through the tables below, while the track and length queries read chosen tags
// directly with the small item readers. A track found this way is later turned into caps by asking
// the essence handlers for its container label and filling in the numbers from the descriptor.
enum class Type {
  kUuid,       // 16 bytes: text of a UUID
  kUl,         // 16 bytes: text of a label
  kUmid,       // 32 bytes: text of dotted hex bytes
  kRef,        // a reference to one set
  kRefBatch,   // a batch of references
  kUlBatch,    // a batch of labels
  kU32Batch,   // a batch of 32-bit numbers
  kString,     // UTF-16 text
  kTimestamp,  // year, month, day, hour, minute, second, quarter milliseconds
  kVersion,    // five 16-bit numbers
  kU8,
  kU16,
  kU32,
  kI8,
  kI16,
  kI32,
  kI64,
  kBool,
  kRational,
  kLineMap,  // an array of 32-bit numbers, its first two kept
  kBytes,
};

// One row of the decoding table: the local tag to match, the field name the item gets in the tree,
// and how its bytes are read. The type also fixes which sizes are accepted, so a wrong type here
// sends a valid item to "other-tags".
struct Field {
  guint16 tag;
  MXFQuarkId quark;
  Type type;
};

// The items of the structural metadata sets by their static local tag.
constexpr Field kFields[] = {
    {0x3c0a, MXF_QUARK_INSTANCE_UID, Type::kUuid},
    {0x0102, MXF_QUARK_GENERATION_UID, Type::kUuid},
    // Preface.
    {0x3b02, MXF_QUARK_LAST_MODIFIED_DATE, Type::kTimestamp},
    {0x3b05, MXF_QUARK_VERSION, Type::kU16},
    {0x3b07, MXF_QUARK_OBJECT_MODEL_VERSION, Type::kU32},
    {0x3b08, MXF_QUARK_PRIMARY_PACKAGE, Type::kRef},
    {0x3b06, MXF_QUARK_IDENTIFICATIONS, Type::kRefBatch},
    {0x3b03, MXF_QUARK_CONTENT_STORAGE, Type::kRef},
    {0x3b09, MXF_QUARK_OPERATIONAL_PATTERN, Type::kUl},
    {0x3b0a, MXF_QUARK_ESSENCE_CONTAINERS, Type::kUlBatch},
    {0x3b0b, MXF_QUARK_DM_SCHEMES, Type::kUlBatch},
    // Identification.
    {0x3c09, MXF_QUARK_THIS_GENERATION_UID, Type::kUuid},
    {0x3c01, MXF_QUARK_COMPANY_NAME, Type::kString},
    {0x3c02, MXF_QUARK_PRODUCT_NAME, Type::kString},
    {0x3c03, MXF_QUARK_PRODUCT_VERSION, Type::kVersion},
    {0x3c04, MXF_QUARK_VERSION_STRING, Type::kString},
    {0x3c05, MXF_QUARK_PRODUCT_UID, Type::kUuid},
    {0x3c06, MXF_QUARK_MODIFICATION_DATE, Type::kTimestamp},
    {0x3c07, MXF_QUARK_TOOLKIT_VERSION, Type::kVersion},
    {0x3c08, MXF_QUARK_PLATFORM, Type::kString},
    // Content storage and essence container data.
    {0x1901, MXF_QUARK_PACKAGES, Type::kRefBatch},
    {0x1902, MXF_QUARK_ESSENCE_CONTAINER_DATA, Type::kRefBatch},
    {0x2701, MXF_QUARK_LINKED_PACKAGE, Type::kUmid},
    {0x3f06, MXF_QUARK_INDEX_SID, Type::kU32},
    {0x3f07, MXF_QUARK_BODY_SID, Type::kU32},
    // Packages.
    {0x4401, MXF_QUARK_PACKAGE_UID, Type::kUmid},
    {0x4402, MXF_QUARK_NAME, Type::kString},
    {0x4405, MXF_QUARK_PACKAGE_CREATION_DATE, Type::kTimestamp},
    {0x4404, MXF_QUARK_PACKAGE_MODIFIED_DATE, Type::kTimestamp},
    {0x4403, MXF_QUARK_TRACKS, Type::kRefBatch},
    {0x4701, MXF_QUARK_DESCRIPTOR, Type::kRef},
    // Tracks.
    {0x4801, MXF_QUARK_TRACK_ID, Type::kU32},
    {0x4804, MXF_QUARK_TRACK_NUMBER, Type::kU32},
    {0x4802, MXF_QUARK_TRACK_NAME, Type::kString},
    {0x4803, MXF_QUARK_SEQUENCE, Type::kRef},
    {0x4b01, MXF_QUARK_EDIT_RATE, Type::kRational},
    {0x4b02, MXF_QUARK_ORIGIN, Type::kI64},
    {0x4901, MXF_QUARK_EVENT_EDIT_RATE, Type::kRational},
    {0x4902, MXF_QUARK_EVENT_ORIGIN, Type::kI64},
    // Components.
    {0x0201, MXF_QUARK_DATA_DEFINITION, Type::kUl},
    {0x0202, MXF_QUARK_DURATION, Type::kI64},
    {0x1001, MXF_QUARK_STRUCTURAL_COMPONENTS, Type::kRefBatch},
    {0x1501, MXF_QUARK_START_TIMECODE, Type::kI64},
    {0x1502, MXF_QUARK_ROUNDED_TIMECODE_BASE, Type::kU16},
    {0x1503, MXF_QUARK_DROP_FRAME, Type::kBool},
    {0x1201, MXF_QUARK_START_POSITION, Type::kI64},
    {0x1101, MXF_QUARK_SOURCE_PACKAGE, Type::kUmid},
    {0x1102, MXF_QUARK_SOURCE_TRACK_ID, Type::kU32},
    {0x6103, MXF_QUARK_TRACK_IDS, Type::kU32Batch},
    {0x6102, MXF_QUARK_TRACK_IDS, Type::kU32Batch},
    {0x0601, MXF_QUARK_EVENT_START_POSITION, Type::kI64},
    {0x0602, MXF_QUARK_EVENT_COMMENT, Type::kString},
    {0x6101, MXF_QUARK_DM_FRAMEWORK, Type::kRef},
    // Descriptors.
    {0x2f01, MXF_QUARK_LOCATORS, Type::kRefBatch},
    {0x3006, MXF_QUARK_LINKED_TRACK_ID, Type::kU32},
    {0x3001, MXF_QUARK_SAMPLE_RATE, Type::kRational},
    {0x3002, MXF_QUARK_CONTAINER_DURATION, Type::kI64},
    {0x3004, MXF_QUARK_ESSENCE_CONTAINER, Type::kUl},
    {0x3005, MXF_QUARK_CODEC, Type::kUl},
    {0x3215, MXF_QUARK_SIGNAL_STANDARD, Type::kU8},
    {0x320c, MXF_QUARK_FRAME_LAYOUT, Type::kU8},
    {0x3203, MXF_QUARK_STORED_WIDTH, Type::kU32},
    {0x3202, MXF_QUARK_STORED_HEIGHT, Type::kU32},
    {0x3216, MXF_QUARK_STORED_F2_OFFSET, Type::kI32},
    {0x3205, MXF_QUARK_SAMPLED_WIDTH, Type::kU32},
    {0x3204, MXF_QUARK_SAMPLED_HEIGHT, Type::kU32},
    {0x3206, MXF_QUARK_SAMPLED_X_OFFSET, Type::kI32},
    {0x3207, MXF_QUARK_SAMPLED_Y_OFFSET, Type::kI32},
    {0x3208, MXF_QUARK_DISPLAY_HEIGHT, Type::kU32},
    {0x3209, MXF_QUARK_DISPLAY_WIDTH, Type::kU32},
    {0x320a, MXF_QUARK_DISPLAY_X_OFFSET, Type::kI32},
    {0x320b, MXF_QUARK_DISPLAY_Y_OFFSET, Type::kI32},
    {0x3217, MXF_QUARK_DISPLAY_F2_OFFSET, Type::kI32},
    {0x320e, MXF_QUARK_ASPECT_RATIO, Type::kRational},
    {0x3218, MXF_QUARK_ACTIVE_FORMAT_DESCRIPTOR, Type::kU8},
    {0x320d, MXF_QUARK_VIDEO_LINE_MAP_0, Type::kLineMap},
    {0x320f, MXF_QUARK_ALPHA_TRANSPARENCY, Type::kU8},
    {0x3210, MXF_QUARK_CAPTURE_GAMMA, Type::kUl},
    {0x3211, MXF_QUARK_IMAGE_ALIGNMENT_OFFSET, Type::kU32},
    {0x3213, MXF_QUARK_IMAGE_START_OFFSET, Type::kU32},
    {0x3214, MXF_QUARK_IMAGE_END_OFFSET, Type::kU32},
    {0x3212, MXF_QUARK_FIELD_DOMINANCE, Type::kU8},
    {0x3201, MXF_QUARK_PICTURE_ESSENCE_CODING, Type::kUl},
    {0x3301, MXF_QUARK_COMPONENT_DEPTH, Type::kU32},
    {0x3302, MXF_QUARK_HORIZONTAL_SUBSAMPLING, Type::kU32},
    {0x3308, MXF_QUARK_VERTICAL_SUBSAMPLING, Type::kU32},
    {0x3303, MXF_QUARK_COLOR_SITING, Type::kU8},
    {0x330b, MXF_QUARK_REVERSED_BYTE_ORDER, Type::kBool},
    {0x3307, MXF_QUARK_PADDING_BITS, Type::kI16},
    {0x3309, MXF_QUARK_ALPHA_SAMPLE_DEPTH, Type::kU32},
    {0x3304, MXF_QUARK_BLACK_REF_LEVEL, Type::kU32},
    {0x3305, MXF_QUARK_WHITE_REF_LEVEL, Type::kU32},
    {0x3306, MXF_QUARK_COLOR_RANGE, Type::kU32},
    {0x3406, MXF_QUARK_COMPONENT_MAX_REF, Type::kU32},
    {0x3407, MXF_QUARK_COMPONENT_MIN_REF, Type::kU32},
    {0x3408, MXF_QUARK_ALPHA_MAX_REF, Type::kU32},
    {0x3409, MXF_QUARK_ALPHA_MIN_REF, Type::kU32},
    {0x3405, MXF_QUARK_SCANNING_DIRECTION, Type::kU8},
    {0x3401, MXF_QUARK_PIXEL_LAYOUT, Type::kBytes},
    {0x3d03, MXF_QUARK_AUDIO_SAMPLING_RATE, Type::kRational},
    {0x3d02, MXF_QUARK_LOCKED, Type::kBool},
    {0x3d04, MXF_QUARK_AUDIO_REF_LEVEL, Type::kI8},
    {0x3d05, MXF_QUARK_ELECTRO_SPATIAL_FORMULATION, Type::kU8},
    {0x3d07, MXF_QUARK_CHANNEL_COUNT, Type::kU32},
    {0x3d01, MXF_QUARK_QUANTIZATION_BITS, Type::kU32},
    {0x3d0c, MXF_QUARK_DIAL_NORM, Type::kI8},
    {0x3d06, MXF_QUARK_SOUND_ESSENCE_COMPRESSION, Type::kUl},
    {0x3e01, MXF_QUARK_DATA_ESSENCE_CODING, Type::kUl},
    {0x3f01, MXF_QUARK_SUB_DESCRIPTORS, Type::kRefBatch},
    {0x4101, MXF_QUARK_LOCATOR_NAME, Type::kString},
    {0x4001, MXF_QUARK_URL_STRING, Type::kString},
    {0x3d0a, MXF_QUARK_BLOCK_ALIGN, Type::kU16},
    {0x3d0b, MXF_QUARK_SEQUENCE_OFFSET, Type::kU8},
    {0x3d09, MXF_QUARK_AVG_BPS, Type::kU32},
    {0x3d32, MXF_QUARK_CHANNEL_ASSIGNMENT, Type::kUl},
    {0x3d29, MXF_QUARK_PEAK_ENVELOPE_VERSION, Type::kU32},
    {0x3d2a, MXF_QUARK_PEAK_ENVELOPE_FORMAT, Type::kU32},
    {0x3d2b, MXF_QUARK_POINTS_PER_PEAK_VALUE, Type::kU32},
    {0x3d2c, MXF_QUARK_PEAK_ENVELOPE_BLOCK_SIZE, Type::kU32},
    {0x3d2d, MXF_QUARK_PEAK_CHANNELS, Type::kU32},
    {0x3d2e, MXF_QUARK_PEAK_FRAMES, Type::kU32},
    {0x3d2f, MXF_QUARK_PEAK_OF_PEAKS_POSITION, Type::kI64},
    {0x3d30, MXF_QUARK_PEAK_ENVELOPE_TIMESTAMP, Type::kTimestamp},
    {0x3d31, MXF_QUARK_PEAK_ENVELOPE_DATA, Type::kBytes},
    {0x3d0d, MXF_QUARK_EMPHASIS, Type::kU8},
    {0x3d0f, MXF_QUARK_BLOCK_START_OFFSET, Type::kU16},
    {0x3d08, MXF_QUARK_AUXILIARY_BITS_MODE, Type::kU8},
    {0x3d10, MXF_QUARK_CHANNEL_STATUS_MODE, Type::kBytes},
    {0x3d11, MXF_QUARK_FIXED_CHANNEL_STATUS_DATA, Type::kBytes},
    {0x3d12, MXF_QUARK_USER_DATA_MODE, Type::kBytes},
    {0x3d13, MXF_QUARK_FIXED_USER_DATA, Type::kBytes},
};

// The items of the MPEG video descriptor, known by their label (06.0e.2b.34.01.01.01.xx.
// 04.01.06.02.01.nn) since their local tags are dynamic.
struct LabelledField {
  guint8 last;  // byte 13 of the label
  MXFQuarkId quark;
  Type type;
};
constexpr LabelledField kMpegFields[] = {
    {0x02, MXF_QUARK_SINGLE_SEQUENCE, Type::kBool},  {0x03, MXF_QUARK_CONST_B_FRAMES, Type::kBool},
    {0x04, MXF_QUARK_CODED_CONTENT_TYPE, Type::kU8}, {0x05, MXF_QUARK_LOW_DELAY, Type::kBool},
    {0x06, MXF_QUARK_CLOSED_GOP, Type::kBool},       {0x07, MXF_QUARK_IDENTICAL_GOP, Type::kBool},
    {0x08, MXF_QUARK_MAX_GOP, Type::kU16},           {0x09, MXF_QUARK_B_PICTURE_COUNT, Type::kU16},
    {0x0a, MXF_QUARK_PROFILE_AND_LEVEL, Type::kU8},  {0x0b, MXF_QUARK_BITRATE, Type::kU32},
};

struct SetKind {
  guint16 type;
  MXFQuarkId quark;
};
// Gives the tree's structures their names only. The queries further down compare set types with
// the same numbers directly, for instance 0x0136 for a material package, so a change to a number
// here has to be repeated there.
constexpr SetKind kSetKinds[] = {
    {0x012f, MXF_QUARK_PREFACE},
    {0x0130, MXF_QUARK_IDENTIFICATION},
    {0x0118, MXF_QUARK_CONTENT_STORAGE},
    {0x0123, MXF_QUARK_ESSENCE_CONTAINER_DATA},
    {0x0136, MXF_QUARK_MATERIAL_PACKAGE},
    {0x0137, MXF_QUARK_SOURCE_PACKAGE},
    {0x013b, MXF_QUARK_TIMELINE_TRACK},
    {0x0139, MXF_QUARK_EVENT_TRACK},
    {0x013a, MXF_QUARK_STATIC_TRACK},
    {0x010f, MXF_QUARK_SEQUENCE},
    {0x0114, MXF_QUARK_TIMECODE_COMPONENT},
    {0x0111, MXF_QUARK_SOURCE_CLIP},
    {0x0145, MXF_QUARK_DM_SOURCE_CLIP},
    {0x0141, MXF_QUARK_DM_SEGMENT},
    {0x0125, MXF_QUARK_FILE_DESCRIPTOR},
    {0x0127, MXF_QUARK_GENERIC_PICTURE_ESSENCE_DESCRIPTOR},
    {0x0128, MXF_QUARK_CDCI_PICTURE_ESSENCE_DESCRIPTOR},
    {0x0129, MXF_QUARK_RGBA_PICTURE_ESSENCE_DESCRIPTOR},
    {0x0142, MXF_QUARK_GENERIC_SOUND_ESSENCE_DESCRIPTOR},
    {0x0143, MXF_QUARK_GENERIC_DATA_ESSENCE_DESCRIPTOR},
    {0x0144, MXF_QUARK_MULTIPLE_DESCRIPTOR},
    {0x0133, MXF_QUARK_TEXT_LOCATOR},
    {0x0132, MXF_QUARK_NETWORK_LOCATOR},
    {0x0148, MXF_QUARK_WAVE_AUDIO_ESSENCE_DESCRIPTOR},
    {0x0147, MXF_QUARK_AES3_AUDIO_ESSENCE_DESCRIPTOR},
    {0x0151, MXF_QUARK_MPEG_VIDEO_DESCRIPTOR},
};

// Deeper than any real tree: a bound on hostile nesting.
constexpr std::size_t kMaxDepth = 32;

// A linear search; the pointer returned refers to the constant table, so it stays valid. NULL
// means the tag has no row, and the caller then keeps the item as raw bytes.
const Field *field_of(guint16 tag) {
  for (const Field &field : kFields) {
    if (field.tag == tag)
      return &field;
  }
  return nullptr;
}

std::optional<Field> labelled_field_of(const UL &ul) {
  static constexpr guint8 kMpeg[6] = {0x04, 0x01, 0x06, 0x02, 0x01};
  if (ul[0] != 0x06 || std::memcmp(ul.data() + 8, kMpeg, 5) != 0)
    return std::nullopt;
  for (const LabelledField &field : kMpegFields) {
    if (field.last == ul[13])
      return Field{0, field.quark, field.type};
  }
  return std::nullopt;
}

GQuark set_name(guint16 type) {
  for (const SetKind &kind : kSetKinds) {
    if (kind.type == type)
      return _mxf_quark_table[kind.quark];
  }
  // A set of a kind without a row still gets a structure, so its items and the sets below it
  // remain visible in the tree.
  return g_quark_from_static_string("unknown-metadata-set");
}

// The value must be zeroed and not yet initialised, as g_value_init requires. The text is copied,
// so a temporary string may be passed in.
void set_string(GValue *value, const std::string &text) {
  g_value_init(value, G_TYPE_STRING);
  g_value_set_string(value, text.c_str());
}

// Expects exactly 8 bytes, two for the year and one for each other part; the caller checks the
// size first.
std::string timestamp_text(std::span<const guint8> bytes) {
  ByteCursor c(bytes);
  const guint year = c.u16_be();
  // The declarators of one declaration are evaluated from left to right, so these reads take the
  // bytes in their stored order. Passing the reads straight to g_snprintf as arguments would not
  // guarantee that.
  const guint month = c.u8(), day = c.u8(), hour = c.u8(), minute = c.u8(), second = c.u8();
  const guint quarter_ms = c.u8();
  char text[40];
  // The last byte counts steps of 4 milliseconds, so 125 prints as ".500". Even the largest
  // values, a five-digit year and 255 * 4 = 1020, fit in the 40 characters.
  g_snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", year, month, day, hour,
             minute, second, quarter_ms * 4);
  return text;
}

// Reads a big-endian number from as many bytes as the item has, up to four, so the one-byte frame
// layout and the two-byte block alignment can be read with it as well. The bytes 00 06 give 6.
// This is looser than the tree, which insists on the exact width for the type.
std::optional<guint32> u32_item(const MetadataSet &set, guint16 tag) {
  const MetadataItem *item = set.find(tag);
  if (item == nullptr)
    return std::nullopt;
  ByteCursor c(item->value);
  const guint64 v = c.uint_be(std::min<std::size_t>(item->value.size(), 4));
  if (!c.ok())
    return std::nullopt;
  return static_cast<guint32>(v);
}

// Only an item of exactly 8 bytes counts. The cast keeps the sign, so eight bytes of ff come back
// as -1, which the callers treat as an unknown length.
std::optional<gint64> i64_item(const MetadataSet &set, guint16 tag) {
  const MetadataItem *item = set.find(tag);
  if (item == nullptr || item->value.size() != 8)
    return std::nullopt;
  return static_cast<gint64>(load_be<guint64>(item->value.data()));
}

// Numerator first, then denominator, both signed. Zero and negative parts are passed on unchanged,
// so whoever divides by them has to test them first, as duration() and essence_track_caps() do.
std::optional<Rational> rational_item(const MetadataSet &set, guint16 tag) {
  const MetadataItem *item = set.find(tag);
  if (item == nullptr || item->value.size() != 8)
    return std::nullopt;
  return Rational{static_cast<gint32>(load_be<guint32>(item->value.data())),
                  static_cast<gint32>(load_be<guint32>(item->value.data() + 4))};
}

// A missing item or one of the wrong size gives no value instead of a zeroed label, which lets
// essence_tracks() go on to a second source with value_or.
std::optional<UL> ul_item(const MetadataSet &set, guint16 tag) {
  const MetadataItem *item = set.find(tag);
  if (item == nullptr || item->value.size() != 16)
    return std::nullopt;
  UL ul{};
  std::copy(item->value.begin(), item->value.end(), ul.begin());
  return ul;
}

}  // namespace

void Metadata::add(MetadataSet set) {
  if (!set.has_instance_uid)
    return;
  // The UID and the kind are read before the set is moved into the map, because the moved-from set
  // can no longer be relied on for either.
  const UL uid = set.instance_uid;
  const bool preface = set.type == 0x012f;
  // A set that arrives again under the same UID replaces the earlier one. Map elements do not move
  // when others are inserted, so the preface pointer and pointers given out by resolve() survive
  // later additions.
  auto [it, inserted] = sets_.insert_or_assign(uid, std::move(set));
  (void)inserted;
  // When another preface arrives it becomes the root, and the tree and the track list start from
  // it from then on.
  if (preface)
    preface_ = &it->second;
}

void Metadata::clear() {
  sets_.clear();
  // The pointer refers to an element of the map just emptied, so it has to be reset together with
  // it; has_preface() then reports false until a new preface is added.
  preface_ = nullptr;
}

// Returns NULL both for a reference that is not 16 bytes long and for a UID with no stored set, so
// callers need a single test. The pointer refers into the map and must not be used after clear().
const MetadataSet *Metadata::resolve(std::span<const guint8> ref) const {
  if (ref.size() != 16)
    return nullptr;
  UL uid{};
  std::copy(ref.begin(), ref.end(), uid.begin());
  const auto found = sets_.find(uid);
  return found == sets_.end() ? nullptr : &found->second;
}

// Keeps the order of the batch and leaves out references that resolve to nothing, so callers can
// use the pointers without a NULL test. A missing item gives an empty list, and loops over it
// simply do nothing.
std::vector<const MetadataSet *> Metadata::resolve_batch(const MetadataSet &set,
                                                         guint16 tag) const {
  std::vector<const MetadataSet *> out;
  if (const MetadataItem *item = set.find(tag)) {
    for (const auto ref : read_batch(item->value)) {
      if (const MetadataSet *target = resolve(ref))
        out.push_back(target);
    }
  }
  return out;
}

// Builds the structure for one set and calls itself for the sets it refers to. The path holds the
// sets currently being expanded, from the root down to this one; it is what stops cycles and
// limits the depth. The caller owns the structure returned.
PmfStructure *Metadata::structure_of(const MetadataSet &set,
                                     std::vector<const MetadataSet *> *path) const {
  PmfStructure *s = pmf_structure_id_new_empty(set_name(set.type));
  path->push_back(&set);
  // A reference as the structure of its set, or the UUID's text when it cannot be followed.
  auto reference = [&](std::span<const guint8> ref, GValue *value) {
    // A set is expanded only if it exists, is not already on the path and fewer than 32 sets are
    // open. The root alone makes the path 1 long, so the 32nd level is still built, but its own
    // references appear as UUID text. Without the path test, two sets that refer to each other
    // would be expanded in turn down to that limit.
    const MetadataSet *target = resolve(ref);
    if (target != nullptr && path->size() < kMaxDepth &&
        std::find(path->begin(), path->end(), target) == path->end()) {
      g_value_init(value, PMF_TYPE_STRUCTURE);
      // The value takes ownership of the nested structure, so it is neither copied nor freed here.
      g_value_take_boxed(value, structure_of(*target, path));
      return;
    }
    UL uid{};
    if (ref.size() == 16)
      std::copy(ref.begin(), ref.end(), uid.begin());
    set_string(value, uuid_to_string(uid));
  };
  // Initialised only when the first unknown item turns up, so a set whose items were all decoded
  // gets no "other-tags" field.
  GValue others = G_VALUE_INIT;
  for (const MetadataItem &item : set.items) {
    std::optional<Field> field;
    // Tags below 0x8000 have a fixed meaning and can be looked up directly. From 0x8000 up a tag
    // is assigned separately in each file, so the number says nothing by itself and the item's
    // label is used instead.
    if (item.tag < 0x8000) {
      if (const Field *known = field_of(item.tag))
        field = *known;
    } else {
      field = labelled_field_of(item.ul);
    }
    const std::span<const guint8> bytes(item.value);
    GValue value = G_VALUE_INIT;
    // Tells the code after the switch whether a decoded value is ready. A case that finds the
    // wrong size clears it before initialising the value, and the item then goes to "other-tags"
    // with its bytes intact.
    bool ok = field.has_value();
    if (ok) {
      ByteCursor c(bytes);
      switch (field->type) {
        case Type::kUuid:
        case Type::kUl:
          ok = bytes.size() == 16;
          if (ok) {
            UL ul{};
            std::copy(bytes.begin(), bytes.end(), ul.begin());
            set_string(&value,
                       field->type == Type::kUuid ? uuid_to_string(ul) : ul_to_string(bytes));
          }
          break;
        case Type::kUmid:
          ok = bytes.size() == 32;
          if (ok)
            set_string(&value, ul_to_string(bytes));
          break;
        case Type::kRef:
          ok = bytes.size() == 16;
          if (ok)
            reference(bytes, &value);
          break;
        case Type::kRefBatch:
        case Type::kUlBatch:
        case Type::kU32Batch: {
          // The array is created before the entries are read, so an empty batch still shows up as
          // an empty array. An entry of the wrong size is skipped without rejecting the rest of
          // the batch.
          g_value_init(&value, PMF_TYPE_ARRAY);
          for (const auto entry : read_batch(bytes)) {
            GValue element = G_VALUE_INIT;
            if (field->type == Type::kRefBatch && entry.size() == 16) {
              reference(entry, &element);
            } else if (field->type == Type::kUlBatch && entry.size() == 16) {
              set_string(&element, ul_to_string(entry));
            } else if (field->type == Type::kU32Batch && entry.size() == 4) {
              g_value_init(&element, G_TYPE_UINT);
              g_value_set_uint(&element, load_be<guint32>(entry.data()));
            } else {
              continue;
            }
            pmf_value_array_append_value(&value, &element);
            g_value_unset(&element);
          }
          break;
        }
        case Type::kString:
          set_string(&value, utf16be_to_utf8(bytes));
          break;
        case Type::kTimestamp:
          ok = bytes.size() == 8;
          if (ok)
            set_string(&value, timestamp_text(bytes));
          break;
        case Type::kVersion: {
          ok = bytes.size() == 10;
          if (ok) {
            // Read in order: the arguments of one call are evaluated in no set order.
            guint parts[5];
            for (guint &part : parts)
              part = c.u16_be();
            char text[40];
            g_snprintf(text, sizeof text, "%u.%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3],
                       parts[4]);
            set_string(&value, text);
          }
          break;
        }
        case Type::kU8:
        case Type::kU16:
        case Type::kU32: {
          // The size must match the type exactly. All three widths end up as the same unsigned
          // integer type, so a reader of the tree need not know how wide the item was in the file.
          const std::size_t width = field->type == Type::kU8    ? 1
                                    : field->type == Type::kU16 ? 2
                                                                : 4;
          ok = bytes.size() == width;
          if (ok) {
            g_value_init(&value, G_TYPE_UINT);
            g_value_set_uint(&value, static_cast<guint>(c.uint_be(width)));
          }
          break;
        }
        case Type::kI8:
        case Type::kI16:
        case Type::kI32: {
          const std::size_t width = field->type == Type::kI8    ? 1
                                    : field->type == Type::kI16 ? 2
                                                                : 4;
          ok = bytes.size() == width;
          if (ok) {
            const guint64 raw = c.uint_be(width);
            // Extends the sign of a narrow number: flipping the sign bit and then subtracting its
            // weight maps the unsigned value to the signed one. For one byte 0xfe, 254 ^ 128 is
            // 126, and 126 - 128 gives -2; 0x05 becomes 133 and then 5.
            const guint64 sign = G_GUINT64_CONSTANT(1) << (width * 8 - 1);
            g_value_init(&value, G_TYPE_INT);
            g_value_set_int(&value, static_cast<gint>(static_cast<gint64>(raw ^ sign) -
                                                      static_cast<gint64>(sign)));
          }
          break;
        }
        case Type::kI64:
          ok = bytes.size() == 8;
          if (ok) {
            g_value_init(&value, G_TYPE_INT64);
            g_value_set_int64(&value, c.i64_be());
          }
          break;
        case Type::kBool:
          ok = bytes.size() == 1;
          if (ok) {
            g_value_init(&value, G_TYPE_BOOLEAN);
            g_value_set_boolean(&value, bytes[0] != 0);
          }
          break;
        case Type::kRational:
          ok = bytes.size() == 8;
          if (ok) {
            const gint32 num = c.i32_be(), den = c.i32_be();
            // A fraction cannot have a zero denominator, so such an item is kept as raw bytes
            // instead. The value is still uninitialised at this point.
            ok = den != 0;
            if (ok) {
              g_value_init(&value, PMF_TYPE_FRACTION);
              pmf_value_set_fraction(&value, num, den);
            }
          }
          break;
        case Type::kLineMap: {
          // One item fills two fields: entries 7 and 320 become line map 0 = 7 and line map 1 =
          // 320, and later entries are ignored. The fields are stored right here, and the case
          // then moves on to the next item because the shared step after the switch expects a
          // single value.
          const auto entries = read_batch(bytes);
          ok = !entries.empty();
          for (std::size_t i = 0; i < entries.size() && i < 2; ++i) {
            if (entries[i].size() != 4)
              continue;
            GValue line = G_VALUE_INIT;
            g_value_init(&line, G_TYPE_INT);
            g_value_set_int(&line, static_cast<gint32>(load_be<guint32>(entries[i].data())));
            pmf_structure_id_take_value(
                s, i == 0 ? MXF_QUARK(VIDEO_LINE_MAP_0) : MXF_QUARK(VIDEO_LINE_MAP_1), &line);
          }
          continue;  // both fields are set
        }
        case Type::kBytes: {
          // Takes bytes of whatever length, including none. The copy is skipped for an empty item
          // because its data pointer may be null, which memcpy does not allow even for a length of
          // zero.
          PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(bytes.size()));
          if (!bytes.empty())
            std::memcpy(PMF_BUFFER_DATA(buffer), bytes.data(), bytes.size());
          g_value_init(&value, PMF_TYPE_BUFFER);
          pmf_value_take_buffer(&value, buffer);
          break;
        }
      }
    }
    if (ok) {
      pmf_structure_id_take_value(s, _mxf_quark_table[field->quark], &value);
      continue;
    }
    if (G_IS_VALUE(&value))
      g_value_unset(&value);
    // An item this reader does not know, or one whose size is wrong: kept as bytes.
    if (!G_IS_VALUE(&others))
      g_value_init(&others, PMF_TYPE_ARRAY);
    // An item whose label has a non-zero byte is named by that label. Otherwise only the local tag
    // is known, and it is written as four hex digits, so 0x0abc becomes "0abc".
    const bool labelled = std::any_of(item.ul.begin(), item.ul.end(), [](guint8 b) { return b; });
    char tag_text[8];
    g_snprintf(tag_text, sizeof tag_text, "%04x", item.tag);
    PmfBuffer *data = pmf_buffer_new_and_alloc(static_cast<guint>(bytes.size()));
    if (!bytes.empty())
      std::memcpy(PMF_BUFFER_DATA(data), bytes.data(), bytes.size());
    PmfStructure *other = pmf_structure_new_empty("other-tag");
    GValue tag = G_VALUE_INIT;
    set_string(&tag, labelled ? ul_to_string(item.ul) : std::string(tag_text));
    pmf_structure_id_take_value(other, MXF_QUARK(TAG), &tag);
    GValue data_value = G_VALUE_INIT;
    g_value_init(&data_value, PMF_TYPE_BUFFER);
    pmf_value_take_buffer(&data_value, data);
    pmf_structure_id_take_value(other, MXF_QUARK(DATA), &data_value);
    GValue element = G_VALUE_INIT;
    g_value_init(&element, PMF_TYPE_STRUCTURE);
    g_value_take_boxed(&element, other);
    pmf_value_array_append_value(&others, &element);
    g_value_unset(&element);
  }
  if (G_IS_VALUE(&others))
    pmf_structure_id_take_value(s, MXF_QUARK(OTHER_TAGS), &others);
  // Leaving the path here means only ancestors block expansion. A set referred to from two
  // separate branches is therefore written out in full in both.
  path->pop_back();
  return s;
}

// The tree is built afresh from the sets present at the time of the call. A reference whose set
// has not been added yet appears as UUID text, and a call made after it arrives shows the set
// itself.
PmfStructure *Metadata::preface_structure() const {
  if (preface_ == nullptr)
    return nullptr;
  std::vector<const MetadataSet *> path;
  return structure_of(*preface_, &path);
}

// Goes through the sets in UID order, not in order of arrival, and returns the first usable UMID.
// A material package whose UMID is missing or not 32 bytes long is passed over. No preface is
// needed.
std::string Metadata::material_package_umid() const {
  for (const auto &[uid, set] : sets_) {
    if (set.type != 0x0136)
      continue;
    if (const MetadataItem *item = set.find(0x4401); item && item->value.size() == 32)
      return ul_to_string(item->value);
  }
  return {};
}

// Walks from the preface to the content storage, its packages and their tracks. A missing link on
// the way to the storage gives an empty list, while one below it costs only that package or track.
std::vector<EssenceTrack> Metadata::essence_tracks() const {
  std::vector<EssenceTrack> tracks;
  if (preface_ == nullptr)
    return tracks;
  const MetadataItem *storage_ref = preface_->find(0x3b03);
  const MetadataSet *storage = storage_ref ? resolve(storage_ref->value) : nullptr;
  if (storage == nullptr)
    return tracks;
  for (const MetadataSet *package : resolve_batch(*storage, 0x1901)) {
    // Only source packages whose descriptor can be resolved are used, since the descriptor says
    // what the essence is.
    if (package->type != 0x0137)
      continue;
    const MetadataItem *descriptor_ref = package->find(0x4701);
    const MetadataSet *descriptor = descriptor_ref ? resolve(descriptor_ref->value) : nullptr;
    if (descriptor == nullptr)
      continue;
    // A multiple descriptor is a wrapper with one sub-descriptor per essence, so its parts become
    // the candidates for matching. A plain descriptor is the sole candidate for the whole package.
    std::vector<const MetadataSet *> descriptors;
    if (descriptor->type == 0x0144)
      descriptors = resolve_batch(*descriptor, 0x3f01);
    else
      descriptors.push_back(descriptor);
    // Found in a pass of its own because the track without essence may be listed after the tracks
    // that need its rate. If there are several such tracks, the last one counts.
    Rational package_rate;
    for (const MetadataSet *track_set : resolve_batch(*package, 0x4403)) {
      if (track_set->type == 0x013b && u32_item(*track_set, 0x4804).value_or(0) == 0)
        package_rate = rational_item(*track_set, 0x4b01).value_or(Rational{});
    }
    for (const MetadataSet *track_set : resolve_batch(*package, 0x4403)) {
      if (track_set->type != 0x013b)
        continue;
      EssenceTrack track;
      track.package_rate = package_rate;
      track.track_id = u32_item(*track_set, 0x4801).value_or(0);
      track.track_number = u32_item(*track_set, 0x4804).value_or(0);
      if (track.track_number == 0)
        continue;  // no essence of its own (a timecode track)
      track.edit_rate = rational_item(*track_set, 0x4b01).value_or(Rational{});
      if (const MetadataItem *sequence_ref = track_set->find(0x4803)) {
        if (const MetadataSet *sequence = resolve(sequence_ref->value))
          track.duration = i64_item(*sequence, 0x0202).value_or(-1);
      }
      // An exact link to the track ID wins and ends the search. A descriptor without a link is a
      // provisional match, and a sole descriptor is accepted even if its link differs. For track 2
      // and descriptors linked to 1, to nothing and to 2, the first is refused, the second is held
      // and the third replaces it.
      const MetadataSet *own = nullptr;
      for (const MetadataSet *candidate : descriptors) {
        const auto linked = u32_item(*candidate, 0x3006);
        if (!linked || *linked == track.track_id || descriptors.size() == 1) {
          own = candidate;
          if (linked && *linked == track.track_id)
            break;
        }
      }
      if (own == nullptr)
        continue;
      // The track's own descriptor comes first, then the package's, which matters when the
      // sub-descriptor names no container. If neither has a label it stays zeroed.
      track.essence_container =
          ul_item(*own, 0x3004).value_or(ul_item(*descriptor, 0x3004).value_or(UL{}));
      // The kind follows from the items present, not from the descriptor's set type. An audio
      // sampling rate makes it sound; otherwise a stored width, a picture coding or a display
      // width makes it a picture. With none of these it keeps the default, data.
      if (own->find(0x3d03) != nullptr) {
        track.kind = EssenceTrack::Kind::kSound;
        track.sample_rate = rational_item(*own, 0x3d03).value_or(Rational{});
        track.channels = u32_item(*own, 0x3d07).value_or(0);
        track.bits = u32_item(*own, 0x3d01).value_or(0);
        // Without a stored alignment, the bits are rounded up to whole bytes for each channel: 20
        // bits and 2 channels give (20 + 7) / 8 = 3 bytes, times 2 = 6.
        track.block_align = u32_item(*own, 0x3d0a).value_or((track.bits + 7) / 8 * track.channels);
      } else if (own->find(0x3203) != nullptr || own->find(0x3201) != nullptr ||
                 own->find(0x3209) != nullptr) {
        track.kind = EssenceTrack::Kind::kPicture;
        // The display size is preferred because the stored size can include padding lines, for
        // instance 1088 stored for 1080 shown. Width and height fall back to the stored size
        // independently of each other.
        track.width = u32_item(*own, 0x3209).value_or(u32_item(*own, 0x3203).value_or(0));
        track.height = u32_item(*own, 0x3208).value_or(u32_item(*own, 0x3202).value_or(0));
        // A separated-field layout stores one field per height unit.
        if (const auto layout = u32_item(*own, 0x320c); layout && (*layout == 1 || *layout == 4))
          track.height *= 2;
        track.aspect_ratio = rational_item(*own, 0x320e).value_or(Rational{});
        track.coding = ul_item(*own, 0x3201).value_or(UL{});
        track.component_depth = u32_item(*own, 0x3301).value_or(0);
        track.horizontal_subsampling = u32_item(*own, 0x3302).value_or(0);
      }
      tracks.push_back(track);
    }
  }
  return tracks;
}

// Scans all material packages and needs no preface. Tracks without a positive rate or a known
// length are left out, and if none remains the result is PMF_CLOCK_TIME_NONE.
PmfClockTime Metadata::duration() const {
  PmfClockTime longest = PMF_CLOCK_TIME_NONE;
  for (const auto &[uid, set] : sets_) {
    if (set.type != 0x0136)
      continue;
    for (const MetadataSet *track : resolve_batch(set, 0x4403)) {
      // A missing rate or length reads as one that cannot be used.
      const Rational rate = rational_item(*track, 0x4b01).value_or(Rational{});
      const MetadataItem *sequence_ref = track->find(0x4803);
      const MetadataSet *sequence = sequence_ref ? resolve(sequence_ref->value) : nullptr;
      const gint64 units = sequence ? i64_item(*sequence, 0x0202).value_or(-1) : -1;
      if (rate.num <= 0 || rate.den <= 0 || units < 0)
        continue;
      // Length in units times the denominator over the numerator, scaled to clock time: 250 units
      // at 25/1 give 10 seconds, and 300 units at 30000/1001 give 10.01 seconds.
      const PmfClockTime time = pmf_util_uint64_scale(static_cast<guint64>(units),
                                                      PMF_SECOND * static_cast<guint64>(rate.den),
                                                      static_cast<guint64>(rate.num));
      // PMF_CLOCK_TIME_NONE marks "nothing found yet" and is not a length, so the first usable
      // track replaces it without a comparison.
      if (longest == PMF_CLOCK_TIME_NONE || time > longest)
        longest = time;
    }
  }
  return longest;
}

PmfCaps *essence_track_caps(const EssenceTrack &track, PmfTagList **tags) {
  MXFUL container;
  std::memcpy(container.u, track.essence_container.data(), sizeof container.u);
  // The handlers expect a timeline track with a list of container labels, so a list of one is
  // built from the label found. It points to a local variable and is valid only during this call.
  const MXFMetadataTimelineTrack handled = {&container, 1};
  const MXFEssenceElementHandler *handler = mxf_essence_element_handler_find(&handled);
  if (handler == nullptr)
    return nullptr;
  PmfCaps *caps = handler->create_caps(&handled, tags);
  // Empty caps have no structure to complete, so they are returned as the handler made them.
  if (caps == nullptr || pmf_caps_get_size(caps) == 0)
    return caps;
  // The caps may be shared, so they are made writable before being changed. The structure is
  // fetched only afterwards, since this step can return different caps.
  caps = pmf_caps_make_writable(caps);
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  const std::string name = pmf_structure_get_name(s);
  if (track.kind == EssenceTrack::Kind::kSound) {
    // The rate field is an integer, so a fractional rate is cut down: 48000000/1001 becomes 47952.
    if (track.sample_rate.num > 0 && track.sample_rate.den > 0)
      pmf_structure_set(s, "rate", G_TYPE_INT, track.sample_rate.num / track.sample_rate.den, NULL);
    if (track.channels > 0)
      pmf_structure_set(s, "channels", G_TYPE_INT, static_cast<gint>(track.channels), NULL);
    if (name == "audio/x-raw-int" && track.channels > 0 && track.bits > 0) {
      // The width is the space a sample occupies and the depth its significant bits. With 20 bits,
      // 2 channels and an alignment of 6, the width is 6 / 2 * 8 = 24 and the depth 20. Samples of
      // 8 bits are marked unsigned, wider ones signed.
      const gint width = static_cast<gint>(track.block_align / track.channels * 8);
      pmf_structure_set(s, "width", G_TYPE_INT, width, "depth", G_TYPE_INT,
                        static_cast<gint>(track.bits), "signed", G_TYPE_BOOLEAN, width > 8,
                        "endianness", G_TYPE_INT, G_LITTLE_ENDIAN, NULL);
    }
    return caps;
  }
  if (track.kind != EssenceTrack::Kind::kPicture)
    return caps;
  if (name == "video/mpeg") {
    // Picture coding 06.0e.2b.34.04.01.01.xx.04.01.02.02.01.nn: MPEG-2 below 0x20, then
    // MPEG-4 part 2, then H.264.
    const guint8 family = track.coding[13] & 0xf0;
    // The upper half of byte 13 selects the codec family, so 0x31 counts as 0x30 and means H.264.
    // Byte 8 is tested too, so that a missing or unrelated coding label falls through to the MPEG
    // version below.
    if (track.coding[8] == 0x04 && family == 0x30) {
      pmf_caps_unref(caps);
      caps = pmf_caps_from_string(
          "video/x-h264, stream-format = (string) byte-stream, "
          "alignment = (string) au");
      // The old structure belonged to the caps just released, so it must be fetched again. The
      // size and frame rate set below then go into the new caps.
      s = pmf_caps_get_structure(caps, 0);
    } else if (!pmf_structure_has_field(s, "mpegversion")) {
      // Set only if the handler has not already chosen a version. Family 0x20 gives 4; anything
      // else, including a missing coding label, gives 2.
      pmf_structure_set(s, "mpegversion", G_TYPE_INT,
                        track.coding[8] == 0x04 && family == 0x20 ? 4 : 2, NULL);
    }
  } else if (name == "video/x-raw-yuv" && track.component_depth == 8 &&
             track.horizontal_subsampling == 2) {
    // Eight bits with chroma halved horizontally is 4:2:2, which UYVY describes. For other depths
    // or subsampling the handler's format is left as it is.
    pmf_structure_set(s, "format", PMF_TYPE_FOURCC, PMF_MAKE_FOURCC('U', 'Y', 'V', 'Y'), NULL);
  }
  // Zero means the descriptor gave no size, so the two fields are set together or not at all.
  if (track.width > 0 && track.height > 0)
    pmf_structure_set(s, "width", G_TYPE_INT, static_cast<gint>(track.width), "height", G_TYPE_INT,
                      static_cast<gint>(track.height), NULL);
  // The frame rate is the track's edit rate, which counts one picture per edit unit. It is set
  // only when both parts are positive.
  if (track.edit_rate.num > 0 && track.edit_rate.den > 0)
    pmf_structure_set(s, "framerate", PMF_TYPE_FRACTION, track.edit_rate.num, track.edit_rate.den,
                      NULL);
  return caps;
}

}  // namespace pmf::mxf
