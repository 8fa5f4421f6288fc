// The mixer interface: slots with defaults and the mixer messages.

#include <pmf/interfaces/mixer.h>

#include <pmf/interfaces/interfaces_private.h>

#include <pmf/cxx/ref.h>

#include <array>
#include <cstring>

// The functions leave it to the caller to ask whether the element can serve the interface
// now; implementations check their own state.
#define IS_MIXER(obj) G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MIXER)

namespace {

// Passes mixer calls to the slots of the element's class and turns changes into element messages
// that applications can read back. Calls check their arguments and then use the slot, or a neutral
// fallback where it is unset. Notifications build a structure with this name and a "type" string,
// add their own fields and post it from the mixer. The reader recognises such messages by the same
// name and maps the string back through the same table, so both directions must keep using them.
constexpr const gchar *kMessageName = "pmf-mixer-message";

// One row ties a message type to the string that stands for it in the structure.
struct MessageKind {
  PmfMixerMessageType type;
  const gchar *name;
};

// Searched by type when a message is built and by name when it is read. A new type needs a row
// here, or its messages carry no usable name. The count must equal the number of rows: a spare row
// would have a null name, which the strcmp in pmf_mixer_message_get_type cannot take.
constexpr std::array<MessageKind, 6> kMessageKinds = {{
    {PMF_MIXER_MESSAGE_MUTE_TOGGLED, "mute-toggled"},
    {PMF_MIXER_MESSAGE_RECORD_TOGGLED, "record-toggled"},
    {PMF_MIXER_MESSAGE_VOLUME_CHANGED, "volume-changed"},
    {PMF_MIXER_MESSAGE_OPTION_CHANGED, "option-changed"},
    {PMF_MIXER_MESSAGE_OPTIONS_LIST_CHANGED, "options-list-changed"},
    {PMF_MIXER_MESSAGE_MIXER_CHANGED, "mixer-changed"},
}};

// Gives nullptr for a type without a row, such as PMF_MIXER_MESSAGE_INVALID.
const gchar *message_kind_name(PmfMixerMessageType type) {
  for (const MessageKind &kind : kMessageKinds)
    if (kind.type == type)
      return kind.name;
  return nullptr;
}

// A mixer message structure of |type|, its other fields still to be set (transfer full).
PmfStructure *new_message_structure(PmfMixerMessageType type) {
  return pmf_structure_new(kMessageName, "type", G_TYPE_STRING, message_kind_name(type), nullptr);
}

// Callers complete the structure before this call and do not touch it afterwards. The mixer is the
// message's source, so a listener can tell which element changed.
void post(PmfMixer *mixer, PmfStructure *structure) {
  pmf_element_post_message(PMF_ELEMENT(mixer),
                           pmf_message_new_element(PMF_OBJECT(mixer), structure));
}

}  // namespace

GType pmf_mixer_get_type(void) {
  static gsize type = 0;
  // The prerequisite makes every mixer class implement PmfImplementsInterface, and through it be a
  // PmfElement, which post relies on.
  return pmf::interfaces::register_interface_once(
      &type, {"PmfMixer", sizeof(PmfMixerClass), nullptr, nullptr, PMF_TYPE_IMPLEMENTS_INTERFACE});
}

const GList *pmf_mixer_list_tracks(PmfMixer *mixer) {
  g_return_val_if_fail(IS_MIXER(mixer), nullptr);
  PmfMixerClass *klass = PMF_MIXER_GET_CLASS(mixer);
  // An unset slot gives NULL, which as a GList is also the empty list, so callers can walk the
  // result either way.
  return klass->list_tracks ? klass->list_tracks(mixer) : nullptr;
}

void pmf_mixer_set_volume(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes) {
  g_return_if_fail(IS_MIXER(mixer));
  g_return_if_fail(PMF_IS_MIXER_TRACK(track));
  // The array needs one entry per channel, two for a stereo track; NULL is accepted only for a
  // track without channels.
  g_return_if_fail(volumes != nullptr || track->num_channels == 0);
  PmfMixerClass *klass = PMF_MIXER_GET_CLASS(mixer);
  // Without the slot the request is dropped silently, and the caller is not told.
  if (klass->set_volume)
    klass->set_volume(mixer, track, volumes);
}

void pmf_mixer_get_volume(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes) {
  g_return_if_fail(IS_MIXER(mixer));
  g_return_if_fail(PMF_IS_MIXER_TRACK(track));
  g_return_if_fail(volumes != nullptr || track->num_channels == 0);
  PmfMixerClass *klass = PMF_MIXER_GET_CLASS(mixer);
  if (klass->get_volume) {
    klass->get_volume(mixer, track, volumes);
    return;
  }
  // Fills the caller's array even when the implementation cannot read volumes, so no entry is left
  // uninitialised: two channels give 0 and 0.
  for (gint i = 0; i < track->num_channels; ++i)
    volumes[i] = 0;
}

void pmf_mixer_set_mute(PmfMixer *mixer, PmfMixerTrack *track, gboolean mute) {
  g_return_if_fail(IS_MIXER(mixer));
  g_return_if_fail(PMF_IS_MIXER_TRACK(track));
  PmfMixerClass *klass = PMF_MIXER_GET_CLASS(mixer);
  if (klass->set_mute)
    klass->set_mute(mixer, track, mute);
}

void pmf_mixer_set_record(PmfMixer *mixer, PmfMixerTrack *track, gboolean record) {
  g_return_if_fail(IS_MIXER(mixer));
  g_return_if_fail(PMF_IS_MIXER_TRACK(track));
  PmfMixerClass *klass = PMF_MIXER_GET_CLASS(mixer);
  if (klass->set_record)
    klass->set_record(mixer, track, record);
}

void pmf_mixer_set_option(PmfMixer *mixer, PmfMixerOptions *opts, gchar *value) {
  g_return_if_fail(IS_MIXER(mixer));
  g_return_if_fail(PMF_IS_MIXER_OPTIONS(opts));
  g_return_if_fail(value != nullptr);
  PmfMixerClass *klass = PMF_MIXER_GET_CLASS(mixer);
  if (klass->set_option)
    klass->set_option(mixer, opts, value);
}

const gchar *pmf_mixer_get_option(PmfMixer *mixer, PmfMixerOptions *opts) {
  g_return_val_if_fail(IS_MIXER(mixer), nullptr);
  g_return_val_if_fail(PMF_IS_MIXER_OPTIONS(opts), nullptr);
  PmfMixerClass *klass = PMF_MIXER_GET_CLASS(mixer);
  // NULL can mean a failed precondition or an unset slot as well as the implementation's own
  // answer.
  return klass->get_option ? klass->get_option(mixer, opts) : nullptr;
}

PmfMixerType pmf_mixer_get_mixer_type(PmfMixer *mixer) {
  g_return_val_if_fail(IS_MIXER(mixer), PMF_MIXER_SOFTWARE);
  // A plain field rather than a slot. The interface is registered without a base_init, so no
  // default is set here and the class's own set-up has to fill it.
  return PMF_MIXER_GET_CLASS(mixer)->mixer_type;
}

PmfMixerFlags pmf_mixer_get_mixer_flags(PmfMixer *mixer) {
  g_return_val_if_fail(IS_MIXER(mixer), PMF_MIXER_FLAG_NONE);
  PmfMixerClass *klass = PMF_MIXER_GET_CLASS(mixer);
  return klass->get_mixer_flags ? klass->get_mixer_flags(mixer) : PMF_MIXER_FLAG_NONE;
}

void pmf_mixer_mute_toggled(PmfMixer *mixer, PmfMixerTrack *track, gboolean mute) {
  g_return_if_fail(IS_MIXER(mixer));
  g_return_if_fail(PMF_IS_MIXER_TRACK(track));
  // Only announces the change: neither the set_mute slot nor the track is touched, so the
  // implementation has to update its own state itself.
  PmfStructure *s = new_message_structure(PMF_MIXER_MESSAGE_MUTE_TOGGLED);
  pmf_structure_set(s, "track", PMF_TYPE_MIXER_TRACK, track, "mute", G_TYPE_BOOLEAN, mute, nullptr);
  post(mixer, s);
}

void pmf_mixer_record_toggled(PmfMixer *mixer, PmfMixerTrack *track, gboolean record) {
  g_return_if_fail(IS_MIXER(mixer));
  g_return_if_fail(PMF_IS_MIXER_TRACK(track));
  PmfStructure *s = new_message_structure(PMF_MIXER_MESSAGE_RECORD_TOGGLED);
  pmf_structure_set(s, "track", PMF_TYPE_MIXER_TRACK, track, "record", G_TYPE_BOOLEAN, record,
                    nullptr);
  post(mixer, s);
}

void pmf_mixer_volume_changed(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes) {
  g_return_if_fail(IS_MIXER(mixer));
  g_return_if_fail(PMF_IS_MIXER_TRACK(track));
  g_return_if_fail(volumes != nullptr || track->num_channels == 0);
  PmfStructure *s = new_message_structure(PMF_MIXER_MESSAGE_VOLUME_CHANGED);
  pmf_structure_set(s, "track", PMF_TYPE_MIXER_TRACK, track, nullptr);
  GValue array = G_VALUE_INIT;
  g_value_init(&array, PMF_TYPE_ARRAY);
  // The values keep channel order, so volumes of 30 and 40 arrive as an array of 30, then 40. A
  // track without channels sends an empty array.
  for (gint i = 0; i < track->num_channels; ++i) {
    pmf::ScopedValue volume(G_TYPE_INT);
    g_value_set_int(volume.get(), volumes[i]);
    pmf_value_array_append_value(&array, volume.get());
  }
  // The structure takes over the array with its contents, which is why it is not unset here.
  pmf_structure_take_value(s, "volumes", &array);
  post(mixer, s);
}

void pmf_mixer_option_changed(PmfMixer *mixer, PmfMixerOptions *opts, const gchar *value) {
  g_return_if_fail(IS_MIXER(mixer));
  g_return_if_fail(PMF_IS_MIXER_OPTIONS(opts));
  g_return_if_fail(value != nullptr);
  PmfStructure *s = new_message_structure(PMF_MIXER_MESSAGE_OPTION_CHANGED);
  pmf_structure_set(s, "options", PMF_TYPE_MIXER_OPTIONS, opts, "value", G_TYPE_STRING, value,
                    nullptr);
  post(mixer, s);
}

void pmf_mixer_options_list_changed(PmfMixer *mixer, PmfMixerOptions *opts) {
  g_return_if_fail(IS_MIXER(mixer));
  g_return_if_fail(PMF_IS_MIXER_OPTIONS(opts));
  PmfStructure *s = new_message_structure(PMF_MIXER_MESSAGE_OPTIONS_LIST_CHANGED);
  // Carries the options object but not its entries; a receiver has to read the new list from the
  // object.
  pmf_structure_set(s, "options", PMF_TYPE_MIXER_OPTIONS, opts, nullptr);
  post(mixer, s);
}

void pmf_mixer_mixer_changed(PmfMixer *mixer) {
  g_return_if_fail(IS_MIXER(mixer));
  // Has no fields beyond the type, so a receiver learns that the mixer changed but not what, and
  // has to query it again.
  post(mixer, new_message_structure(PMF_MIXER_MESSAGE_MIXER_CHANGED));
}

PmfMixerMessageType pmf_mixer_message_get_type(PmfMessage *message) {
  g_return_val_if_fail(PMF_IS_MESSAGE(message), PMF_MIXER_MESSAGE_INVALID);
  // Safe to ask of any valid message: other message types, and below them element messages with
  // another structure name, give INVALID without a critical.
  if (PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_ELEMENT)
    return PMF_MIXER_MESSAGE_INVALID;
  const PmfStructure *s = pmf_message_get_structure(message);
  if (!s || !pmf_structure_has_name(s, kMessageName))
    return PMF_MIXER_MESSAGE_INVALID;
  const gchar *name = pmf_structure_get_string(s, "type");
  if (!name)
    return PMF_MIXER_MESSAGE_INVALID;
  // Compares text, since the type travels as a string: "volume-changed" stops at the third row. A
  // string not in the table falls through to INVALID.
  for (const MessageKind &kind : kMessageKinds)
    if (std::strcmp(kind.name, name) == 0)
      return kind.type;
  return PMF_MIXER_MESSAGE_INVALID;
}
