// The subtitle renderers, parsers and overlays of the "playbackfakes" test module (see
// playback_fakes.h): one element type per factory, each made from a row of kFakes below
// (rank, classification, pad templates, role, silencing property).

#include <pmf/pmf.h>

#include <cstring>
#include <string>

#include "tests/support/playback_fakes.h"

namespace {

// Turns each row of kFakes into an element type of its own, all built on one instance struct and
// one set of pad functions. Registration hands the row to the class initialiser, which keeps it in
// the class and derives properties and pad templates from it. Instance init then makes the pads
// and picks their functions by role and pad name. At run time video goes straight to the source
// pad, while subtitle buffers are counted and then either consumed by a renderer or passed on by a
// parser. The counters are atomic, so a test can read them while data flows.
struct FakeTemplate {
  const char *name;
  PmfPadDirection direction;
  PmfPadPresence presence;
  const char *caps;
};

// Decides what happens to subtitle input: a renderer consumes buffers and events, a parser pushes
// both on through its source pad.
enum class Role { kRenderer, kParser };

// One row describes one factory. Classes keep a pointer to their row, so rows must outlive the
// types made from them.
struct FakeSubtitleElement {
  const char *factory;
  guint rank;
  const char *klass;
  Role role;
  const char *silence;  // "silent", "enable" or NULL
  // A row may fill fewer than three slots. The rest are zeroed, and a null name is how the loops
  // below know to skip them.
  FakeTemplate templates[3];
};

constexpr const char *kRaw = "video/x-raw-yuv; video/x-raw-rgb";
constexpr PmfPadDirection kIn = PMF_PAD_SINK;
constexpr PmfPadDirection kOut = PMF_PAD_SRC;
constexpr PmfPadPresence kAlways = PMF_PAD_ALWAYS;

// Template order matters within a row, because instance init takes the first input that is not
// recognised as video for the subtitle input.
const FakeSubtitleElement kFakes[] = {
    // Three renderers of "application/x-pmf-fake-subtitle": two of equal rank for raw video
    // (tried by name), and one of a lower rank for surfaces.
    {"fakesubrenderer",
     PMF_RANK_PRIMARY,
     "Codec/Overlay/Subtitle",
     Role::kRenderer,
     "enable",
     {{"video_sink", kIn, kAlways, kRaw},
      {"subtitle", kIn, kAlways, "application/x-pmf-fake-subtitle"},
      {"src", kOut, kAlways, kRaw}}},
    {"fakesubrenderer-b",
     PMF_RANK_PRIMARY,
     "Codec/Overlay/Subtitle",
     Role::kRenderer,
     "silent",
     {{"video", kIn, kAlways, kRaw},
      {"text_sink", kIn, kAlways, "application/x-pmf-fake-subtitle"},
      {"src", kOut, kAlways, kRaw}}},
    {"fakesurfacerenderer",
     PMF_RANK_SECONDARY,
     "Codec/Overlay/SubPicture",
     Role::kRenderer,
     "silent",
     {{"video_sink", kIn, kAlways, "video/x-surface"},
      {"subpicture", kIn, kAlways, "application/x-pmf-fake-subtitle"},
      {"src", kOut, kAlways, "video/x-surface"}}},
    // A renderer that cannot be silenced.
    {"fakesubrenderer-mute",
     PMF_RANK_PRIMARY,
     "Codec/Overlay/Subtitle",
     Role::kRenderer,
     nullptr,
     {{"video_sink", kIn, kAlways, kRaw},
      {"subtitle_sink", kIn, kAlways, "application/x-pmf-fake-unsilenced"},
      {"src", kOut, kAlways, kRaw}}},
    // Renderers the registry filter refuses: rank 63, a video input named "videosink", a
    // "video_sink" that comes only sometimes.
    {"fakesubrenderer-rank63",
     63,
     "Codec/Overlay/Subtitle",
     Role::kRenderer,
     nullptr,
     {{"video_sink", kIn, kAlways, kRaw},
      {"subtitle", kIn, kAlways, "application/x-pmf-fake-rank63"},
      {"src", kOut, kAlways, kRaw}}},
    {"fakesubrenderer-videosink",
     PMF_RANK_PRIMARY,
     "Codec/Overlay/Subtitle",
     Role::kRenderer,
     nullptr,
     {{"videosink", kIn, kAlways, kRaw},
      {"subtitle", kIn, kAlways, "application/x-pmf-fake-videosink"},
      {"src", kOut, kAlways, kRaw}}},
    {"fakesubrenderer-sometimes",
     PMF_RANK_PRIMARY,
     "Codec/Overlay/Subtitle",
     Role::kRenderer,
     nullptr,
     {{"video_sink", kIn, PMF_PAD_SOMETIMES, kRaw},
      {"subtitle", kIn, kAlways, "application/x-pmf-fake-sometimes"},
      {"src", kOut, kAlways, kRaw}}},
    // Two subtitle inputs: the first template counts.
    {"fakesubrenderer-twoinputs",
     PMF_RANK_PRIMARY,
     "Codec/Overlay/Subtitle",
     Role::kRenderer,
     nullptr,
     {{"text", kIn, kAlways, "application/x-pmf-fake-first"},
      {"subtitle", kIn, kAlways, "application/x-pmf-fake-second"},
      {"video_sink", kIn, kAlways, kRaw}}},
    // A parser and the overlay that draws what it gives.
    {"fakesubparser",
     PMF_RANK_PRIMARY,
     "Codec/Parser/Subtitle",
     Role::kParser,
     nullptr,
     {{"sink", kIn, kAlways, "application/x-pmf-fake-rawsub"},
      {"src", kOut, kAlways, "application/x-pmf-fake-parsedsub"}}},
    {"fakesuboverlay",
     PMF_RANK_PRIMARY,
     "Codec/Overlay/Subtitle",
     Role::kRenderer,
     "silent",
     {{"video_sink", kIn, kAlways, kRaw},
      {"subpicture_sink", kIn, kAlways, "application/x-pmf-fake-parsedsub"},
      {"src", kOut, kAlways, kRaw}}},
    // A parser whose output no overlay takes.
    {"fakesubparser-orphan",
     PMF_RANK_PRIMARY,
     "Codec/Parser/Subtitle",
     Role::kParser,
     nullptr,
     {{"sink", kIn, kAlways, "application/x-pmf-fake-orphansub"},
      {"src", kOut, kAlways, "application/x-pmf-fake-unrendered"}}},
};

// PROP_0 only takes up the value 0, which GObject does not accept as a property id.
enum {
  PROP_0,
  PROP_SILENT,
  PROP_ENABLE,
  PROP_FONT_DESC,
  PROP_SUBTITLE_ENCODING,
  PROP_VIDEO_FPS,
  PROP_SUBTITLES,
  PROP_SEGMENTS
};

// GObject hands out instances filled with zeros, so the pad pointers and strings start null and
// the counters at 0. The parent has to stay the first member for the casts between the two to
// hold.
struct FakeSub {
  PmfElement parent;
  PmfPad *srcpad;
  PmfPad *video_pad;     // renderers
  PmfPad *subtitle_pad;  // renderers: the first subtitle input; parsers: "sink"
  gboolean silent;
  gboolean enable;
  gchar *font_desc;
  gchar *encoding;
  gint fps_n, fps_d;
  gint subtitles;  // subtitle buffers received
  gint segments;   // new-segment events received on the video and subtitle inputs
};

// Each factory has its own type and so its own class, which lets the shared functions find the row
// of the element they run for.
struct FakeSubClass {
  PmfElementClass parent_class;
  const FakeSubtitleElement *fake;
};

// Shared by all the fake types: each class init stores the same value, since every type derives
// directly from PMF_TYPE_ELEMENT.
gpointer fake_sub_parent_class = nullptr;

// An unchecked cast, so callers must pass a FakeSub or the parent of one of its pads.
FakeSub *fake_of(gpointer object) {
  return static_cast<FakeSub *>(object);
}
const FakeSubtitleElement *description_of(gpointer object) {
  return reinterpret_cast<FakeSubClass *>(G_OBJECT_GET_CLASS(object))->fake;
}

// Video: passed on.
PmfFlowReturn video_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  return pmf_pad_push(fake_of(PMF_OBJECT_PARENT(pad))->srcpad, buffer);
}

// Both inputs add to the same counter: one new segment on the video pad and one on the subtitle
// pad make "segments" 2.
void count_segment(FakeSub *fake, PmfEvent *event) {
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT)
    g_atomic_int_inc(&fake->segments);
}

gboolean video_event(PmfPad *pad, PmfEvent *event) noexcept {
  // Counted before the push, because the event is handed over there and must not be read
  // afterwards.
  count_segment(fake_of(PMF_OBJECT_PARENT(pad)), event);
  return pmf_pad_push_event(fake_of(PMF_OBJECT_PARENT(pad))->srcpad, event);
}

// The output takes exactly the caps of the video input, and a refusal by the source pad is
// returned as a refusal of the input caps.
gboolean video_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  return pmf_pad_set_caps(fake_of(PMF_OBJECT_PARENT(pad))->srcpad, caps);
}

// Subtitles: counted; a renderer posts an error for a buffer that says "error". A parser
// passes them on with its output caps.
PmfFlowReturn subtitle_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  FakeSub *fake = fake_of(PMF_OBJECT_PARENT(pad));
  // Counted ahead of the role and content checks, so a buffer that says "error" is included in
  // "subtitles".
  g_atomic_int_inc(&fake->subtitles);
  if (description_of(fake)->role == Role::kParser) {
    // Has to come before the caps are changed. The call may return another buffer, so its result
    // replaces the pointer.
    buffer = pmf_buffer_make_metadata_writable(buffer);
    // The buffer arrives with the input's caps, such as the raw subtitle type, and must leave with
    // those parser_setcaps put on the source pad.
    pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(fake->srcpad));
    return pmf_pad_push(fake->srcpad, buffer);
  }
  // The size test comes first so that memcmp never reads past a shorter buffer. Only the first
  // five bytes count: "errors" matches, "erro" does not.
  const bool error =
      PMF_BUFFER_SIZE(buffer) >= 5 && memcmp(PMF_BUFFER_DATA(buffer), "error", 5) == 0;
  // The comparison is already stored in a local by now, as the data may be gone after this.
  pmf_buffer_unref(buffer);
  if (error)
    PMF_ELEMENT_ERROR(fake, STREAM, DECODE, ("broken subtitle"), ("the subtitle said so"));
  // Also returned after an error was posted, so the broken subtitle shows up in the message and
  // not in the flow result.
  return PMF_FLOW_OK;
}

gboolean subtitle_event(PmfPad *pad, PmfEvent *event) noexcept {
  FakeSub *fake = fake_of(PMF_OBJECT_PARENT(pad));
  count_segment(fake, event);
  if (description_of(fake)->role == Role::kParser)
    return pmf_pad_push_event(fake->srcpad, event);
  // A renderer's subtitle events end here and do not reach its video output, so the reference is
  // dropped and the event reported as handled.
  pmf_event_unref(event);
  return TRUE;
}

gboolean parser_setcaps(PmfPad *pad, PmfCaps *) noexcept {
  FakeSub *fake = fake_of(PMF_OBJECT_PARENT(pad));
  // The input caps are ignored: the output is always the source pad's template caps, whatever was
  // negotiated upstream. The copy belongs to this function, which releases it once the pad has
  // been given it.
  PmfCaps *out = pmf_caps_copy(pmf_pad_get_pad_template_caps(fake->srcpad));
  const gboolean ok = pmf_pad_set_caps(fake->srcpad, out);
  pmf_caps_unref(out);
  return ok;
}

// The two counters have no case here because they are installed as readable only.
void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) noexcept {
  FakeSub *fake = fake_of(object);
  switch (id) {
    case PROP_SILENT:
      fake->silent = g_value_get_boolean(value);
      break;
    case PROP_ENABLE:
      fake->enable = g_value_get_boolean(value);
      break;
    case PROP_FONT_DESC:
      // Drops the previous string before taking the new copy. Setting NULL simply clears the
      // record, as g_free and g_value_dup_string both accept it.
      g_free(fake->font_desc);
      fake->font_desc = g_value_dup_string(value);
      break;
    case PROP_SUBTITLE_ENCODING:
      g_free(fake->encoding);
      fake->encoding = g_value_dup_string(value);
      break;
    case PROP_VIDEO_FPS:
      fake->fps_n = pmf_value_get_fraction_numerator(value);
      fake->fps_d = pmf_value_get_fraction_denominator(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      break;
  }
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) noexcept {
  FakeSub *fake = fake_of(object);
  switch (id) {
    case PROP_SILENT:
      g_value_set_boolean(value, fake->silent);
      break;
    case PROP_ENABLE:
      g_value_set_boolean(value, fake->enable);
      break;
    case PROP_FONT_DESC:
      g_value_set_string(value, fake->font_desc);
      break;
    case PROP_SUBTITLE_ENCODING:
      g_value_set_string(value, fake->encoding);
      break;
    case PROP_VIDEO_FPS:
      pmf_value_set_fraction(value, fake->fps_n, fake->fps_d);
      break;
    case PROP_SUBTITLES:
      // Pairs with the atomic increment in subtitle_chain, which may run in another thread than
      // the reader.
      g_value_set_int(value, g_atomic_int_get(&fake->subtitles));
      break;
    case PROP_SEGMENTS:
      g_value_set_int(value, g_atomic_int_get(&fake->segments));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      break;
  }
}

// Frees the instance's own strings first and chains up last, since the parent's finalize ends the
// object's life.
void finalize(GObject *object) noexcept {
  g_free(fake_of(object)->font_desc);
  g_free(fake_of(object)->encoding);
  G_OBJECT_CLASS(fake_sub_parent_class)->finalize(object);
}

void fake_sub_class_init(gpointer g_class, gpointer class_data) noexcept {
  auto *klass = static_cast<FakeSubClass *>(g_class);
  const auto *fake = static_cast<const FakeSubtitleElement *>(class_data);
  // Must be in place before the first instance is made, as fake_sub_init and description_of read
  // the row from here.
  klass->fake = fake;
  fake_sub_parent_class = g_type_class_peek_parent(g_class);
  GObjectClass *gobject_class = G_OBJECT_CLASS(g_class);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  constexpr auto rw = GParamFlags(G_PARAM_READWRITE);
  // A row gets at most one silencing property, and the two have opposite senses: "silent" TRUE
  // hides, "enable" TRUE shows. With a null silence neither is installed, so a lookup by name
  // finds nothing.
  if (fake->silence && strcmp(fake->silence, "silent") == 0)
    g_object_class_install_property(gobject_class, PROP_SILENT,
                                    g_param_spec_boolean("silent", "silent", "hide", FALSE, rw));
  if (fake->silence && strcmp(fake->silence, "enable") == 0)
    g_object_class_install_property(gobject_class, PROP_ENABLE,
                                    g_param_spec_boolean("enable", "enable", "show", TRUE, rw));
  g_object_class_install_property(
      gobject_class, PROP_FONT_DESC,
      g_param_spec_string("font-desc", "font-desc", "recorded", nullptr, rw));
  g_object_class_install_property(
      gobject_class, PROP_SUBTITLE_ENCODING,
      g_param_spec_string("subtitle-encoding", "subtitle-encoding", "recorded", nullptr, rw));
  // Renderers do not have "video-fps", so code that sets it has to look for the property first.
  if (fake->role == Role::kParser)
    g_object_class_install_property(
        gobject_class, PROP_VIDEO_FPS,
        pmf_param_spec_fraction("video-fps", "video-fps", "recorded", 0, 1, G_MAXINT, 1, 0, 1, rw));
  g_object_class_install_property(
      gobject_class, PROP_SUBTITLES,
      g_param_spec_int("subtitles", "subtitles", "subtitle buffers received", 0, G_MAXINT, 0,
                       G_PARAM_READABLE));
  g_object_class_install_property(
      gobject_class, PROP_SEGMENTS,
      g_param_spec_int("segments", "segments", "new-segment events received", 0, G_MAXINT, 0,
                       G_PARAM_READABLE));
  // Every named template is declared here, including one of presence sometimes, for which instance
  // init makes no pad.
  for (const FakeTemplate &t : fake->templates) {
    if (!t.name)
      continue;
    pmf_element_class_add_pad_template(
        PMF_ELEMENT_CLASS(g_class),
        pmf_pad_template_new(t.name, t.direction, t.presence, pmf_caps_from_string(t.caps)));
  }
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(g_class), fake->factory, fake->klass,
                                       "A fake for the subtitle overlay's tests",
                                       "Plumora developers");
}

void fake_sub_init(GTypeInstance *instance, gpointer g_class) noexcept {
  FakeSub *fake = fake_of(instance);
  const FakeSubtitleElement *description = reinterpret_cast<FakeSubClass *>(g_class)->fake;
  // GObject does not apply the default of a property that is not a construct property, so the TRUE
  // of "enable" is repeated here. The FALSE of "silent" comes from the zero fill.
  fake->enable = TRUE;
  // Walks the row in order. For "fakesubrenderer-twoinputs", "text" becomes the subtitle pad,
  // "subtitle" is added without functions of its own, and "video_sink" becomes the video pad.
  for (const FakeTemplate &t : description->templates) {
    // Pads of the templates that are always there.
    if (!t.name || t.presence != PMF_PAD_ALWAYS)
      continue;
    PmfPadTemplate *templ = pmf_element_class_get_pad_template(PMF_ELEMENT_CLASS(g_class), t.name);
    PmfPad *pad = pmf_pad_new_from_template(templ, t.name);
    const std::string name = t.name;
    if (t.direction == PMF_PAD_SRC) {
      fake->srcpad = pad;
      pmf_pad_use_fixed_caps(pad);
    } else if (description->role == Role::kParser) {
      // A parser's input is taken whatever its name, and also needs the setcaps function that puts
      // caps on the output.
      fake->subtitle_pad = pad;
      pmf_pad_set_setcaps_function(pad, parser_setcaps);
    } else if (name == "video" || name == "video_sink") {
      fake->video_pad = pad;
      pmf_pad_set_chain_function(pad, video_chain);
      pmf_pad_set_event_function(pad, video_event);
      pmf_pad_set_setcaps_function(pad, video_setcaps);
    } else if (!fake->subtitle_pad) {
      // Reached only while no subtitle input is known, so the first one wins and later ones leave
      // the field alone.
      fake->subtitle_pad = pad;
    }
    // Serves both branches that choose a subtitle pad, the parser's and the renderer's.
    if (pad == fake->subtitle_pad) {
      pmf_pad_set_chain_function(pad, subtitle_chain);
      pmf_pad_set_event_function(pad, subtitle_event);
    }
    // The pad joins the element only after its functions are set, so it is not visible half
    // configured.
    pmf_element_add_pad(PMF_ELEMENT_CAST(fake), pad);
  }
}

}  // namespace

namespace pmf::test {

gboolean register_subtitle_fakes(PmfPlugin *plugin) {
  gboolean ok = TRUE;
  for (const FakeSubtitleElement &fake : kFakes) {
    GTypeInfo info = {};
    info.class_size = sizeof(FakeSubClass);
    info.class_init = fake_sub_class_init;
    // Points into the static table and not at a copy, so it stays valid when the class is
    // initialised later, after this function has returned.
    info.class_data = &fake;
    info.instance_size = sizeof(FakeSub);
    info.instance_init = fake_sub_init;
    // The type name is the factory name with other characters replaced: "fakesubrenderer-b" gives
    // "FakeSub_fakesubrenderer_b". Factories that differ only in such characters would end up
    // sharing one type.
    std::string type_name = std::string("FakeSub_") + fake.factory;
    for (char &c : type_name)
      if (!g_ascii_isalnum(c) && c != '_')
        c = '_';
    // A type name can be registered only once per process, so a repeated call reuses the type it
    // finds.
    GType type = g_type_from_name(type_name.c_str());
    if (!type)
      type = g_type_register_static(PMF_TYPE_ELEMENT, type_name.c_str(), &info, GTypeFlags(0));
    // After one failure the short circuit skips the remaining factories, though their types are
    // still created.
    ok = ok && pmf_element_register(plugin, fake.factory, fake.rank, type);
  }
  return ok;
}

}  // namespace pmf::test
