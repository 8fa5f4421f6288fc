// An ALSA control plug-in for tests: a mixer with a fixed set of controls whose values live in
// the process, so that a test reads back what an element set.
//
//   ctl_type.pmfscripted { lib "/path/to/libpmf_alsa_test_plugins.so" }
//   ctl.mixer { type pmfscripted }
//
// Controls: "Master Playback Volume" (2 channels, 0-100), "Master Playback Switch",
// "Capture Volume" (2 channels, 0-31), "Capture Switch", "Input Source" (enumerated: "Mic",
// "Line", "CD") and "Broken Source" (enumerated, whose second item name cannot be read).

#include <alsa/asoundlib.h>
#include <alsa/control_external.h>

#include <cerrno>
#include <cstring>

namespace {

// Answers ALSA's external control callbacks from one static table, so that a mixer can be opened
// by name without a card. find_elem turns an element's name into its index in the table, and that
// index is the key which the attribute, info, read and write callbacks get back and which
// control_of checks. The table outlives the single open, so a value written through one handle is
// read through a later one in the same process, and a test that needs the starting values must
// write them back. No change events are delivered; a reader sees a change when it reads again.
struct Control {
  const char *name;
  int type;  // SND_CTL_ELEM_TYPE_*
  // Told to ALSA as the element's value count and also the loop bound over values, so it must not
  // exceed 2.
  unsigned count;
  long min, max;
  const char *const *items;  // enumerated: the item names, NULL where unreadable
  unsigned item_count;
  // An enumerated control keeps the index of its chosen item in values[0] and leaves values[1]
  // alone.
  long values[2];
};

const char *const kSources[] = {"Mic", "Line", "CD"};
// The table counts both entries, so the second item is announced, and asking for its name then
// gives -EIO.
const char *const kBroken[] = {"First", nullptr};

// The controls' values, shared by every open of the plug-in in this process.
Control controls[] = {
    {"Master Playback Volume", SND_CTL_ELEM_TYPE_INTEGER, 2, 0, 100, nullptr, 0, {50, 60}},
    {"Master Playback Switch", SND_CTL_ELEM_TYPE_BOOLEAN, 2, 0, 1, nullptr, 0, {1, 1}},
    {"Capture Volume", SND_CTL_ELEM_TYPE_INTEGER, 2, 0, 31, nullptr, 0, {10, 20}},
    {"Capture Switch", SND_CTL_ELEM_TYPE_BOOLEAN, 2, 0, 1, nullptr, 0, {0, 0}},
    {"Input Source", SND_CTL_ELEM_TYPE_ENUMERATED, 1, 0, 2, kSources, 3, {1, 0}},
    {"Broken Source", SND_CTL_ELEM_TYPE_ENUMERATED, 1, 0, 1, kBroken, 2, {0, 0}},
};
constexpr int kCount = sizeof controls / sizeof controls[0];

// The key type is unsigned, so one comparison refuses an index past the table as well as
// SND_CTL_EXT_KEY_NOT_FOUND, which is the highest key.
Control *control_of(snd_ctl_ext_key_t key) {
  return key < snd_ctl_ext_key_t(kCount) ? &controls[key] : nullptr;
}

void ctl_close(snd_ctl_ext_t *ext) {
  delete ext;
}

int elem_count(snd_ctl_ext_t *) {
  return kCount;
}

// Needs an offset below what elem_count returned. The id gets an interface and a name but no
// index, so two controls must not share a name.
int elem_list(snd_ctl_ext_t *, unsigned int offset, snd_ctl_elem_id_t *id) {
  snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
  snd_ctl_elem_id_set_name(id, controls[offset].name);
  return 0;
}

snd_ctl_ext_key_t find_elem(snd_ctl_ext_t *, const snd_ctl_elem_id_t *id) {
  const char *name = snd_ctl_elem_id_get_name(id);
  for (int i = 0; i < kCount; ++i) {
    if (strcmp(controls[i].name, name) == 0)
      return snd_ctl_ext_key_t(i);
  }
  return SND_CTL_EXT_KEY_NOT_FOUND;
}

int get_attribute(snd_ctl_ext_t *, snd_ctl_ext_key_t key, int *type, unsigned int *acc,
                  unsigned int *count) {
  const Control *c = control_of(key);
  if (!c)
    return -EINVAL;
  *type = c->type;
  *acc = SND_CTL_EXT_ACCESS_READWRITE;
  *count = c->count;
  return 0;
}

int get_integer_info(snd_ctl_ext_t *, snd_ctl_ext_key_t key, long *imin, long *imax, long *istep) {
  const Control *c = control_of(key);
  if (!c)
    return -EINVAL;
  *imin = c->min;
  *imax = c->max;
  *istep = 1;
  return 0;
}

int get_enumerated_info(snd_ctl_ext_t *, snd_ctl_ext_key_t key, unsigned int *items) {
  const Control *c = control_of(key);
  if (!c || !c->items)
    return -EINVAL;
  *items = c->item_count;
  return 0;
}

int get_enumerated_name(snd_ctl_ext_t *, snd_ctl_ext_key_t key, unsigned int item, char *name,
                        size_t name_max_len) {
  const Control *c = control_of(key);
  // The order matters: the index is checked against item_count before the items array is read with
  // it.
  if (!c || !c->items || item >= c->item_count || !c->items[item])
    return -EIO;
  snprintf(name, name_max_len, "%s", c->items[item]);
  return 0;
}

int read_integer(snd_ctl_ext_t *, snd_ctl_ext_key_t key, long *value) {
  const Control *c = control_of(key);
  if (!c)
    return -EINVAL;
  for (unsigned i = 0; i < c->count; ++i)
    value[i] = c->values[i];
  return 0;
}

// Returns 1 when at least one channel changed, else 0, as ALSA expects of a write. Writing {10,
// 25} over {10, 20} gives 0 | 1 = 1; writing it again gives 0.
int write_integer(snd_ctl_ext_t *, snd_ctl_ext_key_t key, long *value) {
  Control *c = control_of(key);
  if (!c)
    return -EINVAL;
  int changed = 0;
  for (unsigned i = 0; i < c->count; ++i) {
    changed |= c->values[i] != value[i];
    c->values[i] = value[i];
  }
  return changed;
}

int read_enumerated(snd_ctl_ext_t *, snd_ctl_ext_key_t key, unsigned int *items) {
  const Control *c = control_of(key);
  if (!c)
    return -EINVAL;
  items[0] = unsigned(c->values[0]);
  return 0;
}

// A control that is not enumerated has item_count 0, so this test refuses it whatever the index.
int write_enumerated(snd_ctl_ext_t *, snd_ctl_ext_key_t key, unsigned int *items) {
  Control *c = control_of(key);
  if (!c || items[0] >= c->item_count)
    return -EINVAL;
  const int changed = c->values[0] != long(items[0]);
  c->values[0] = items[0];
  return changed;
}

void subscribe_events(snd_ctl_ext_t *, int) {}

int read_event(snd_ctl_ext_t *, snd_ctl_elem_id_t *, unsigned int *) {
  // Tells ALSA that no event is waiting.
  return -EAGAIN;
}

// The struct starts zeroed, so callbacks not named here, such as those for 64-bit integers, stay
// null.
const snd_ctl_ext_callback_t kCallbacks = [] {
  snd_ctl_ext_callback_t c = {};
  c.close = ctl_close;
  c.elem_count = elem_count;
  c.elem_list = elem_list;
  c.find_elem = find_elem;
  c.get_attribute = get_attribute;
  c.get_integer_info = get_integer_info;
  c.get_enumerated_info = get_enumerated_info;
  c.get_enumerated_name = get_enumerated_name;
  c.read_integer = read_integer;
  c.write_integer = write_integer;
  c.read_enumerated = read_enumerated;
  c.write_enumerated = write_enumerated;
  c.subscribe_events = subscribe_events;
  c.read_event = read_event;
  return c;
}();

}  // namespace

extern "C" SND_CTL_PLUGIN_DEFINE_FUNC(pmfscripted) {
  (void)root;
  (void)conf;
  auto *ext = new snd_ctl_ext_t();
  ext->version = SND_CTL_EXT_VERSION;
  ext->card_idx = 0;
  strcpy(ext->id, "PmfTest");
  strcpy(ext->driver, "pmftest");
  strcpy(ext->name, "Plumora test mixer");
  strcpy(ext->longname, "Plumora scripted test mixer");
  strcpy(ext->mixername, "Plumora scripted test mixer");
  // There is no descriptor to poll, in keeping with read_event having nothing to report.
  ext->poll_fd = -1;
  ext->callback = &kCallbacks;
  ext->private_data = nullptr;
  // Until this succeeds ext belongs to this function, which deletes it on failure; afterwards
  // ctl_close deletes it.
  const int err = snd_ctl_ext_create(ext, name, mode);
  if (err < 0) {
    delete ext;
    return err;
  }
  *handlep = ext->handle;
  return 0;
}

extern "C" {
SND_CTL_PLUGIN_SYMBOL(pmfscripted);
}
