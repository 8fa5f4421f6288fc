/*
 * Turns a caps structure into an AudioFormat, or into nothing when the description is incomplete
 * or out of range. parse_format takes the fields in order, holds integers against
 * valid_int_layout, and reads the channel positions last, once the channel count is known to be
 * acceptable. The packing and mixing code relies on those checks and does not repeat them. The
 * template caps string describes the same range of formats for negotiation.
 */
#include "plugins-vellam/pmf/audioconvert/audioconvert_format.h"

namespace pmf::audioconvert {

namespace {

// The packing code shifts by 32 - depth, so a depth of 1 to 32 keeps that shift between 31 and 0.
bool valid_int_layout(int width, int depth) {
  return (width == 8 || width == 16 || width == 24 || width == 32) && depth >= 1 && depth <= width;
}

// Without "channel-positions", one channel is mono and two are left and right; more are
// unpositioned.
std::vector<PmfAudioChannelPosition> read_positions(const PmfStructure *structure, int channels) {
  std::vector<PmfAudioChannelPosition> positions(channels, PMF_AUDIO_CHANNEL_POSITION_NONE);
  // More than two channels without the field return here, with every entry still NONE, and the
  // library is not asked.
  if (channels > 2 && !pmf_structure_has_field(structure, "channel-positions"))
    return positions;
  PmfAudioChannelPosition *read =
      pmf_audio_get_channel_positions(const_cast<PmfStructure *>(structure));
  // The array is ours to free and is taken to hold one entry per channel. A null result leaves all
  // positions at NONE.
  if (read) {
    positions.assign(read, read + channels);
    g_free(read);
  }
  return positions;
}

}  // namespace

bool AudioFormat::same_samples(const AudioFormat &other) const {
  // Sign means nothing for floats and byte order nothing for single bytes, so a difference there
  // does not count.
  return is_float == other.is_float && width == other.width && depth == other.depth &&
         (is_float || is_signed == other.is_signed) &&
         (width == 8 || big_endian == other.big_endian);
}

std::optional<AudioFormat> parse_format(const PmfStructure *structure) {
  AudioFormat format;
  format.is_float = pmf_structure_has_name(structure, "audio/x-raw-float");
  if (!format.is_float && !pmf_structure_has_name(structure, "audio/x-raw-int"))
    return std::nullopt;
  int endianness = 0;
  if (!pmf_structure_get_int(structure, "rate", &format.rate) ||
      !pmf_structure_get_int(structure, "channels", &format.channels) ||
      !pmf_structure_get_int(structure, "width", &format.width) || format.rate <= 0 ||
      format.channels <= 0)
    return std::nullopt;
  if (format.is_float) {
    if (format.width != 32 && format.width != 64)
      return std::nullopt;
    // Floats carry no depth field here. Setting it to the width replaces the default of 16, so
    // that same_samples compares like with like.
    format.depth = format.width;
  } else {
    // The getter writes a gboolean, which is wider than the bool member, so the value goes through
    // a local.
    gboolean is_signed = FALSE;
    if (!pmf_structure_get_int(structure, "depth", &format.depth) ||
        !pmf_structure_get_boolean(structure, "signed", &is_signed) ||
        !valid_int_layout(format.width, format.depth))
      return std::nullopt;
    format.is_signed = is_signed;
  }
  // One byte has no order; wider samples must say theirs.
  if (pmf_structure_get_int(structure, "endianness", &endianness))
    format.big_endian = endianness == G_BIG_ENDIAN;
  else if (format.width != 8)
    return std::nullopt;
  else
    format.big_endian = G_BYTE_ORDER == G_BIG_ENDIAN;
  // A frame must fit the byte counts buffers are measured in.
  if (format.channels > G_MAXINT / 8)
    return std::nullopt;
  // The vector gets one entry per channel, so this waits until the count has passed its checks.
  format.positions = read_positions(structure, format.channels);
  return format;
}

// Floats come first, then integers from wide to narrow. transform_caps sorts these stably, so this
// order decides between formats that are equally near.
const char *template_caps_string() {
  return "audio/x-raw-float, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "
         "endianness = (int) { 1234, 4321 }, width = (int) { 32, 64 }; "
         "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "
         "endianness = (int) { 1234, 4321 }, width = (int) 32, depth = (int) [ 1, 32 ], "
         "signed = (boolean) { true, false }; "
         "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "
         "endianness = (int) { 1234, 4321 }, width = (int) 24, depth = (int) [ 1, 24 ], "
         "signed = (boolean) { true, false }; "
         "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "
         "endianness = (int) { 1234, 4321 }, width = (int) 16, depth = (int) [ 1, 16 ], "
         "signed = (boolean) { true, false }; "
         "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "
         "endianness = (int) { 1234, 4321 }, width = (int) 8, depth = (int) [ 1, 8 ], "
         "signed = (boolean) { true, false }";
}

}  // namespace pmf::audioconvert
