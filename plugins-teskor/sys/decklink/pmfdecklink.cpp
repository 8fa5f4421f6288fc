// The display-mode table, its caps and the enumeration types.
#include "plugins-teskor/sys/decklink/pmfdecklink.h"

#include <cstring>

namespace {

using pmf::decklink::fourcc;

// One row per PmfDecklinkModeEnum value, in order.
const PmfDecklinkMode kModes[] = {
    {fourcc("ntsc"), 720, 486, 30000, 1001, TRUE, 10, 11, FALSE, FALSE},
    {fourcc("nt23"), 720, 486, 24000, 1001, TRUE, 10, 11, FALSE, FALSE},
    {fourcc("pal "), 720, 576, 25, 1, TRUE, 12, 11, TRUE, FALSE},
    {fourcc("ntsp"), 720, 486, 30000, 1001, FALSE, 10, 11, FALSE, FALSE},
    {fourcc("palp"), 720, 576, 25, 1, FALSE, 12, 11, FALSE, FALSE},
    {fourcc("23ps"), 1920, 1080, 24000, 1001, FALSE, 1, 1, FALSE, TRUE},
    {fourcc("24ps"), 1920, 1080, 24, 1, FALSE, 1, 1, FALSE, TRUE},
    {fourcc("Hp25"), 1920, 1080, 25, 1, FALSE, 1, 1, FALSE, TRUE},
    {fourcc("Hp29"), 1920, 1080, 30000, 1001, FALSE, 1, 1, FALSE, TRUE},
    {fourcc("Hp30"), 1920, 1080, 30, 1, FALSE, 1, 1, FALSE, TRUE},
    {fourcc("Hi50"), 1920, 1080, 25, 1, TRUE, 1, 1, TRUE, TRUE},
    {fourcc("Hi59"), 1920, 1080, 30000, 1001, TRUE, 1, 1, TRUE, TRUE},
    {fourcc("Hi60"), 1920, 1080, 30, 1, TRUE, 1, 1, TRUE, TRUE},
    {fourcc("Hp50"), 1920, 1080, 50, 1, FALSE, 1, 1, FALSE, TRUE},
    {fourcc("Hp59"), 1920, 1080, 60000, 1001, FALSE, 1, 1, FALSE, TRUE},
    {fourcc("Hp60"), 1920, 1080, 60, 1, FALSE, 1, 1, FALSE, TRUE},
    {fourcc("hp50"), 1280, 720, 50, 1, FALSE, 1, 1, FALSE, TRUE},
    {fourcc("hp59"), 1280, 720, 60000, 1001, FALSE, 1, 1, FALSE, TRUE},
    {fourcc("hp60"), 1280, 720, 60, 1, FALSE, 1, 1, FALSE, TRUE},
};

// Turns one table row into a caps structure: the "pal " row gives UYVY, 720x576, 25/1, interlaced
// true. Pixel aspect ratio and field order stay in the table and are not part of the caps.
PmfStructure *mode_structure(const PmfDecklinkMode &mode) {
  return pmf_structure_new(
      "video/x-raw-yuv", "format", PMF_TYPE_FOURCC, PMF_MAKE_FOURCC('U', 'Y', 'V', 'Y'), "width",
      G_TYPE_INT, mode.width, "height", G_TYPE_INT, mode.height, "framerate", PMF_TYPE_FRACTION,
      mode.fps_n, mode.fps_d, "interlaced", G_TYPE_BOOLEAN, mode.interlaced, NULL);
}

// GLib keeps the pointer to |values| instead of copying the array, so callers must pass storage
// that lives as long as the process, ended by an all-zero entry.
GType register_enum(const char *name, const GEnumValue *values) {
  return g_enum_register_static(name, values);
}

}  // namespace

// The cast to unsigned lets one comparison reject both ends: -1 becomes a huge index and 19 is one
// past the last of the 19 rows, so both yield row 0, NTSC. The enum value is the row number, so a
// mode added to one must go to the same position in the other. The result points into the static
// table and must not be freed.
const PmfDecklinkMode *pmf_decklink_get_mode(PmfDecklinkModeEnum mode) {
  const auto index = guint(mode);
  return &kModes[index < G_N_ELEMENTS(kModes) ? index : 0];
}

PmfCaps *pmf_decklink_mode_get_caps(PmfDecklinkModeEnum mode) {
  PmfCaps *caps = pmf_caps_new_empty();
  pmf_caps_append_structure(caps, mode_structure(*pmf_decklink_get_mode(mode)));
  return caps;
}

// Builds new caps with one structure for each row of the table, so a row added there appears here
// without further change.
PmfCaps *pmf_decklink_mode_get_template_caps(void) {
  PmfCaps *caps = pmf_caps_new_empty();
  for (const PmfDecklinkMode &mode : kModes)
    pmf_caps_append_structure(caps, mode_structure(mode));
  return caps;
}

// The nicknames in the third column are the strings by which GLib looks up a value. Unlike the
// table lookup, this list pairs each value with its names explicitly, so its order carries no
// meaning.
GType pmf_decklink_mode_get_type(void) {
  static const GEnumValue values[] = {{PMF_DECKLINK_MODE_NTSC, "Normal NTSC", "ntsc"},
                                      {PMF_DECKLINK_MODE_NTSC2398, "NTSC 23.98 fps", "ntsc2398"},
                                      {PMF_DECKLINK_MODE_PAL, "Normal PAL", "pal"},
                                      {PMF_DECKLINK_MODE_NTSC_P, "Progressive NTSC", "ntsc-p"},
                                      {PMF_DECKLINK_MODE_PAL_P, "Progressive PAL", "pal-p"},
                                      {PMF_DECKLINK_MODE_1080p2398, "1080p23.98", "1080p2398"},
                                      {PMF_DECKLINK_MODE_1080p24, "1080p24", "1080p24"},
                                      {PMF_DECKLINK_MODE_1080p25, "1080p25", "1080p25"},
                                      {PMF_DECKLINK_MODE_1080p2997, "1080p29.97", "1080p2997"},
                                      {PMF_DECKLINK_MODE_1080p30, "1080p30", "1080p30"},
                                      {PMF_DECKLINK_MODE_1080i50, "1080i50", "1080i50"},
                                      {PMF_DECKLINK_MODE_1080i5994, "1080i59.94", "1080i5994"},
                                      {PMF_DECKLINK_MODE_1080i60, "1080i60", "1080i60"},
                                      {PMF_DECKLINK_MODE_1080p50, "1080p50", "1080p50"},
                                      {PMF_DECKLINK_MODE_1080p5994, "1080p59.94", "1080p5994"},
                                      {PMF_DECKLINK_MODE_1080p60, "1080p60", "1080p60"},
                                      {PMF_DECKLINK_MODE_720p50, "720p50", "720p50"},
                                      {PMF_DECKLINK_MODE_720p5994, "720p59.94", "720p5994"},
                                      {PMF_DECKLINK_MODE_720p60, "720p60", "720p60"},
                                      {0, NULL, NULL}};
  // A function-local static is initialised once even when several threads arrive together, which
  // matters because GLib refuses a second registration under the same name.
  static const GType type = register_enum("PmfDecklinkModes", values);
  return type;
}

GType pmf_decklink_connection_get_type(void) {
  static const GEnumValue values[] = {
      {PMF_DECKLINK_CONNECTION_SDI, "SDI", "sdi"},
      {PMF_DECKLINK_CONNECTION_HDMI, "HDMI", "hdmi"},
      {PMF_DECKLINK_CONNECTION_OPTICAL_SDI, "Optical SDI", "optical-sdi"},
      {PMF_DECKLINK_CONNECTION_COMPONENT, "Component", "component"},
      {PMF_DECKLINK_CONNECTION_COMPOSITE, "Composite", "composite"},
      {PMF_DECKLINK_CONNECTION_SVIDEO, "S-Video", "svideo"},
      {0, NULL, NULL}};
  static const GType type = register_enum("PmfDecklinkConnection", values);
  return type;
}

GType pmf_decklink_audio_connection_get_type(void) {
  static const GEnumValue values[] = {
      {PMF_DECKLINK_AUDIO_CONNECTION_AUTO, "Automatic", "auto"},
      {PMF_DECKLINK_AUDIO_CONNECTION_EMBEDDED, "SDI/HDMI embedded audio", "embedded"},
      {PMF_DECKLINK_AUDIO_CONNECTION_AES_EBU, "AES/EBU input", "aes"},
      {PMF_DECKLINK_AUDIO_CONNECTION_ANALOG, "Analog input", "analog"},
      {0, NULL, NULL}};
  static const GType type = register_enum("PmfDecklinkAudioConnection", values);
  return type;
}

namespace pmf::decklink {

// Walks the driver's iterator to the wanted card. For index 2 it calls Next three times, releasing
// cards 0 and 1 on the way. The caller owns the returned card and gives it back with release();
// |*failure| is written only when null is returned.
IDeckLink *open_card(int index, const char **failure) {
  IDeckLinkIterator *iterator = CreateDeckLinkIteratorInstance();
  if (iterator == nullptr) {
    *failure = "no driver";
    return nullptr;
  }
  IDeckLink *card = nullptr;
  HRESULT ret = iterator->Next(&card);
  for (int i = 0; ret == S_OK && i < index; i++) {
    // Each skipped card is released before the next is fetched, which also sets |card| to null, so
    // that a failing Next leaves no stale pointer behind.
    release(&card);
    ret = iterator->Next(&card);
  }
  // The iterator is needed only for the walk, so it goes back here, ahead of the result check, on
  // success and failure alike.
  iterator->Release();
  if (ret != S_OK || card == nullptr) {
    *failure = "no card";
    return nullptr;
  }
  return card;
}

// Picks the user's message by comparing the text of |failure|, so the two strings set in open_card
// must match those here exactly. Another step, such as "no output", gets the general set-up
// message, and the step's own name travels along as the debug text.
bool post_start_failure(PmfElement *element, bool reading, int index, const char *failure) {
  gchar *text;
  if (strcmp(failure, "no driver") == 0)
    text = g_strdup_printf("The DeckLink driver library %s could not be loaded.", kDriverLibrary);
  else if (strcmp(failure, "no card") == 0)
    text = g_strdup_printf("No DeckLink card %d was found.", index);
  else
    text = g_strdup_printf("Could not set up DeckLink card %d.", index);
  pmf_element_message_full(element, PMF_MESSAGE_ERROR, PMF_RESOURCE_ERROR,
                           reading ? PMF_RESOURCE_ERROR_OPEN_READ : PMF_RESOURCE_ERROR_OPEN_WRITE,
                           text, g_strdup(failure), __FILE__, PMF_FUNCTION, __LINE__);
  // The constant result lets a start function post the error and fail in one return statement.
  return false;
}

}  // namespace pmf::decklink
