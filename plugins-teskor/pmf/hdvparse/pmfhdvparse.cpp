// "hdvparse": the HDV auxiliary-pack inspector.
#include "plugins-teskor/pmf/hdvparse/pmfhdvparse.h"

#include "plugins-teskor/pmf/hdvparse/hdvpacks.h"

// The header declares this category extern and the file defines it here. It is set up while the
// type is being registered, so nothing should log through it before pmf_hdvparse_get_type has run.
PMF_DEBUG_CATEGORY(pmf_hdvparse_debug);
#define PMF_CAT_DEFAULT pmf_hdvparse_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("hdv/aux-v;hdv/aux-a"));
// The same two names as on the sink pad, now with the parsed flag. The transform_caps function
// below adds that flag, so names and flag must be changed in both places together.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("hdv/aux-v,parsed=(boolean)True;hdv/aux-a,parsed=(boolean)True"));

}  // namespace

// The debug category is created with the type.
G_DEFINE_TYPE_WITH_CODE(PmfHDVParse, pmf_hdvparse, PMF_TYPE_BASE_TRANSFORM,
                        PMF_DEBUG_CATEGORY_INIT(pmf_hdvparse_debug, "hdvparse", 0,
                                                "HDV private stream parser"))

namespace {

// Any thread negotiating caps.
PmfCaps *pmf_hdvparse_transform_caps(PmfBaseTransform *, PmfPadDirection direction,
                                     PmfCaps *caps) noexcept {
  // ANY caps hold no structures, so the loop below would turn them into empty caps, which allow
  // nothing. They are answered with ANY instead.
  if (pmf_caps_is_any(caps))
    return pmf_caps_new_any();
  PmfCaps *out = pmf_caps_new_empty();
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i) {
    const gchar *name = pmf_structure_get_name(pmf_caps_get_structure(caps, i));
    // Only the name is carried over. Other fields of the incoming structure are dropped, among
    // them a parsed flag on caps that come from the source side.
    PmfStructure *s = pmf_structure_new_empty(name);
    // The direction names the pad the given caps belong to, and the result is for the opposite
    // pad. From the sink, "hdv/aux-v" becomes "hdv/aux-v" with parsed TRUE; from the source, that
    // goes back to plain "hdv/aux-v".
    if (direction == PMF_PAD_SINK)
      pmf_structure_set(s, "parsed", G_TYPE_BOOLEAN, TRUE, NULL);
    pmf_caps_append_structure(out, s);
  }
  return out;
}

// Turns the collected fields into the message's structure. A field that no pack supplied is left
// out rather than set to a default, so a receiver has to check that a field is present. The caller
// owns the result and passes it on to the message.
PmfStructure *aux_structure(const pmf::hdvparse::AuxFields &fields) {
  PmfStructure *s = pmf_structure_new_empty("hdv-aux");
  if (fields.pts)
    pmf_structure_set(s, "PTS", G_TYPE_UINT64, *fields.pts, NULL);
  if (fields.dts)
    pmf_structure_set(s, "DTS", G_TYPE_UINT64, *fields.dts, NULL);
  if (fields.recording_start_point)
    pmf_structure_set(s, "recording-start-point", G_TYPE_BOOLEAN,
                      gboolean(*fields.recording_start_point), NULL);
  if (fields.interlaced)
    pmf_structure_set(s, "interlaced", G_TYPE_BOOLEAN, gboolean(*fields.interlaced), NULL);
  if (fields.title_time_code)
    pmf_structure_set(s, "title-time-code", G_TYPE_STRING, fields.title_time_code->c_str(), NULL);
  // A date the date type refuses (day, month or year 0, or past the month's end) is left out.
  if (fields.date && g_date_valid_dmy(GDateDay(fields.date->day), GDateMonth(fields.date->month),
                                      GDateYear(fields.date->year))) {
    // g_date_new_dmy requires a valid day, month and year, which is why the check comes first. The
    // year is the two-digit value as decoded, so a byte of 0x12 gives the year 12.
    GDate *date = g_date_new_dmy(GDateDay(fields.date->day), GDateMonth(fields.date->month),
                                 GDateYear(fields.date->year));
    pmf_structure_set(s, "date", PMF_TYPE_DATE, date, NULL);
    // The date remains this function's own through the set call, so it is released here.
    g_date_free(date);
  }
  if (fields.timezone)
    pmf_structure_set(s, "timezone", G_TYPE_INT, *fields.timezone, NULL);
  if (fields.daylight_saving)
    pmf_structure_set(s, "daylight-saving", G_TYPE_BOOLEAN, gboolean(*fields.daylight_saving),
                      NULL);
  if (fields.time)
    pmf_structure_set(s, "time", G_TYPE_STRING, fields.time->c_str(), NULL);
  if (fields.aperture_fnumber)
    pmf_structure_set(s, "aperture-fnumber", G_TYPE_DOUBLE, *fields.aperture_fnumber, NULL);
  if (fields.gain)
    pmf_structure_set(s, "gain", G_TYPE_DOUBLE, *fields.gain, NULL);
  // The fraction type takes two integers, numerator and denominator. A speed of 272 gives 34000 /
  // 272 = 125, cut to 120 by the reader, and so 1/120. The speed has 15 bits and isn't 0 here, so
  // the denominator is at least 1.
  if (fields.shutter_speed)
    pmf_structure_set(s, "shutter-speed", PMF_TYPE_FRACTION, fields.shutter_speed->num,
                      fields.shutter_speed->den, NULL);
  return s;
}

// Streaming thread. The buffer is only looked at.
PmfFlowReturn pmf_hdvparse_transform_ip(PmfBaseTransform *base, PmfBuffer *buffer) noexcept {
  // Fresh for each buffer, so nothing from an earlier buffer can show up in this one's message. An
  // empty buffer leaves every field unset, posts no message and returns OK.
  pmf::hdvparse::AuxFields fields;
  const pmf::hdvparse::AuxResult result =
      pmf::hdvparse::read_aux_packs(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer), &fields);
  // The cases only log. What was found is posted after the switch, and the flow result is chosen
  // at the very end.
  switch (result.error) {
    case pmf::hdvparse::AuxError::kNone:
      break;
    case pmf::hdvparse::AuxError::kTruncated:
      PMF_WARNING_OBJECT_RATELIMITED(base, "AUX pack of type 0x%x runs past the buffer",
                                     result.keyword);
      break;
    case pmf::hdvparse::AuxError::kBadAudioFrameSize:
      PMF_WARNING_OBJECT_RATELIMITED(base, "Invalid size for audio frame");
      break;
    case pmf::hdvparse::AuxError::kBadVideoFrameSize:
      PMF_WARNING_OBJECT_RATELIMITED(base, "Invalid size for Video frame");
      break;
    case pmf::hdvparse::AuxError::kUnknownPack:
      PMF_WARNING_OBJECT_RATELIMITED(base, "Unknown AUX pack data of type 0x%x", result.keyword);
      break;
  }
  // Fields found before a bad pack are posted all the same.
  if (!fields.empty())
    pmf_element_post_message(PMF_ELEMENT(base),
                             pmf_message_new_element(PMF_OBJECT(base), aux_structure(fields)));
  // A pack that stopped the reading fails the buffer even though its earlier fields were posted,
  // so the order of post and return matters.
  return result.error == pmf::hdvparse::AuxError::kNone ? PMF_FLOW_OK : PMF_FLOW_ERROR;
}

}  // namespace

static void pmf_hdvparse_class_init(PmfHDVParseClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "HDVParser", "Data/Parser",
                                       "HDV private stream Parser", "Plumora developers");
  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_caps = pmf_hdvparse_transform_caps;
  trans_class->transform_ip = pmf_hdvparse_transform_ip;
}

// In passthrough the base class sends on the very buffer it received, so transform_ip may read the
// data but must not write to it.
static void pmf_hdvparse_init(PmfHDVParse *parse) {
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(parse), TRUE);
}
