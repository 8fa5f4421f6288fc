// The tags every part of the framework knows, registered at start-up.

#include <pmf/pmftag_private.h>

#include <pmf/pmfvalue.h>

namespace {

using TypeFunc = GType (*)();

// A captureless lambda converts to a plain function pointer, so a table row can hold the way to
// get a GType instead of the GType itself. The function runs only at registration, which lets the
// table be a compile-time constant even for types whose id is known only at run time.
constexpr TypeFunc kString = [] { return G_TYPE_STRING; };
constexpr TypeFunc kUint = [] { return G_TYPE_UINT; };
constexpr TypeFunc kUint64 = [] { return G_TYPE_UINT64; };
constexpr TypeFunc kDouble = [] { return G_TYPE_DOUBLE; };
constexpr TypeFunc kDate = [] { return PMF_TYPE_DATE; };
constexpr TypeFunc kBuffer = [] { return PMF_TYPE_BUFFER; };

// Used by the track and disc number rows and by the image row, whose values cannot be joined as
// text.
constexpr PmfTagMergeFunc kFirst = pmf_tag_merge_use_first;
// Fits string tags only, since it joins text; each row that uses it has the type kString.
constexpr PmfTagMergeFunc kComma = pmf_tag_merge_strings_with_comma;
// Reaches pmf_tag_register as a null merge function. The type of a tag does not decide this:
// encoder and language code are strings too, yet they have no merge function.
constexpr PmfTagMergeFunc kOnlyOne = nullptr;

// One row of the table, with its members in the argument order of pmf_tag_register. Rows are
// filled by position, so reordering or inserting a member means changing each row as well.
struct StandardTag {
  const gchar *name;
  PmfTagFlag flag;
  // Called, not copied, by register_standard_tags; it must not be null.
  TypeFunc type;
  const gchar *nick;
  const gchar *blurb;
  // May be null, as kOnlyOne is.
  PmfTagMergeFunc merge;
};

constexpr PmfTagFlag kMeta = PMF_TAG_FLAG_META;
constexpr PmfTagFlag kEncoded = PMF_TAG_FLAG_ENCODED;
// Only the duration row uses this flag; codecs, bitrates and encoder details are marked kEncoded,
// and the rest kMeta.
constexpr PmfTagFlag kDecoded = PMF_TAG_FLAG_DECODED;

// To add a standard tag, add a row here; the registration loop picks it up by itself. The type
// must suit the unit: duration counts nanoseconds, and a 32-bit count would already wrap after
// about 4.29 seconds (4,294,967,296 ns), hence kUint64. The original and modified times are ISO
// 8601 strings, while the plain date tag uses the date type.
constexpr StandardTag kStandardTags[] = {
    {PMF_TAG_TITLE, kMeta, kString, "title", "commonly used title", kComma},
    {PMF_TAG_ARTIST, kMeta, kString, "artist", "person(s) responsible for the recording", kComma},
    {PMF_TAG_ALBUM, kMeta, kString, "album", "album containing this data", kComma},
    {PMF_TAG_DATE, kMeta, kDate, "date", "date the data was created (as a GDate structure)",
     kOnlyOne},
    {PMF_TAG_GENRE, kMeta, kString, "genre", "genre this data belongs to", kComma},
    {PMF_TAG_COMMENT, kMeta, kString, "comment", "free text commenting the data", kComma},
    {PMF_TAG_DESCRIPTION, kMeta, kString, "description",
     "short text describing the content of the data", kComma},
    {PMF_TAG_COPYRIGHT, kMeta, kString, "copyright", "copyright notice of the data", kComma},
    {PMF_TAG_CONTACT, kMeta, kString, "contact", "contact information", kComma},
    {PMF_TAG_TRACK_NUMBER, kMeta, kUint, "track number", "track number inside a collection",
     kFirst},
    {PMF_TAG_TRACK_COUNT, kMeta, kUint, "track count",
     "count of tracks inside collection this track belongs to", kFirst},
    {PMF_TAG_ALBUM_VOLUME_NUMBER, kMeta, kUint, "disc number", "disc number inside a collection",
     kFirst},
    {PMF_TAG_ALBUM_VOLUME_COUNT, kMeta, kUint, "disc count",
     "count of discs inside collection this disc belongs to", kFirst},
    {PMF_TAG_DURATION, kDecoded, kUint64, "duration", "length in nanoseconds", kOnlyOne},
    {PMF_TAG_CODEC, kEncoded, kString, "codec", "codec the data is stored in", kComma},
    {PMF_TAG_VIDEO_CODEC, kEncoded, kString, "video codec", "codec the video data is stored in",
     kComma},
    {PMF_TAG_AUDIO_CODEC, kEncoded, kString, "audio codec", "codec the audio data is stored in",
     kComma},
    {PMF_TAG_SUBTITLE_CODEC, kEncoded, kString, "subtitle codec",
     "codec or format the subtitle data is stored in", kComma},
    {PMF_TAG_BITRATE, kEncoded, kUint, "bitrate", "exact or average bitrate in bits/s", kOnlyOne},
    {PMF_TAG_NOMINAL_BITRATE, kEncoded, kUint, "nominal bitrate", "nominal bitrate in bits/s",
     kOnlyOne},
    {PMF_TAG_MINIMUM_BITRATE, kEncoded, kUint, "minimum bitrate", "minimum bitrate in bits/s",
     kOnlyOne},
    {PMF_TAG_MAXIMUM_BITRATE, kEncoded, kUint, "maximum bitrate", "maximum bitrate in bits/s",
     kOnlyOne},
    {PMF_TAG_ENCODER, kEncoded, kString, "encoder", "encoder used to encode this stream", kOnlyOne},
    {PMF_TAG_ENCODER_VERSION, kEncoded, kUint, "encoder version",
     "version of the encoder used to encode this stream", kOnlyOne},
    {PMF_TAG_TRACK_GAIN, kMeta, kDouble, "replaygain track gain", "track gain in dB", kOnlyOne},
    {PMF_TAG_TRACK_PEAK, kMeta, kDouble, "replaygain track peak", "peak of the track", kOnlyOne},
    {PMF_TAG_ALBUM_GAIN, kMeta, kDouble, "replaygain album gain", "album gain in dB", kOnlyOne},
    {PMF_TAG_ALBUM_PEAK, kMeta, kDouble, "replaygain album peak", "peak of the album", kOnlyOne},
    {PMF_TAG_LANGUAGE_CODE, kMeta, kString, "language code",
     "language code for this stream, conforming to ISO-639-1", kOnlyOne},
    {PMF_TAG_IMAGE, kMeta, kBuffer, "image", "image related to this stream", kFirst},
    {PMF_TAG_PREVIEW_IMAGE, kMeta, kBuffer, "preview image", "preview image related to this stream",
     kOnlyOne},
    {PMF_TAG_GEO_LOCATION_LATITUDE, kMeta, kDouble, "geo location latitude",
     "latitude where the media was recorded, in degrees north (WGS84)", kOnlyOne},
    {PMF_TAG_GEO_LOCATION_LONGITUDE, kMeta, kDouble, "geo location longitude",
     "longitude where the media was recorded, in degrees east of Greenwich (WGS84)", kOnlyOne},
    {PMF_TAG_GEO_LOCATION_ELEVATION, kMeta, kDouble, "geo location elevation",
     "elevation where the media was recorded, in metres above sea level (WGS84)", kOnlyOne},
    {PMF_TAG_DEVICE_MANUFACTURER, kMeta, kString, "device manufacturer",
     "manufacturer of the device used to create the media", kOnlyOne},
    {PMF_TAG_DEVICE_MODEL, kMeta, kString, "device model",
     "model of the device used to create the media", kOnlyOne},
    {PMF_TAG_DATE_TIME_ORIGINAL, kMeta, kString, "date time original",
     "date and time the media was originally created (ISO 8601)", kOnlyOne},
    {PMF_TAG_DATE_TIME_MODIFIED, kMeta, kString, "date time modified",
     "date and time the media was last modified (ISO 8601)", kOnlyOne},
    {PMF_TAG_CREATOR_TOOL, kMeta, kString, "creator tool", "application used to create the media",
     kOnlyOne},
};

}  // namespace

namespace pmf::detail {

// Keeps no record of having run, so a second call passes each row to pmf_tag_register again.
void register_standard_tags() {
  // Rows are registered in table order, and tag.type() is evaluated here, so each GType is looked
  // up at this moment and not during static initialisation.
  for (const StandardTag &tag : kStandardTags)
    pmf_tag_register(tag.name, tag.flag, tag.type(), tag.nick, tag.blurb, tag.merge);
}

}  // namespace pmf::detail
