// jifmux on an image of ffmpeg's motion JPEG (JFIF and a comment segment): the tags given
// through the tag-setter interface and in tag events as exiftool and jpegparse read them back,
// JFIF when there are none, the scan untouched, and the output decoded by ffmpeg to the input's
// pixels.
#include <gtest/gtest.h>
#include <pmf/pmftagsetter.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_parser_media.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::jpegformat::test {
namespace {

using Bytes = std::vector<guint8>;

Bytes first_image() {
  const auto stream =
      pmf::test::read_file(std::string(PMF_VIDEOPARSERS_MEDIA_DIR) + "/mjpeg.mjpeg");
  const auto parsed = pmf::test::parse_stream("jpegparse", stream, "image/jpeg");
  return parsed.frames.empty() ? Bytes{} : parsed.frames.front();
}

// What |argv| prints on its standard output; empty when it fails.
std::string run(const std::vector<std::string> &args) {
  std::vector<gchar *> argv;
  for (const std::string &a : args)
    argv.push_back(const_cast<gchar *>(a.c_str()));
  argv.push_back(nullptr);
  gchar *out = nullptr;
  gint status = 0;
  GError *error = nullptr;
  std::string result;
  if (g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH_FROM_ENVP, nullptr, nullptr,
                   &out, nullptr, &status, &error) &&
      g_spawn_check_wait_status(status, nullptr))
    result = out;
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  g_free(out);
  return result;
}

// exiftool's "Tag: value" lines of |file| for the given tags.
std::map<std::string, std::string> exif_tags(const std::string &file,
                                             const std::vector<std::string> &names) {
  std::vector<std::string> args = {"exiftool", "-S"};
  for (const std::string &n : names)
    args.push_back("-" + n);
  args.push_back(file);
  std::map<std::string, std::string> out;
  std::istringstream lines(run(args));
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(": ");
    if (colon != std::string::npos)
      out[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return out;
}

// The pixels ffmpeg decodes from |file|, by way of the raw file |raw|.
Bytes pixels(const std::string &file, const std::string &raw) {
  run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", file, "-f", "rawvideo", raw});
  return pmf::test::read_file(raw);
}

// The bytes from the first scan header on.
Bytes from_scan(const Bytes &image) {
  for (std::size_t i = 0; i + 1 < image.size(); i++)
    if (image[i] == 0xFF && image[i + 1] == 0xDA)
      return Bytes(image.begin() + std::ptrdiff_t(i), image.end());
  return {};
}

// The tags jpegparse pushes with |image|.
PmfTagList *parsed_tags(const Bytes &image) {
  pmf::test::CheckedElement element("jpegparse");
  PmfTagList *tags = pmf_tag_list_new();
  pmf_pad_add_event_probe(
      element.sink(), G_CALLBACK(+[](PmfPad *, PmfEvent *event, gpointer data) -> gboolean {
        if (PMF_EVENT_TYPE(event) == PMF_EVENT_TAG) {
          PmfTagList *list = nullptr;
          pmf_event_parse_tag(event, &list);
          pmf_tag_list_insert(static_cast<PmfTagList *>(data), list, PMF_TAG_MERGE_REPLACE);
        }
        return TRUE;
      }),
      tags);
  EXPECT_EQ(element.push(image.data(), image.size()), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(element.src(), pmf_event_new_eos()));
  return tags;
}

struct MuxCase {
  const char *name;
  bool as_event;  // the tags come in a tag event instead of through the setter
  std::vector<std::pair<const char *, const char *>> tags;
  std::map<std::string, std::string> exiftool;  // what exiftool must read
};

const MuxCase kCases[] = {
    {"no_tags", false, {}, {{"JFIFVersion", "1.02"}}},
    {"setter",
     false,
     {{PMF_TAG_ARTIST, "Ada Lovelace"},
      {PMF_TAG_COPYRIGHT, "(c) 2026 Plumora"},
      {PMF_TAG_DESCRIPTION, "A test card"},
      {PMF_TAG_DEVICE_MANUFACTURER, "Plumora"},
      {PMF_TAG_DEVICE_MODEL, "Test camera"},
      {PMF_TAG_DATE_TIME_ORIGINAL, "2026-12-18T04:05:06Z"},
      {PMF_TAG_COMMENT, "taken in a test"}},
     {{"Artist", "Ada Lovelace"},
      {"Copyright", "(c) 2026 Plumora"},
      {"ImageDescription", "A test card"},
      {"Make", "Plumora"},
      {"Model", "Test camera"},
      {"DateTimeOriginal", "2026:12:18 04:05:06"},
      {"UserComment", "taken in a test"},
      {"ExifVersion", "0230"}}},
    {"event", true, {{PMF_TAG_ARTIST, "From the stream"}}, {{"Artist", "From the stream"}}},
};

class JifMux : public ::testing::TestWithParam<MuxCase> {};

TEST_P(JifMux, WritesTheTagsAndKeepsTheImage) {
  const MuxCase &c = GetParam();
  const Bytes input = first_image();
  ASSERT_FALSE(input.empty());
  pmf::test::CheckedElement element("jifmux");
  PmfTagList *tags = pmf_tag_list_new();
  for (const auto &[tag, value] : c.tags)
    pmf_tag_list_add(tags, PMF_TAG_MERGE_APPEND, tag, value, NULL);
  if (c.as_event) {
    ASSERT_TRUE(pmf_pad_push_event(element.src(), pmf_event_new_tag(tags)));
  } else {
    pmf_tag_setter_merge_tags(PMF_TAG_SETTER(element.element()), tags, PMF_TAG_MERGE_REPLACE);
    pmf_tag_list_free(tags);
  }
  PmfCaps *caps = pmf_caps_from_string("image/jpeg");
  ASSERT_EQ(element.push(input.data(), input.size(), caps), PMF_FLOW_OK);
  pmf_caps_unref(caps);
  const auto out = element.output();
  ASSERT_EQ(out.size(), 1u);
  const Bytes written(PMF_BUFFER_DATA(out[0]), PMF_BUFFER_DATA(out[0]) + PMF_BUFFER_SIZE(out[0]));
  EXPECT_TRUE(from_scan(written) == from_scan(input));

  pmf::test::TempDir dir;
  const std::string in_file = dir.write_file("in.jpg", std::string(input.begin(), input.end()));
  const std::string out_file =
      dir.write_file("out.jpg", std::string(written.begin(), written.end()));
  std::vector<std::string> names;
  for (const auto &[name, value] : c.exiftool)
    names.push_back(name);
  names.push_back("Comment");
  const auto read = exif_tags(out_file, names);
  for (const auto &[name, value] : c.exiftool)
    EXPECT_EQ(read.count(name) ? read.at(name) : "(none)", value) << name;
  // The encoder's comment segment is no application segment: it stays.
  EXPECT_EQ(read.count("Comment") ? read.at("Comment").rfind("Lavc", 0) : 1u, 0u);
  // jpegparse reads the tags back (Exif keeps times to the second).
  PmfTagList *parsed = parsed_tags(written);
  for (const auto &[tag, value] : c.tags) {
    gchar *got = nullptr;
    EXPECT_TRUE(pmf_tag_list_get_string(parsed, tag, &got)) << tag;
    EXPECT_EQ(std::string(got ? got : ""), std::string(value).substr(0, 19)) << tag;
    g_free(got);
  }
  pmf_tag_list_free(parsed);

  const Bytes decoded = pixels(out_file, dir.path("out.raw"));
  EXPECT_FALSE(decoded.empty());
  EXPECT_TRUE(decoded == pixels(in_file, dir.path("in.raw")));
}

INSTANTIATE_TEST_SUITE_P(Tags, JifMux, ::testing::ValuesIn(kCases), pmf::test::CaseName());

}  // namespace
}  // namespace pmf::jpegformat::test
