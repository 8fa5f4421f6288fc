// Channel positions: the enumeration type, the check of a layout and the caps field.

#include <pmf/audio/multichannel.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/ref.h>

#include <array>
#include <memory>

namespace {

constexpr const gchar *kPositionsField = "channel-positions";

// The nicks in the third column are the names used in caps strings, so changing one changes what
// such strings parse to. The zero entry ends the table, as GLib requires.
constexpr GEnumValue kPositionValues[] = {
    {PMF_AUDIO_CHANNEL_POSITION_INVALID, "PMF_AUDIO_CHANNEL_POSITION_INVALID", "invalid"},
    {PMF_AUDIO_CHANNEL_POSITION_FRONT_MONO, "PMF_AUDIO_CHANNEL_POSITION_FRONT_MONO", "front-mono"},
    {PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT, "PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT", "front-left"},
    {PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT, "PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT",
     "front-right"},
    {PMF_AUDIO_CHANNEL_POSITION_REAR_CENTER, "PMF_AUDIO_CHANNEL_POSITION_REAR_CENTER",
     "rear-center"},
    {PMF_AUDIO_CHANNEL_POSITION_REAR_LEFT, "PMF_AUDIO_CHANNEL_POSITION_REAR_LEFT", "rear-left"},
    {PMF_AUDIO_CHANNEL_POSITION_REAR_RIGHT, "PMF_AUDIO_CHANNEL_POSITION_REAR_RIGHT", "rear-right"},
    {PMF_AUDIO_CHANNEL_POSITION_LFE, "PMF_AUDIO_CHANNEL_POSITION_LFE", "lfe"},
    {PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER, "PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER",
     "front-center"},
    {PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER,
     "PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER", "front-left-of-center"},
    {PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
     "PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER", "front-right-of-center"},
    {PMF_AUDIO_CHANNEL_POSITION_SIDE_LEFT, "PMF_AUDIO_CHANNEL_POSITION_SIDE_LEFT", "side-left"},
    {PMF_AUDIO_CHANNEL_POSITION_SIDE_RIGHT, "PMF_AUDIO_CHANNEL_POSITION_SIDE_RIGHT", "side-right"},
    {PMF_AUDIO_CHANNEL_POSITION_NONE, "PMF_AUDIO_CHANNEL_POSITION_NONE", "none"},
    {0, nullptr, nullptr}};

// Both ends are excluded: INVALID is -1 and NUM is only the count. A position that passes is
// therefore a valid index into an array of NUM entries.
bool is_known(PmfAudioChannelPosition pos) {
  return pos > PMF_AUDIO_CHANNEL_POSITION_INVALID && pos < PMF_AUDIO_CHANNEL_POSITION_NUM;
}

// The layout of one or two channels whose caps carry no positions.
bool default_positions(guint channels, PmfAudioChannelPosition *pos) {
  switch (channels) {
    case 1:
      pos[0] = PMF_AUDIO_CHANNEL_POSITION_FRONT_MONO;
      return true;
    case 2:
      pos[0] = PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT;
      pos[1] = PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT;
      return true;
    default:
      return false;
  }
}

// The array comes from g_new and may be handed to a caller who frees it with g_free, so the smart
// pointer must use g_free as well, not delete[].
struct GFree {
  void operator()(PmfAudioChannelPosition *p) const noexcept { g_free(p); }
};
using PositionsPtr = std::unique_ptr<PmfAudioChannelPosition[], GFree>;

}  // namespace

// The static holds the registered type between calls, so that the enumeration is registered once.
GType pmf_audio_channel_position_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfAudioChannelPosition", kPositionValues);
}

// Counts how often each position occurs and judges the layout from the counts alone, so the order
// of the channels does not matter. Front-left, front-right and LFE pass; front-left twice, or
// front-left with one unpositioned channel, fail.
gboolean pmf_audio_check_channel_positions(const PmfAudioChannelPosition *pos, guint channels) {
  g_return_val_if_fail(pos != nullptr, FALSE);
  g_return_val_if_fail(channels > 0, FALSE);

  std::array<guint, PMF_AUDIO_CHANNEL_POSITION_NUM> count{};
  for (guint i = 0; i < channels; i++) {
    // This must come before the count: INVALID would index the array at -1.
    if (!is_known(pos[i]))
      return FALSE;
    count[pos[i]]++;
  }
  // Settled before the search for duplicates, which would otherwise refuse a layout of several
  // unpositioned channels. With NONE present, the layout is valid only if NONE fills it: 4 of 4
  // passes, 1 of 4 does not.
  const guint unpositioned = count[PMF_AUDIO_CHANNEL_POSITION_NONE];
  if (unpositioned > 0)
    return unpositioned == channels;
  for (guint n : count) {
    if (n > 1)
      return FALSE;
  }
  // Mono is one channel for both sides: it cannot stand beside a left or right channel.
  const bool front_side = count[PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT] > 0 ||
                          count[PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT] > 0;
  return !(count[PMF_AUDIO_CHANNEL_POSITION_FRONT_MONO] > 0 && front_side);
}

// The caps field is read entry by entry into a new array, which is checked as a whole before it is
// released to the caller. On each failure the smart pointer frees it.
PmfAudioChannelPosition *pmf_audio_get_channel_positions(PmfStructure *str) {
  g_return_val_if_fail(str != nullptr, nullptr);

  gint channels = 0;
  // The count must be positive before it sizes the allocation and is cast to unsigned below.
  if (!pmf_structure_get_int(str, "channels", &channels) || channels <= 0) {
    g_warning("raw-audio structure %s has no valid channel count", pmf_structure_get_name(str));
    return nullptr;
  }
  PositionsPtr pos(g_new(PmfAudioChannelPosition, channels));
  const GValue *array = pmf_structure_get_value(str, kPositionsField);
  if (array == nullptr) {
    // Ownership passes on only when the defaults filled the array; for three or more channels it
    // is freed here and NULL returned.
    return default_positions(static_cast<guint>(channels), pos.get()) ? pos.release() : nullptr;
  }
  // The equal size also keeps the loop below within both arrays.
  if (!PMF_VALUE_HOLDS_ARRAY(array) ||
      pmf_value_array_get_size(array) != static_cast<guint>(channels)) {
    g_warning("\"%s\" of %s does not hold one position for each of its %d channels",
              kPositionsField, pmf_structure_get_name(str), channels);
    return nullptr;
  }
  for (gint i = 0; i < channels; i++) {
    const GValue *item = pmf_value_array_get_value(array, static_cast<guint>(i));
    // g_value_get_enum needs a value of an enumeration type, and this exact type rules out numbers
    // from another enumeration.
    if (!G_VALUE_HOLDS(item, PMF_TYPE_AUDIO_CHANNEL_POSITION)) {
      g_warning("channel %d of %s has a position that is not a %s", i, pmf_structure_get_name(str),
                g_type_name(PMF_TYPE_AUDIO_CHANNEL_POSITION));
      return nullptr;
    }
    pos[i] = static_cast<PmfAudioChannelPosition>(g_value_get_enum(item));
  }
  if (!pmf_audio_check_channel_positions(pos.get(), static_cast<guint>(channels))) {
    g_warning("the channel positions of %s are not a valid layout", pmf_structure_get_name(str));
    return nullptr;
  }
  return pos.release();
}

// The number of entries read from |pos| comes from the "channels" field, so that field must be set
// in |str| first. The layout passes the same check as in the getter, so what is stored here can be
// read back there.
void pmf_audio_set_channel_positions(PmfStructure *str, const PmfAudioChannelPosition *pos) {
  g_return_if_fail(str != nullptr);
  g_return_if_fail(pos != nullptr);

  gint channels = 0;
  g_return_if_fail(pmf_structure_get_int(str, "channels", &channels) && channels > 0);
  g_return_if_fail(pmf_audio_check_channel_positions(pos, static_cast<guint>(channels)));

  GValue array = G_VALUE_INIT;
  g_value_init(&array, PMF_TYPE_ARRAY);
  // One value is refilled for each channel and unset when it goes out of scope.
  pmf::ScopedValue item(PMF_TYPE_AUDIO_CHANNEL_POSITION);
  for (gint i = 0; i < channels; i++) {
    g_value_set_enum(item.get(), pos[i]);
    pmf_value_array_append_value(&array, item.get());
  }
  // The structure takes the array over, which is why it is not unset here.
  pmf_structure_take_value(str, kPositionsField, &array);
}
