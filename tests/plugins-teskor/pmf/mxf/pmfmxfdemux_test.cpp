// "mxfdemux" on MXF files ffmpeg wrote at build time (OP1a with MPEG-2 and PCM, OP1a with DV
// and PCM, OP-Atom PCM and DV), in pull and in push mode: per pad the buffers' sizes, times and
// key units equal ffprobe's packets; the "mxf-structure" tag holds ffprobe's metadata in the
// tree's shape; seeks land on the key unit libavformat's seek lands on; damaged copies end in
// end of stream or a clear error.
#include "tests/pmf-ffmpeg/pmf-libs/pmf/avdemux/avdemux_run.h"
#include "tests/support/pmf_test_tempdir.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

namespace pmf::mxf::test {
namespace {

using pmf::avdemux::test::DemuxRun;
using pmf::avdemux::test::Packet;
using pmf::avdemux::test::read_probe;
using pmf::avdemux::test::Recorded;

// The build puts ffprobe's output beside each media file, so callers add ".probe" to this path for
// the packets, and probe_tags adds ".format" for the container tags.
std::string media(const std::string &name) {
  return std::string(PMF_MXF_MEDIA_DIR) + "/" + name;
}

// Opened in binary mode so that the bytes and their offsets stay as they are on disk, since the
// damaged copies are cut and flipped by offset. A path that cannot be opened gives an empty
// string.
std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ffprobe's container tags of |name|: "TAG:key=value" lines.
std::map<std::string, std::string> probe_tags(const std::string &name) {
  std::map<std::string, std::string> tags;
  std::ifstream in(media(name) + ".format");
  for (std::string line; std::getline(in, line);) {
    // The first '=' splits the line, so a value may hold more of them: "TAG:a=b=c" has eq at 5 and
    // gives the key "a" and the value "b=c". Lines without the "TAG:" prefix, such as section
    // marks, are passed over.
    const auto eq = line.find('=');
    if (line.rfind("TAG:", 0) == 0 && eq != std::string::npos)
      tags[line.substr(4, eq - 4)] = line.substr(eq + 1);
  }
  return tags;
}

// The recorded pads under ffprobe's names: the video and audio tracks in track order.
std::map<std::string, std::vector<Packet>> by_kind(const Recorded &run) {
  std::map<std::string, std::vector<Packet>> out;
  std::map<std::string, int> counts;
  for (const auto &[pad, packets] : run.pads) {
    // A pad that never got caps has no kind, so it is left out. The pad count compared later then
    // shows it as missing.
    const auto caps = run.caps.find(pad);
    if (caps == run.caps.end())
      continue;
    // Whatever is not "audio/" counts as video. Each kind has its own counter, so a video pad
    // followed by two audio pads becomes video_00, audio_00 and audio_01, whatever the demuxer
    // calls its pads.
    const std::string kind = caps->second.rfind("audio/", 0) == 0 ? "audio" : "video";
    char name[32];
    g_snprintf(name, sizeof name, "%s_%02d", kind.c_str(), counts[kind]++);
    out[name] = packets;
  }
  return out;
}

// One file and the texts to look for in its caps. The texts are matched as substrings, so a case
// may give only the start of the caps, and a null second entry marks a file with one track.
struct FileCase {
  const char *name;
  const char *caps_has[2];  // what the pads' caps hold, in track order
};

// The part of each name before the dot becomes part of the test's name, so it must differ between
// entries even after '-' has turned into '_'.
const FileCase kFiles[] = {
    {"op1a-mpeg2.mxf",
     {"video/mpeg, systemstream=(boolean)false, mpegversion=(int)2, width=(int)320, "
      "height=(int)240, framerate=(fraction)25/1",
      "audio/x-raw-int, rate=(int)48000, channels=(int)2, width=(int)16, depth=(int)16, "
      "signed=(boolean)true, endianness=(int)1234"}},
    {"op1a-mpeg2-long-gop.mxf",
     {"video/mpeg, systemstream=(boolean)false, mpegversion=(int)2, width=(int)320, "
      "height=(int)240, framerate=(fraction)25/1",
      "audio/x-raw-int, rate=(int)48000, channels=(int)2, width=(int)16, depth=(int)16, "
      "signed=(boolean)true, endianness=(int)1234"}},
    {"op1a-dv.mxf",
     {"video/x-dv, systemstream=(boolean)false, width=(int)720, height=(int)576",
      "audio/x-raw-int, rate=(int)48000, channels=(int)1, width=(int)24"}},
    {"opatom-pcm.mxf",
     {"audio/x-raw-int, rate=(int)48000, channels=(int)1, width=(int)24", nullptr}},
    {"opatom-dv.mxf", {"video/x-dv", nullptr}},
};

// The bool picks the scheduling mode that DemuxRun gets: true for push, false for pull. Both modes
// are held to the same expected packets.
class MxfDemuxFile : public testing::TestWithParam<std::tuple<FileCase, bool>> {};

TEST_P(MxfDemuxFile, BuffersEqualFfprobesPackets) {
  const auto &[file, push] = GetParam();
  DemuxRun run("mxfdemux", media(file.name), push);
  const Recorded recorded = run.play();
  ASSERT_EQ(recorded.error, "");
  EXPECT_TRUE(recorded.eos);
  EXPECT_TRUE(recorded.no_more_pads);
  EXPECT_TRUE(recorded.warnings.empty());
  const auto expected = read_probe(media(file.name) + ".probe").pads;
  const auto got = by_kind(recorded);
  // Equal counts here, together with each expected pad being found below, mean that the demuxer
  // exposed neither fewer nor more pads than ffprobe has streams.
  ASSERT_EQ(got.size(), expected.size());
  for (const auto &[pad, packets] : expected) {
    ASSERT_TRUE(got.count(pad)) << pad;
    EXPECT_EQ(got.at(pad), packets) << pad;
  }
  // The caps are taken in the recording's own pad order and matched by index with the case's
  // texts, so that order has to be the track order.
  std::vector<std::string> caps;
  for (const auto &[pad, text] : recorded.caps)
    caps.push_back(text);
  for (std::size_t i = 0; i < 2 && file.caps_has[i] != nullptr; ++i) {
    ASSERT_LT(i, caps.size());
    EXPECT_NE(caps[i].find(file.caps_has[i]), std::string::npos) << caps[i];
  }
  // One tag message for the file, with its tree.
  std::size_t trees = 0;
  // Each recorded tag message is searched as text. Exactly one may hold the tree: none means it
  // was not posted, two mean it was posted again.
  for (const std::string &tags : recorded.tags)
    trees += tags.find("mxf-structure") != std::string::npos ? 1 : 0;
  EXPECT_EQ(trees, 1u);
}

// Every file runs in both modes, so five files give ten tests. GoogleTest does not accept '-' or
// '.' in a test name, hence the rewriting: "op1a-dv.mxf" in push mode becomes "op1a_dv_push".
INSTANTIATE_TEST_SUITE_P(Files, MxfDemuxFile,
                         testing::Combine(testing::ValuesIn(kFiles), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<FileCase, bool>> &param_info) {
                           std::string name = std::get<0>(param_info.param).name;
                           name = name.substr(0, name.find('.'));
                           for (char &c : name)
                             c = c == '-' ? '_' : c;
                           return name + (std::get<1>(param_info.param) ? "_push" : "_pull");
                         });

// The first tag list posted while |path| prerolls that holds "mxf-structure" (transfer full).
PmfTagList *structure_tags(const std::string &path) {
  // Prerolling is enough, with no need to play: the demuxer has read the header metadata by then
  // and its tag messages wait on the bus.
  DemuxRun run("mxfdemux", path, false);
  EXPECT_TRUE(run.preroll());
  PmfBus *bus = pmf_element_get_bus(run.pipeline());
  PmfTagList *found = nullptr;
  // A timeout of 0 takes only what is already queued, so the loop ends once no tag message is
  // left. It does not wait for later ones.
  while (PmfMessage *message = pmf_bus_timed_pop_filtered(bus, 0, PMF_MESSAGE_TAG)) {
    PmfTagList *tags = nullptr;
    pmf_message_parse_tag(message, &tags);
    pmf_message_unref(message);
    // Each parsed list is either kept as the result or freed here, so later lists with a tree are
    // freed too. The caller gets null if none matched and otherwise has to free the list.
    if (found == nullptr && pmf_tag_list_get_value_index(tags, "mxf-structure", 0) != nullptr)
      found = tags;
    else
      pmf_tag_list_free(tags);
  }
  pmf_object_unref(bus);
  return found;
}

// Returns null both when the field is absent and when it holds another type. The result is
// borrowed from |s|, not copied, so it is valid only as long as the tag list that owns the tree.
const PmfStructure *structure_field(const PmfStructure *s, const char *field) {
  const GValue *value = pmf_structure_get_value(s, field);
  return value != nullptr && G_VALUE_HOLDS(value, PMF_TYPE_STRUCTURE)
             ? static_cast<const PmfStructure *>(g_value_get_boxed(value))
             : nullptr;
}

// The structures of the array |field| of |s|.
std::vector<const PmfStructure *> array_field(const PmfStructure *s, const char *field) {
  std::vector<const PmfStructure *> out;
  const GValue *value = pmf_structure_get_value(s, field);
  // A missing field and one that is no array both give an empty vector, which the callers' size
  // checks then report. Elements that are no structures are skipped, so those sizes count
  // structures only. The pointers are borrowed from |s|.
  if (value == nullptr || !PMF_VALUE_HOLDS_ARRAY(value))
    return out;
  for (guint i = 0; i < pmf_value_array_get_size(value); ++i) {
    const GValue *element = pmf_value_array_get_value(value, i);
    if (G_VALUE_HOLDS(element, PMF_TYPE_STRUCTURE))
      out.push_back(static_cast<const PmfStructure *>(g_value_get_boxed(element)));
  }
  return out;
}

// A null structure or a missing field becomes "", so a comparison with the expected text fails
// with a readable message instead of building a string from null.
std::string string_field(const PmfStructure *s, const char *field) {
  const gchar *text = s ? pmf_structure_get_string(s, field) : nullptr;
  return text ? text : "";
}

// ffprobe's "0x060A2B34..." as our dotted lower-case bytes.
std::string dotted(const std::string &hex) {
  std::string out;
  // Starts at 2 to step over "0x" and takes two digits at a time: "0x060A2B34" gives
  // "06.0a.2b.34". A single digit left at the end is dropped, and a text shorter than one pair
  // gives "".
  for (std::size_t i = 2; i + 1 < hex.size(); i += 2) {
    if (!out.empty())
      out += '.';
    out += static_cast<char>(g_ascii_tolower(hex[i]));
    out += static_cast<char>(g_ascii_tolower(hex[i + 1]));
  }
  return out;
}

// Walks the tree from the preface down and compares it with the container tags ffprobe printed for
// the same file. Every structure pointer below borrows from |tags|, which is therefore freed last.
TEST(MxfDemux, StructureTagHoldsTheMetadataTree) {
  const auto probe = probe_tags("op1a-mpeg2.mxf");
  PmfTagList *tags = structure_tags(media("op1a-mpeg2.mxf"));
  ASSERT_NE(tags, nullptr);
  const GValue *tree_value = pmf_tag_list_get_value_index(tags, "mxf-structure", 0);
  ASSERT_TRUE(G_VALUE_HOLDS(tree_value, PMF_TYPE_STRUCTURE));
  const auto *preface = static_cast<const PmfStructure *>(g_value_get_boxed(tree_value));
  EXPECT_STREQ(pmf_structure_get_name(preface), "preface");
  EXPECT_EQ(string_field(preface, "operational-pattern"),
            "06.0e.2b.34.04.01.01.01.0d.01.02.01.01.01.09.00");
  // Only the length is checked: 32 hex digits and 4 hyphens make the 36 characters of a UUID's
  // text form.
  EXPECT_EQ(string_field(preface, "instance-uid").size(), 36u);
  EXPECT_TRUE(PMF_VALUE_HOLDS_ARRAY(pmf_structure_get_value(preface, "essence-containers")));

  const auto identifications = array_field(preface, "identifications");
  ASSERT_EQ(identifications.size(), 1u);
  EXPECT_STREQ(pmf_structure_get_name(identifications[0]), "identification");
  EXPECT_EQ(string_field(identifications[0], "company-name"), probe.at("company_name"));
  EXPECT_EQ(string_field(identifications[0], "product-name"), probe.at("product_name"));
  EXPECT_EQ(string_field(identifications[0], "product-version"), probe.at("product_version_num"));
  EXPECT_EQ(string_field(identifications[0], "platform"), probe.at("application_platform"));
  EXPECT_EQ(string_field(identifications[0], "product-uid"), probe.at("product_uid"));

  const PmfStructure *storage = structure_field(preface, "content-storage");
  ASSERT_NE(storage, nullptr);
  EXPECT_STREQ(pmf_structure_get_name(storage), "content-storage");
  std::map<std::string, const PmfStructure *> packages;
  for (const PmfStructure *package : array_field(storage, "packages"))
    packages[pmf_structure_get_name(package)] = package;
  // These have to be asserted before the lookups below, because operator[] on an absent name would
  // insert a null structure and hand it on.
  ASSERT_TRUE(packages.count("material-package"));
  ASSERT_TRUE(packages.count("source-package"));
  EXPECT_EQ(string_field(packages["material-package"], "package-uid"),
            dotted(probe.at("material_package_umid")));
  EXPECT_EQ(string_field(packages["source-package"], "package-uid"),
            dotted(probe.at("file_package_umid")));
  // The primary package is the material package, referenced.
  const PmfStructure *primary = structure_field(preface, "primary-package");
  // The field is optional for this test: when it is absent or no structure, nothing is checked and
  // the test goes on.
  if (primary != nullptr) {
    EXPECT_STREQ(pmf_structure_get_name(primary), "material-package");
  }

  // The file package's tracks: timecode, picture and sound at 25 fps, each with its sequence.
  const auto tracks = array_field(packages["source-package"], "tracks");
  ASSERT_EQ(tracks.size(), 3u);
  for (const PmfStructure *track : tracks) {
    EXPECT_STREQ(pmf_structure_get_name(track), "timeline-track");
    gint num = 0, den = 0;
    EXPECT_TRUE(pmf_structure_get_fraction(track, "edit-rate", &num, &den));
    // Compared by cross-multiplying, so 25/1 and 50/2 both pass. A missing field would leave 0 and
    // 0, which also passes here, so it is the check above that catches it.
    EXPECT_EQ(num * 1, 25 * den);
    const PmfStructure *sequence = structure_field(track, "sequence");
    ASSERT_NE(sequence, nullptr);
    EXPECT_STREQ(pmf_structure_get_name(sequence), "sequence");
    const auto components = array_field(sequence, "structural-components");
    ASSERT_EQ(components.size(), 1u);
    gint64 duration = 0;
    EXPECT_TRUE(pmf_structure_get_int64(components[0], "duration", &duration));
    // Counted in the track's edit units, for the sound track as well: 50 units at 25 per second
    // are 2 seconds, not the 96000 samples that the sound has in that time at 48000 Hz.
    EXPECT_EQ(duration, 50);
  }
  // The descriptors: a multiple descriptor over the MPEG and the sound descriptors.
  const PmfStructure *descriptor = structure_field(packages["source-package"], "descriptor");
  ASSERT_NE(descriptor, nullptr);
  EXPECT_STREQ(pmf_structure_get_name(descriptor), "multiple-descriptor");
  const auto subs = array_field(descriptor, "sub-descriptors");
  // The order matters to the checks that follow: the picture's descriptor is taken as the first
  // and the sound's as the second.
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_STREQ(pmf_structure_get_name(subs[0]), "mpeg-video-descriptor");
  guint width = 0;
  EXPECT_TRUE(pmf_structure_get_uint(subs[0], "stored-width", &width));
  EXPECT_EQ(width, 320u);
  EXPECT_TRUE(pmf_structure_has_field(subs[0], "bitrate"));
  guint channels = 0;
  EXPECT_TRUE(pmf_structure_get_uint(subs[1], "channel-count", &channels));
  EXPECT_EQ(channels, 2u);

  gchar *umid = nullptr;
  // The UMID is also posted as a tag of its own beside the tree, in the same dotted form as the
  // material package's "package-uid". The string is a copy that has to be freed here.
  ASSERT_TRUE(pmf_tag_list_get_string(tags, "mxf-umid", &umid));
  EXPECT_EQ(umid, dotted(probe.at("material_package_umid")));
  g_free(umid);
  pmf_tag_list_free(tags);
}

// The time of the first packet libavformat reads after seeking backwards to |time| in |path|.
gint64 av_seek_lands(const std::string &path, int stream, gint64 time) {
  // Gives -2 when the file cannot be opened and -1 when no packet of |stream| follows the seek.
  AVFormatContext *format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
    return -2;
  avformat_find_stream_info(format, nullptr);
  // av_seek_frame takes the time in the stream's own time base, so nanoseconds are converted on
  // the way in and the packet's pts on the way back. With a base of 1/25, 1.2 s becomes 30.
  const AVRational base = format->streams[stream]->time_base;
  av_seek_frame(format, stream, av_rescale_q(time, AVRational{1, 1000000000}, base),
                AVSEEK_FLAG_BACKWARD);
  gint64 landed = -1;
  AVPacket *packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    // Noted before the unref below, which resets the packet's fields, stream_index among them.
    // Packets of other streams are read and dropped until one of ours comes.
    const bool ours = packet->stream_index == stream;
    if (ours)
      landed = av_rescale_q(packet->pts, base, AVRational{1, 1000000000});
    av_packet_unref(packet);
    if (ours)
      break;
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return landed;
}

// |pad_kind| is a name as by_kind makes it and |stream| is libavformat's index. Both must mean the
// same track, or the two landing times are not comparable. |time| is in nanoseconds.
struct SeekCase {
  const char *file;
  const char *pad_kind;  // the pad that the seek is checked on
  int stream;            // its stream in libavformat
  gint64 time;
};

// The times fall both on and between picture starts. At 25 pictures per second, 1.2 s is the start
// of picture 30, while 0.5 s lies between pictures 12 and 13.
const SeekCase kSeeks[] = {
    {"op1a-mpeg2.mxf", "video_00", 0, PMF_SECOND + PMF_SECOND / 5},
    {"op1a-dv.mxf", "video_00", 0, PMF_SECOND / 2},
    {"opatom-pcm.mxf", "audio_00", 0, 13 * PMF_SECOND / 25},
    {"op1a-mpeg2-11s.mxf", "video_00", 0, 10 * PMF_SECOND},
    {"op1a-dv-10s.mxf", "video_00", 0, 10 * PMF_SECOND},
};

class MxfDemuxSeek : public testing::TestWithParam<SeekCase> {};

// The seek is sent after preroll and before playing, in pull mode, so what is compared is the
// stream from the landing point to the end of the file.
TEST_P(MxfDemuxSeek, LandsWhereLibavformatDoes) {
  const SeekCase &c = GetParam();
  DemuxRun run("mxfdemux", media(c.file), false);
  ASSERT_TRUE(run.preroll());
  ASSERT_TRUE(pmf_element_seek_simple(
      run.pipeline(), PMF_FORMAT_TIME,
      static_cast<PmfSeekFlags>(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_KEY_UNIT), c.time));
  pmf_element_set_state(run.pipeline(), PMF_STATE_PLAYING);
  run.wait_end();
  const Recorded recorded = run.take();
  ASSERT_EQ(recorded.error, "");
  const auto pads = by_kind(recorded);
  ASSERT_TRUE(pads.count(c.pad_kind));
  const auto &packets = pads.at(c.pad_kind);
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets.front().time, av_seek_lands(media(c.file), c.stream, c.time));
  EXPECT_TRUE(packets.front().key);
  // Where a picture starts at the time asked, the key frame at or before it, of those ffprobe
  // finds.
  const auto all = read_probe(media(c.file) + ".probe").pads.at(c.pad_kind);
  // This second check does not rely on libavformat and applies only when some packet starts
  // exactly at the time asked. Between two pictures, as at 0.5 s with 25 per second, the
  // comparison above is the only one.
  if (std::any_of(all.begin(), all.end(), [&](const Packet &p) { return p.time == c.time; })) {
    gint64 key_before = -1;
    // Taking the maximum makes the result independent of the order in which ffprobe lists the
    // packets. It stays -1 if no key packet starts at or before the time.
    for (const Packet &packet : all) {
      if (packet.key && packet.time <= c.time)
        key_before = std::max(key_before, packet.time);
    }
    EXPECT_EQ(packets.front().time, key_before);
  }
  // From there on the packets are ffprobe's.
  const auto from = std::find(all.begin(), all.end(), packets.front());
  // The first packet must be one of ffprobe's, or there is no range to compare. The comparison
  // then runs to the end of the list, so a packet lost or repeated after the seek shows as well.
  ASSERT_NE(from, all.end());
  EXPECT_EQ(packets, std::vector<Packet>(from, all.end()));
}

// The test name comes from the file alone, so a second seek in the same file would need more in
// its name to stay unique.
INSTANTIATE_TEST_SUITE_P(Seeks, MxfDemuxSeek, testing::ValuesIn(kSeeks),
                         [](const testing::TestParamInfo<SeekCase> &param_info) {
                           std::string name = param_info.param.file;
                           name = name.substr(0, name.find('.'));
                           for (char &c : name)
                             c = c == '-' ? '_' : c;
                           return name;
                         });

// A seek whose start lies past where it would stop is refused before anything moves: past the
// end of the file, or past the stop an earlier seek set (a stop the new seek leaves as it is).
// The earlier seek stands: playing ends at its stop.
TEST(MxfDemux, RefusesSeeksStartingPastTheirStop) {
  DemuxRun run("mxfdemux", media("op1a-mpeg2.mxf"), false);
  ASSERT_TRUE(run.preroll());
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 duration = -1;
  ASSERT_TRUE(pmf_element_query_duration(run.pipeline(), &format, &duration));
  // Returns whether the pipeline accepted the seek. PMF_SEEK_TYPE_NONE as the stop type leaves the
  // current stop in place, which is what the last seek below depends on.
  const auto seek = [&run](gint64 start, PmfSeekType stop_type, gint64 stop) {
    return pmf_element_send_event(run.pipeline(),
                                  pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH,
                                                     PMF_SEEK_TYPE_SET, start, stop_type, stop));
  };
  constexpr gint64 kStop = PMF_SECOND / 2;
  // No stop has been set yet, so only the file's duration can rule this start out.
  EXPECT_FALSE(seek(duration + PMF_SECOND, PMF_SEEK_TYPE_NONE, -1));
  ASSERT_TRUE(seek(0, PMF_SEEK_TYPE_SET, kStop));
  // Starts at 0.7 s while the stop from the seek before is still 0.5 s.
  EXPECT_FALSE(seek(kStop + PMF_SECOND / 5, PMF_SEEK_TYPE_NONE, -1));
  pmf_element_set_state(run.pipeline(), PMF_STATE_PLAYING);
  run.wait_end();
  const Recorded recorded = run.take();
  EXPECT_EQ(recorded.error, "");
  EXPECT_TRUE(recorded.eos);
  const auto all = read_probe(media("op1a-mpeg2.mxf") + ".probe").pads.at("video_00");
  std::vector<Packet> expected;
  // A picture belongs to the segment if it starts before the stop, even if it ends after it. At 25
  // per second and counting from 0, that is pictures 0 to 12, the last one starting at 0.48 s.
  for (const Packet &packet : all) {
    if (packet.time < kStop)
      expected.push_back(packet);
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(by_kind(recorded).at("video_00"), expected);
}

// Damaged copies, in both modes: a run-in before the header plays as the file; a cut file ends
// early with what it holds; flipped bytes and a file that is no MXF end in end of stream or a
// clear error.
TEST(MxfDemux, DamagedCopiesEndCleanly) {
  pmf::test::TempDir dir;
  const std::string whole = file_bytes(media("op1a-mpeg2.mxf"));
  const auto expected = read_probe(media("op1a-mpeg2.mxf") + ".probe").pads;
  // The fixed seed makes the damage the same in every run, so a failure can be repeated.
  std::mt19937 random(43);
  std::string flipped = whole;
  // The mask lies between 1 and 255 and is never 0, so each step really changes the byte it hits.
  // Positions may repeat, so at most 200 bytes differ.
  for (int i = 0; i < 200; ++i)
    flipped[random() % flipped.size()] ^= static_cast<char>(1 + random() % 255);
  // Every byte of the file moves by 3000, so anything the demuxer finds by absolute position has
  // to allow for the run-in.
  const std::string run_in = dir.write_file("run-in.mxf", std::string(3000, '\x55') + whole);
  const std::string cut = dir.write_file("cut.mxf", whole.substr(0, whole.size() / 2));
  const std::string damaged = dir.write_file("flipped.mxf", flipped);
  const std::string garbage = dir.write_file("garbage.mxf", std::string(100000, 'g'));
  // Each case has its own scope, so one DemuxRun is gone before the next begins. The streamed
  // |push| tells which mode a failure belongs to.
  for (const bool push : {false, true}) {
    {
      DemuxRun run("mxfdemux", run_in, push);
      const Recorded recorded = run.play();
      EXPECT_EQ(recorded.error, "") << push;
      EXPECT_EQ(by_kind(recorded), expected) << push;
    }
    {
      DemuxRun run("mxfdemux", cut, push);
      const Recorded recorded = run.play();
      EXPECT_EQ(recorded.error, "") << push;
      EXPECT_TRUE(recorded.eos) << push;
      const auto got = by_kind(recorded);
      ASSERT_TRUE(got.count("video_00")) << push;
      const auto &video = got.at("video_00");
      // Half the file must still give more than a handful of pictures but not all of them, and
      // those it gives must equal the start of the whole file's list, with nothing changed or left
      // out between.
      EXPECT_GT(video.size(), 5u);
      EXPECT_LT(video.size(), expected.at("video_00").size());
      EXPECT_TRUE(std::equal(video.begin(), video.end(), expected.at("video_00").begin()));
    }
    {
      DemuxRun run("mxfdemux", damaged, push);
      const Recorded recorded = run.play();
      // Which outcome comes depends on what the flipped bytes hit, so either will do, but the run
      // has to end in one of them.
      EXPECT_TRUE(recorded.eos || !recorded.error.empty()) << push;
    }
    {
      DemuxRun run("mxfdemux", garbage, push);
      const Recorded recorded = run.play();
      // Stricter than for the flipped copy: with no MXF structure to be found, end of stream alone
      // is not enough and an error has to be reported.
      EXPECT_FALSE(recorded.error.empty()) << push;
    }
  }
}

}  // namespace
}  // namespace pmf::mxf::test
