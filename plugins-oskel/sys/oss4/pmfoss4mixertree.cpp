// The oss4mixer's control tree and track list: the controls the driver describes, their
// enumeration lists, and the tracks made of them (master, sliders with their mute partners
// and groups, enumerations, switches), labelled and flagged.
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "plugins-oskel/sys/oss4/oss4mixerlabel.h"
#include "plugins-oskel/sys/oss4/pmfoss4audio.h"
#include "plugins-oskel/sys/oss4/pmfoss4mixerenum.h"
#include "plugins-oskel/sys/oss4/pmfoss4mixerprivate.h"
#include "plugins-oskel/sys/oss4/pmfoss4mixerslider.h"
#include "plugins-oskel/sys/oss4/pmfoss4mixerswitch.h"

// Builds the track list from what the driver reports and rebuilds it when that changes.
// list_tracks_locked drives the work: read_controls fetches the controls, guess_master,
// pair_sliders and mark_controls give them roles, and make_tracks turns the roles into tracks. The
// order matters, because pair_sliders claims mute partners through the used mark before
// mark_controls makes switches of what is left. Controls point at one another by raw pointer, so
// they are kept together in one tree that the mixer shares with its tracks.
#define PMF_CAT_DEFAULT pmf_oss4mixer_debug

namespace pmf::oss4 {

namespace {

// The values are the driver's control type numbers, compared directly with mixext.type, so they
// cannot be renumbered.
enum Type {
  kRoot = 0,
  kGroup = 1,
  kOnOff = 2,
  kEnum = 3,
  kMonoSlider = 4,
  kStereoSlider = 5,
  kRadioGroup = 11,
  kMonoDb = 15,
  kStereoDb = 16,
  kSlider = 17,
  k3D = 18,
  kMonoSlider16 = 19,
  kStereoSlider16 = 20,
  kMute = 21,
};

constexpr int kMainVol = 0x400, kPcmVol = 0x800, kRecVol = 0x1000, kMonVol = 0x2000;

// Indexed by control type number, so an entry's position is its meaning; 15 and 16 need their
// fillers to keep the later names in place.
constexpr const char *kTypeNames[] = {"Device root entry",
                                      "Controller group",
                                      "On/Off switch",
                                      "Enumeration control",
                                      "Mono slider (0-255)",
                                      "Stereo slider (0-255)",
                                      "Textual message",
                                      "Mono VU meter value",
                                      "Stereo VU meter value",
                                      "Mono VU meter peak value",
                                      "Stereo VU meter peak value",
                                      "Radio button group",
                                      "Separator",
                                      "Decimal value entry",
                                      "Hex value entry",
                                      "unknown",
                                      "unknown",
                                      "Mono slider (31-bit value range)",
                                      "3D",
                                      "Mono slider (0-32767)",
                                      "Stereo slider (0-32767)",
                                      "Mute switch"};

const char *type_name(int type) {
  // The table has 22 entries: types 0 to 21 are looked up, while -1 or 22 gives "unknown" instead
  // of reading outside it.
  return type >= 0 && type < int(G_N_ELEMENTS(kTypeNames)) ? kTypeNames[type] : "unknown";
}

// Must agree with channels_of in the slider code: a type accepted here alone would be marked as a
// slider and then refused by slider_new.
bool is_slider_type(int type) {
  return type == kMonoSlider || type == kStereoSlider || type == kSlider || type == kMonoSlider16 ||
         type == kStereoSlider16;
}

bool is_switch_type(int type) {
  return type == kMute || type == kOnOff;
}

bool name_ends_with_mute(const PmfOss4MixerControl *mc) {
  const std::string name = control_name(mc);
  // The dot is part of the match: "vol.mute" qualifies, a control named just "mute" does not.
  return g_str_has_suffix(name.c_str(), ".mute");
}

// The control flags as names joined by " | ".
std::string flag_names(int flags) {
  static constexpr struct {
    const char *name;
    int bit;
  } kFlags[] = {{"MAINVOL", 0x400}, {"PCMVOL", 0x800}, {"RECVOL", 0x1000},  {"MONVOL", 0x2000},
                {"DESCR", 0x8000},  {"READABLE", 0x1}, {"WRITABLE", 0x2},   {"POLL", 0x4},
                {"HZ", 0x8},        {"STRING", 0x10},  {"DYNAMIC", 0x10},   {"OKFAIL", 0x20},
                {"FLAT", 0x40},     {"LEGACY", 0x80},  {"CENTIBEL", 0x100}, {"DECIBEL", 0x200},
                {"WIDE", 0x4000}};
  if (flags == 0)
    return "None";
  std::string text;
  int left = flags;
  for (const auto &flag : kFlags) {
    if (!(left & flag.bit))
      continue;
    left &= ~flag.bit;
    text += text.empty() ? flag.name : std::string(" | ") + flag.name;
  }
  if (left)
    text += text.empty() ? "???" : " | ???";
  return text;
}

// Logs the tree below |root|, two spaces a level (63 at most).
void log_tree(PmfOss4Mixer *mixer, PmfOss4MixerControl *root) {
  // An explicit stack walks the tree depth first. Children are pushed last to first, so they are
  // popped and logged in control order.
  std::vector<std::pair<PmfOss4MixerControl *, int>> stack;
  for (auto it = root->children.rbegin(); it != root->children.rend(); ++it)
    stack.emplace_back(*it, 1);
  while (!stack.empty()) {
    auto [mc, depth] = stack.back();
    stack.pop_back();
    const std::string indent(std::size_t(std::min(depth * 2, 63)), ' ');
    PMF_DEBUG_OBJECT(mixer, "%s%s (%s)", indent.c_str(), control_name(mc).c_str(),
                     type_name(mc->mixext.type));
    for (auto it = mc->children.rbegin(); it != mc->children.rend(); ++it)
      stack.emplace_back(*it, depth + 1);
  }
}

// Marks at most one control. The PCM flag outranks the main volume flag: with a main volume at
// control 3 and a PCM volume at control 7, control 7 becomes the master.
void guess_master(PmfOss4Mixer *mixer, MixerControls &controls) {
  for (auto &mc : controls)
    if (mc->mixext.flags & kPcmVol) {
      PMF_INFO_OBJECT(mixer, "First PCM control: %s", control_name(mc.get()).c_str());
      mc->is_master = true;
      return;
    }
  for (auto &mc : controls)
    if (mc->mixext.flags & kMainVol) {
      PMF_INFO_OBJECT(mixer, "First main volume control: %s", control_name(mc.get()).c_str());
      mc->is_master = true;
      return;
    }
}

void pair_sliders(PmfOss4Mixer *mixer, MixerControls &controls) {
  for (auto &owned : controls) {
    PmfOss4MixerControl *mc = owned.get();
    // Partners are sought among siblings, so a slider without a parent is passed over. It gets no
    // track, and mark_controls logs it as unused.
    if (!is_slider_type(mc->mixext.type) || !mc->parent || mc->used)
      continue;
    mc->is_slider = mc->used = true;
    PMF_LOG_OBJECT(mixer, "Slider: %s, parent=%s, %d siblings", control_name(mc).c_str(),
                   control_name(mc->parent).c_str(), int(mc->parent->children.size()) - 1);
    for (PmfOss4MixerControl *sibling : mc->parent->children) {
      if (sibling == mc)
        continue;
      const int type = sibling->mixext.type;
      // A mute switch qualifies by type alone, whereas an on/off switch must also have a name that
      // says it mutes.
      if (type == kMute || (type == kOnOff && name_ends_with_mute(sibling))) {
        PMF_LOG_OBJECT(mixer, "    mute control for %s is %s", control_name(mc).c_str(),
                       control_name(sibling).c_str());
        mc->mute = sibling;
        // Keeps mark_controls from making a separate switch track of the partner, which
        // slider_set_mute writes to instead.
        sibling->used = true;
      } else if (type == kGroup && name_ends_with_mute(sibling)) {
        for (PmfOss4MixerControl *child : sibling->children)
          if (is_switch_type(child->mixext.type)) {
            PMF_LOG_OBJECT(mixer, "    %s is grouped mute control for %s",
                           control_name(child).c_str(), control_name(mc).c_str());
            // Group members are collected but not marked used here, so they can still become
            // switch tracks of their own. This branch does not set mc->mute; with no other partner
            // the slider mutes by writing 0.
            mc->mute_group.push_back(child);
          }
        PMF_LOG_OBJECT(mixer, "    %s has a group of %d mute controls", control_name(mc).c_str(),
                       int(mc->mute_group.size()));
        sibling->used = true;
      }
    }
  }
}

void mark_controls(PmfOss4Mixer *mixer, MixerControls &controls)
    PMF_REQUIRES(pmf::object_lock(mixer)) {
  // Controls that pair_sliders has claimed are skipped through the used mark, so this must run
  // after it.
  for (auto &mc : controls) {
    if (mc->mixext.type != kEnum || mc->used)
      continue;
    mc->is_enum = mc->used = true;
    PMF_LOG_OBJECT(mixer, "Enum: %s, parent=%s, num_enums=%d", control_name(mc.get()).c_str(),
                   mc->parent ? control_name(mc->parent).c_str() : "(none)", mc->mixext.maxvalue);
    // Fills enum_vals before make_tracks passes the control to enum_new.
    update_enum_list(mixer, mc.get());
  }
  for (auto &mc : controls) {
    if (!is_switch_type(mc->mixext.type) || mc->used)
      continue;
    mc->is_switch = mc->used = true;
    PMF_LOG_OBJECT(mixer, "Switch: %s, parent=%s", control_name(mc.get()).c_str(),
                   mc->parent ? control_name(mc->parent).c_str() : "(none)");
  }
  for (auto &mc : controls)
    if (mc->mixext.id[0] == '@') {
      // The roles set above stay as they are; make_tracks skips a virtual control whatever its
      // role.
      mc->is_virtual = true;
      PMF_LOG_OBJECT(mixer, "%s is virtual control with managed label",
                     control_name(mc.get()).c_str());
    }
  // Controls still unused here get no track, and this loop just logs them. Types without a branch,
  // such as the root and groups, pass silently.
  for (auto &mc : controls) {
    if (mc->used)
      continue;
    const int type = mc->mixext.type;
    if (type == kOnOff || type == kEnum || type == kRadioGroup || type == k3D || type == kMute)
      PMF_DEBUG_OBJECT(mixer, "FIXME: handle %s %s", type_name(type),
                       control_name(mc.get()).c_str());
    else if (is_slider_type(type))
      PMF_ERROR_OBJECT(mixer, "unused slider control?!");
    else if (type == kMonoDb || type == kStereoDb)
      PMF_DEBUG_OBJECT(mixer, "obsolete control type %d", type);
    else if (type > kMute)
      PMF_DEBUG_OBJECT(mixer, "unknown control type %d", type);
  }
}

// The flags of |mc|'s track, from its volume flags, its scope and whether it is the master.
PmfMixerTrackFlags track_flags(const PmfOss4MixerControl *mc) {
  constexpr guint kOutput = PMF_MIXER_TRACK_OUTPUT | PMF_MIXER_TRACK_WHITELIST;
  constexpr guint kInput =
      PMF_MIXER_TRACK_INPUT | PMF_MIXER_TRACK_NO_RECORD | PMF_MIXER_TRACK_WHITELIST;
  constexpr guint kMonitor = PMF_MIXER_TRACK_INPUT | PMF_MIXER_TRACK_NO_RECORD;
  const int f = mc->mixext.flags;
  guint flags = 0;
  if (f & (kMainVol | kPcmVol))
    flags = kOutput;
  else if (f & kRecVol)
    flags = kInput;
  else if (f & kMonVol)
    flags = kMonitor;
  // Scope 2 replaces what the volume flags gave, while 1, 3 and 4 add to it. A kRecVol control
  // with scope 2 ends with kOutput alone; a kPcmVol control with scope 1 carries both kOutput and
  // kInput.
  switch (mc->mixext.desc & 0x3f) {
    case 2:
      flags = kOutput;
      break;
    case 1:
    case 4:
      flags |= kInput;
      break;
    case 3:
      flags |= kMonitor;
      break;
    default:
      break;
  }
  // Added after the scope has been applied, so the replacement in scope 2 cannot remove the master
  // flag.
  if (mc->is_master)
    flags |= PMF_MIXER_TRACK_OUTPUT | PMF_MIXER_TRACK_MASTER;
  return PmfMixerTrackFlags(flags);
}

GList *make_tracks(PmfOss4Mixer *mixer, const std::shared_ptr<MixerControls> &tree)
    PMF_REQUIRES(pmf::object_lock(mixer)) {
  GList *tracks = nullptr;
  for (auto &owned : *tree) {
    PmfOss4MixerControl *mc = owned.get();
    if (mc->is_virtual)
      continue;
    PmfMixerTrack *track = nullptr;
    if (mc->is_slider)
      track = slider_new(mixer, mc, tree);
    else if (mc->is_enum)
      track = enum_new(mixer, mc, tree);
    else if (mc->is_switch)
      track = switch_new(mixer, mc, tree);
    // A control without a role, or one whose track could not be made, is left out and the rest of
    // the list is still built.
    if (!track)
      continue;
    const std::string label = control_label(mc->mixext.extname, sizeof mc->mixext.extname);
    PMF_LOG_OBJECT(mixer, "translated label: %s [%s] = %s", control_name(mc).c_str(),
                   control_name(mc).c_str(), label.c_str());
    // The track owns its label string, so the previous one is freed before a new copy takes its
    // place.
    g_free(track->label);
    track->label = g_strdup(label.c_str());
    // A switch's mute flag says what the device holds and stays.
    track->flags = PmfMixerTrackFlags(track_flags(mc) | (track->flags & PMF_MIXER_TRACK_MUTE));
    // Prepending avoids walking the list for each track; the reversal at the end restores control
    // order.
    tracks = g_list_prepend(tracks, track);
  }
  return g_list_reverse(tracks);
}

// Whether the driver says its controls changed since the tree was read: the last control's
// value cannot be read any more.
bool interface_changed(PmfOss4Mixer *mixer) PMF_REQUIRES(pmf::object_lock(mixer)) {
  const oss_mixext &last = mixer->priv->last_mixext;
  // The record is zeroed until a control has been read, so 0 means there is nothing to probe with.
  // A mixer whose last control is number 0 is not probed either.
  if (last.ctrl <= 0)
    return false;
  // Probing through a temporary copy leaves the controls of the current tree untouched. The value
  // and the result of the read are ignored; what counts is whether the access left need_update
  // set.
  PmfOss4MixerControl probe;
  probe.mixext = last;
  int value = 0;
  get_control_val(mixer, &probe, &value);
  return mixer->need_update;
}

}  // namespace

MixerControls read_controls(PmfOss4Mixer *mixer) {
  MixerControls controls;
  oss_mixerinfo mi;
  memset(&mi, 0, sizeof mi);
  // Device -1 asks about the mixer behind the open descriptor. The driver fills in the real
  // number, which the control queries below use.
  mi.dev = -1;
  if (ioctl(mixer->fd, SNDCTL_MIXERINFO, &mi) < 0) {
    PMF_WARNING_OBJECT(mixer, "SNDCTL_MIXERINFO failed on mixer device %s: %s", mixer->open_device,
                       g_strerror(errno));
    return controls;
  }
  if (mi.nrext <= 0) {
    PMF_DEBUG_OBJECT(mixer, "mixer %s has no controls", mixer->open_device);
    return controls;
  }
  const std::string id(mi.id, strnlen(mi.id, sizeof mi.id));
  PMF_INFO_OBJECT(mixer, "Reading controls for mixer %s", id.c_str());
  // Holds the controls accepted so far, by number. A control must come after its parent to be
  // found here, and when one is refused its children are refused as well.
  std::map<int, PmfOss4MixerControl *> accepted;
  PmfOss4MixerControl *root = nullptr;
  for (int i = 0; i < mi.nrext; i++) {
    oss_mixext mix;
    memset(&mix, 0, sizeof mix);
    mix.dev = mi.dev;
    mix.ctrl = i;
    if (ioctl(mixer->fd, SNDCTL_MIX_EXTINFO, &mix) < 0) {
      PMF_WARNING_OBJECT(mixer, "SNDCTL_MIX_EXTINFO failed on mixer %s, control %d: %s", id.c_str(),
                         i, g_strerror(errno));
      continue;
    }
    // Recorded before the parent check, so interface_changed can probe with the last control even
    // if it is then refused a place in the tree.
    if (i == mi.nrext - 1)
      mixer->priv->last_mixext = mix;
    auto mc = std::make_unique<PmfOss4MixerControl>();
    mc->mixext = mix;
    PMF_INFO_OBJECT(mixer, "  control %d", mix.ctrl);
    PMF_INFO_OBJECT(mixer, "  name   : %s", control_name(mc.get()).c_str());
    PMF_INFO_OBJECT(mixer, "  type   : %s (%d)", type_name(mix.type), mix.type);
    PMF_INFO_OBJECT(mixer, "  flags  : %s (0x%04x)", flag_names(mix.flags).c_str(),
                    guint(mix.flags));
    PMF_INFO_OBJECT(mixer, "  parent : %d", mix.parent);
    // A control is a root when it has no parent or names itself as parent. A second root is warned
    // about but still accepted; the logged tree starts from the first.
    if (mix.parent == -1 || mix.parent == mix.ctrl) {
      if (!root)
        root = mc.get();
      else
        PMF_WARNING_OBJECT(mixer, "two root controls?!");
    } else {
      auto parent = accepted.find(mix.parent);
      if (parent == accepted.end()) {
        PMF_ERROR_OBJECT(mixer, "couldn't find parent for control %d", mix.ctrl);
        continue;
      }
      mc->parent = parent->second;
      parent->second->children.push_back(mc.get());
    }
    accepted.emplace(mix.ctrl, mc.get());
    // Moving the owning pointer does not move the control, so the raw pointers held in accepted,
    // parent and children stay valid.
    controls.push_back(std::move(mc));
  }
  if (root)
    log_tree(mixer, root);
  return controls;
}

bool update_enum_list(PmfOss4Mixer *mixer, PmfOss4MixerControl *mc) {
  // Version 0 marks a list that does not change, and an empty enum_vals one that has not been
  // read. A list that was read has at least its closing 0, so even one without values is not
  // empty.
  if (!mc->enum_vals.empty() && mc->enum_version == 0)
    return false;
  auto *list = static_cast<oss_mixer_enuminfo *>(g_malloc0(sizeof(oss_mixer_enuminfo)));
  list->dev = mc->mixext.dev;
  list->ctrl = mc->mixext.ctrl;
  if (ioctl(mixer->fd, SNDCTL_MIX_ENUMINFO, list) < 0) {
    g_free(list);
    // Values numbered from 0, no more than a list can hold.
    const int count = std::clamp(mc->mixext.maxvalue, 0, OSS_ENUM_MAXVALUE);
    mc->mixext.maxvalue = count;
    PMF_LOG_OBJECT(mixer, "no enum info available, creating numeric values from 0-%d", count - 1);
    // The extra entry stays 0 and closes the list: a count of 3 gives the quarks of "0", "1" and
    // "2", then 0.
    mc->enum_vals.assign(std::size_t(count) + 1, 0);
    for (int i = 0; i < count; i++) {
      gchar *text = g_strdup_printf("%d", i);
      mc->enum_vals[std::size_t(i)] = g_quark_from_string(text);
      g_free(text);
    }
    // Makes the numeric list static, so later calls return at the top without asking the driver
    // again.
    mc->enum_version = 0;
    return true;
  }
  // The driver raises no objection but its version is the one already stored, so the names are
  // kept and the caller learns that nothing was rebuilt.
  if (!mc->enum_vals.empty() && list->version == mc->enum_version) {
    g_free(list);
    return false;
  }
  PMF_LOG_OBJECT(mixer, mc->enum_vals.empty() ? "reading list" : "enum list has changed");
  int count = list->nvalues;
  if (count != mc->mixext.maxvalue) {
    PMF_WARNING_OBJECT(mixer, "Enum: %s, nvalues %d != maxvalue %d", control_name(mc).c_str(),
                       list->nvalues, mc->mixext.maxvalue);
    // The smaller count wins: 5 names with a maxvalue of 3 leave 3 entries.
    count = std::min(count, mc->mixext.maxvalue);
  }
  // A negative count becomes 0 before the conversion to size_t, where it would turn into a huge
  // size. The result goes back into maxvalue so that it matches the entries in enum_vals.
  count = std::clamp(count, 0, OSS_ENUM_MAXVALUE);
  mc->mixext.maxvalue = count;
  mc->enum_vals.assign(std::size_t(count) + 1, 0);
  for (int i = 0; i < count; i++) {
    gchar *name = pmf_oss4_enum_string(list, i);
    // A name outside the list's string area is known by its number.
    if (!name)
      name = g_strdup_printf("%d", i);
    PMF_LOG_OBJECT(mixer, "  %s", name);
    const char *label = known_label(name);
    // A quark keeps its own copy of the string, so name can be freed right after.
    mc->enum_vals[std::size_t(i)] = g_quark_from_string(label ? label : name);
    g_free(name);
  }
  mc->enum_version = list->version;
  g_free(list);
  return true;
}

const GList *list_tracks_locked(PmfOss4Mixer *mixer) {
  PmfOss4MixerPrivate *priv = mixer->priv;
  // The driver is probed when no rebuild is already due. A null list, as for a mixer without
  // controls, is read again on the next call.
  if (!mixer->need_update && !interface_changed(mixer) && mixer->tracks)
    return mixer->tracks;
  // Shared from the start because the binding of each track made below takes its own share.
  auto tree = std::make_shared<MixerControls>(read_controls(mixer));
  GList *tracks = nullptr;
  if (!tree->empty()) {
    guess_master(mixer, *tree);
    pair_sliders(mixer, *tree);
    mark_controls(mixer, *tree);
    tracks = make_tracks(mixer, tree);
  }
  // The new list is in place before the old tracks are released. An old track still referenced
  // elsewhere lives on with its share of the old tree.
  g_list_free_full(std::exchange(mixer->tracks, tracks), g_object_unref);
  priv->controls = tree->empty() ? nullptr : std::move(tree);
  mixer->need_update = FALSE;
  return mixer->tracks;
}

GList *take_tracks(PmfOss4Mixer *mixer) {
  mixer->priv->controls = nullptr;
  // With the list now null, a later list_tracks_locked builds the tracks afresh, whatever
  // need_update says.
  return std::exchange(mixer->tracks, nullptr);
}

}  // namespace pmf::oss4
