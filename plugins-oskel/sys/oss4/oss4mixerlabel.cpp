// The labels of the oss4mixer's tracks and enumeration values.
#include "plugins-oskel/sys/oss4/oss4mixerlabel.h"

#include <glib/gi18n-lib.h>

#include <array>
#include <climits>
#include <cstring>

namespace pmf::oss4 {

namespace {

// Turns the raw name of a mixer control into the text shown to the user. control_label tries the
// virtual mixer pattern first; failing that it strips a connector prefix, a function suffix and a
// trailing number, looks up what is left, and puts number and function back around the result.
// known_label does the lookup by scanning a constant table and translates the row it finds.
// Nothing is kept between calls, so the outcome depends on the name and the current translation
// alone.
struct Label {
  const char *key;
  const char *label;  // untranslated
};

// The scan takes the first row whose key fits, so a repeated key such as "stereo" is harmless only
// while its rows carry the same label. N_ just marks the text for the translators, since gettext
// cannot run in a constant initialiser; known_label translates later.
constexpr std::array kLabels = std::to_array<Label>({
    {"volume", N_("Volume")},
    {"master", N_("Master")},
    {"front", N_("Front")},
    {"rear", N_("Rear")},
    {"headphones", N_("Headphones")},
    {"center", N_("Center")},
    {"lfe", N_("LFE")},
    {"surround", N_("Surround")},
    {"side", N_("Side")},
    {"speaker", N_("Built-in Speaker")},
    {"aux1-out", N_("AUX 1 Out")},
    {"aux2-out", N_("AUX 2 Out")},
    {"aux-out", N_("AUX Out")},
    {"bass", N_("Bass")},
    {"treble", N_("Treble")},
    {"3d-depth", N_("3D Depth")},
    {"3d-center", N_("3D Center")},
    {"3d-enhance", N_("3D Enhance")},
    {"phone", N_("Telephone")},
    {"mic", N_("Microphone")},
    {"line-out", N_("Line Out")},
    {"line-in", N_("Line In")},
    {"linein", N_("Line In")},
    {"cd", N_("Internal CD")},
    {"video", N_("Video In")},
    {"aux1-in", N_("AUX 1 In")},
    {"aux2-in", N_("AUX 2 In")},
    {"aux-in", N_("AUX In")},
    {"pcm", N_("PCM")},
    {"record-gain", N_("Record Gain")},
    {"igain", N_("Record Gain")},
    {"ogain", N_("Output Gain")},
    {"micboost", N_("Microphone Boost")},
    {"loopback", N_("Loopback")},
    {"diag", N_("Diagnostic")},
    {"loudness", N_("Bass Boost")},
    {"outputs", N_("Playback Ports")},
    {"input", N_("Input")},
    {"inputs", N_("Record Source")},
    {"record-source", N_("Record Source")},
    {"monitor-source", N_("Monitor Source")},
    {"beep", N_("Keyboard Beep")},
    {"monitor-gain", N_("Monitor")},
    {"stereo-simulate", N_("Simulate Stereo")},
    {"stereo", N_("Stereo")},
    {"multich", N_("Surround Sound")},
    {"mic-gain", N_("Microphone Gain")},
    {"speaker-source", N_("Speaker Source")},
    {"mic-source", N_("Microphone Source")},
    {"jack", N_("Jack")},
    {"center/lfe", N_("Center / LFE")},
    {"stereo-mix", N_("Stereo Mix")},
    {"mono-mix", N_("Mono Mix")},
    {"input-mix", N_("Input Mix")},
    {"spdif-in", N_("SPDIF In")},
    {"spdif-out", N_("SPDIF Out")},
    {"mic1", N_("Microphone 1")},
    {"mic2", N_("Microphone 2")},
    {"digital-out", N_("Digital Out")},
    {"digital-in", N_("Digital In")},
    {"hdmi", N_("HDMI")},
    {"modem", N_("Modem")},
    {"handset", N_("Handset")},
    {"other", N_("Other")},
    {"stereo", N_("Stereo")},
    {"none", N_("None")},
    {"on", N_("On")},
    {"off", N_("Off")},
    {"mute", N_("Mute")},
    {"fast", N_("Fast")},
    {"very-low", N_("Very Low")},
    {"low", N_("Low")},
    {"medium", N_("Medium")},
    {"high", N_("High")},
    {"very-high", N_("Very High")},
    {"high+", N_("Very High")},
    {"production", N_("Production")},
    {"fp-mic", N_("Front Panel Microphone")},
    {"fp-linein", N_("Front Panel Line In")},
    {"fp-headphones", N_("Front Panel Headphones")},
    {"fp-lineout", N_("Front Panel Line Out")},
    {"green", N_("Green Connector")},
    {"pink", N_("Pink Connector")},
    {"blue", N_("Blue Connector")},
    {"white", N_("White Connector")},
    {"black", N_("Black Connector")},
    {"gray", N_("Gray Connector")},
    {"orange", N_("Orange Connector")},
    {"red", N_("Red Connector")},
    {"yellow", N_("Yellow Connector")},
    {"fp-green", N_("Green Front Panel Connector")},
    {"fp-pink", N_("Pink Front Panel Connector")},
    {"fp-blue", N_("Blue Front Panel Connector")},
    {"fp-white", N_("White Front Panel Connector")},
    {"fp-black", N_("Black Front Panel Connector")},
    {"fp-gray", N_("Gray Front Panel Connector")},
    {"fp-orange", N_("Orange Front Panel Connector")},
    {"fp-red", N_("Red Front Panel Connector")},
    {"fp-yellow", N_("Yellow Front Panel Connector")},
    {"spread", N_("Spread Output")},
    {"downmix", N_("Downmix")},
});
// A row added or dropped stops the build until this count is changed with it.
static_assert(kLabels.size() == 101);

// The size test comes first because the subtraction is unsigned: "mode" against ".mode" would
// otherwise wrap 4 - 5 to a huge offset and substr would throw.
bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The label of a virtual mixer's control ("vmix<n>-src", "-vol", "-channels"), else nullptr.
const char *virtual_mixer_label(std::string_view name) {
  // substr shortens itself on a short name, so "vm" just fails the comparison. Unlike the table
  // lookup, this match respects case.
  if (name.substr(0, 4) != "vmix")
    return nullptr;
  std::size_t at = 4;
  // A sign may stand before the number, so "vmix-1-vol" is accepted as well as "vmix1-vol".
  if (at < name.size() && (name[at] == '-' || name[at] == '+'))
    at++;
  const std::size_t digits = at;
  while (at < name.size() && g_ascii_isdigit(name[at]))
    at++;
  // At least one digit and then a dash are required. In "vmix-src" the dash is taken as the sign,
  // no digit follows, and the name is left to the general rules.
  if (at == digits || at >= name.size() || name[at] != '-')
    return nullptr;
  const std::string_view rest = name.substr(at + 1);
  if (rest == "src")
    return _("Virtual Mixer Input");
  if (rest == "vol")
    return _("Virtual Mixer Output");
  if (rest == "channels")
    return _("Virtual Mixer Channels");
  return nullptr;
}

}  // namespace

// The lengths are compared first because |name| need not be terminated, and so that "mic" does not
// match "mic1". The result belongs to the table or to gettext and must not be freed.
const char *known_label(std::string_view name) {
  for (const Label &row : kLabels)
    if (name.size() == strlen(row.key) &&
        g_ascii_strncasecmp(name.data(), row.key, name.size()) == 0)
      return _(row.label);
  return nullptr;
}

// strnlen keeps the read inside the driver's field when it is filled to the last byte without a
// terminator.
std::string control_label(const char *extname, std::size_t size) {
  const std::string_view name(extname, strnlen(extname, size));
  if (const char *label = virtual_mixer_label(name))
    return label;
  std::string text(name.substr(0, 127));
  for (std::string_view prefix : {"connector.", "jack."})
    if (name.substr(0, prefix.size()) == prefix) {
      // The first dot is the one that ends the prefix, so "connector.fp-green" becomes "fp-green".
      // One prefix at most is removed.
      text = std::string(name.substr(name.find('.') + 1));
      break;
    }
  bool function = false;
  // This has to precede the search for a number: in "mic2.function" the 2 is at the end only once
  // the suffix is gone.
  if (ends_with(text, ".function") || ends_with(text, ".mode")) {
    text.erase(text.rfind('.'));
    function = true;
  }
  // A number at the end of a name that is not a number itself.
  std::size_t digits = text.size();
  while (digits > 0 && g_ascii_isdigit(text[digits - 1]))
    digits--;
  bool has_number = false;
  int number = 0;
  // A name made of digits alone, such as "44100", keeps them as its text, and a name without
  // trailing digits has no number.
  if (digits > 0 && digits < text.size()) {
    // g_ascii_strtoll saturates on overflow, and the clamp then keeps the conversion to int in
    // range.
    const long long value = g_ascii_strtoll(text.c_str() + digits, nullptr, 10);
    number = value > INT_MAX ? INT_MAX : int(value);
    has_number = true;
    text.erase(digits);
  }
  // The whole name, then what follows each dot, until a part is a known name.
  bool found = false;
  // Each round tries the text from one dot to the very end, longest first: "codec.line-in" fails
  // as a whole, then "line-in" gives "Line In". Searching from at + 1 moves past the current dot,
  // so the loop ends.
  for (std::size_t at = 0; at != std::string::npos;) {
    const std::size_t from = at < text.size() && text[at] == '.' ? at + 1 : at;
    if (const char *label = known_label(std::string_view(text).substr(from))) {
      text = std::string(label).substr(0, 127);
      found = true;
      break;
    }
    at = text.find('.', at + 1);
  }
  // An unknown name is shown nearly as it came: "foo.bar2" has lost its 2 above, becomes "foo bar"
  // here and ends as "foo bar 2".
  if (!found)
    for (char &c : text)
      if (c == '.')
        c = ' ';
  // The formats containing the word Function are translated whole, so that a language can place
  // that word where it belongs. "mic2.function" gives "Microphone 2 Function" when untranslated.
  gchar *label;
  if (has_number && function)
    label = g_strdup_printf(_("%s %d Function"), text.c_str(), number);
  else if (has_number)
    label = g_strdup_printf("%s %d", text.c_str(), number);
  else if (function)
    label = g_strdup_printf(_("%s Function"), text.c_str());
  else
    return text;
  std::string composed(label);
  g_free(label);
  return composed;
}

}  // namespace pmf::oss4
