// The movie-recovery record as text lines, and the rebuilding through libavformat.
#include "plugins-oskel/pmf/isomp4/moovrecovery.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
}

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string_view>

namespace pmf::isomp4 {

namespace {

constexpr const char *kMagic = "PMF-MOOV-RECOVERY 1";
// libavformat's muxers of the family, as the muxers name them in the record.
constexpr std::string_view kFamilyFormats[] = {"mov", "mp4", "3gp", "ismv"};

// av_crc applies neither the starting value nor the final inversion itself, so both are given
// here, which makes this the common CRC-32. The record's writer and the search in recover_movie
// both call it: a change would make existing records match nothing. Zero bytes give 0.
guint32 crc_of(const guint8 *data, std::size_t size) {
  return av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), 0xFFFFFFFF, data, size) ^ 0xFFFFFFFF;
}

// Two lower-case digits a byte, so 01 64 becomes "0164". Nothing becomes "-" and not an empty
// string, because the reader splits the line at blanks and would find its last field missing.
std::string hex_of(const guint8 *data, int size) {
  if (data == nullptr || size <= 0)
    return "-";
  std::string out;
  char pair[3];
  for (int i = 0; i < size; i++) {
    g_snprintf(pair, sizeof pair, "%02x", data[i]);
    out += pair;
  }
  return out;
}

// The reverse of hex_of. An odd length or a character that is no hex digit gives false, and |out|
// may then hold the bytes read before it.
bool bytes_of_hex(const std::string &hex, std::vector<guint8> *out) {
  out->clear();
  if (hex == "-")
    return true;
  if (hex.size() % 2 != 0)
    return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = g_ascii_xdigit_value(hex[i]), lo = g_ascii_xdigit_value(hex[i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    out->push_back(guint8(hi << 4 | lo));
  }
  return true;
}

// Where the media data of |file| lies: the body of its "mdat" box, up to the file's end.
bool find_media_data(std::span<const std::uint8_t> file, std::size_t *start, std::size_t *end) {
  std::size_t at = 0;
  // The subtraction cannot wrap: |at| moves only past boxes that end within the file.
  while (file.size() - at >= 8) {
    guint64 size = guint64(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    std::size_t header = 8;
    // A 32-bit size of 1 means that the real size is the 64-bit number after the type, so the
    // header takes 16 bytes, not 8.
    if (size == 1) {
      if (file.size() - at < 16)
        return false;
      size = 0;
      for (int i = 0; i < 8; i++)
        size = size << 8 | file[at + 8 + i];
      header = 16;
    }
    // Size 0 marks a box that runs to the end of the file.
    const bool to_end = size == 0;
    if (!to_end && size < header)
      return false;  // no box: its size does not cover its own header
    // Tested before the check that the box fits, since the "mdat" of a cut file may claim more
    // than is left. With the box at 32, a size of 1000 and a file of 500 bytes, the data is 40 to
    // 500.
    if (memcmp(file.data() + at + 4, "mdat", 4) == 0) {
      *start = at + header;
      *end = to_end || size > file.size() - at ? file.size() : at + std::size_t(size);
      return true;
    }
    if (to_end || size > file.size() - at)
      return false;
    at += std::size_t(size);
  }
  return false;
}

std::string error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// The order of the fields is the format: read_recovery extracts them in the same order. The
// extradata comes last, as hex_of's single word.
std::string recovery_header(const AVFormatContext *format) {
  std::ostringstream out;
  out << kMagic << "\nformat " << format->oformat->name << "\n";
  for (unsigned i = 0; i < format->nb_streams; i++) {
    const AVStream *st = format->streams[i];
    const AVCodecParameters *p = st->codecpar;
    out << "stream " << int(p->codec_type) << " " << int(p->codec_id) << " " << p->codec_tag << " "
        << st->time_base.num << " " << st->time_base.den << " " << p->width << " " << p->height
        << " " << p->sample_rate << " " << p->ch_layout.nb_channels << " " << p->frame_size << " "
        << p->bits_per_coded_sample << " " << p->block_align << " "
        << hex_of(p->extradata, p->extradata_size) << "\n";
  }
  return out.str();
}

// Times are written as they stand, in units of the packet's stream, and a missing one
// (AV_NOPTS_VALUE) goes through as its number. MAX keeps a negative size from turning into a huge
// length for the CRC.
std::string recovery_packet_line(const AVFormatContext *, const AVPacket *packet) {
  std::ostringstream out;
  out << "packet " << packet->stream_index << " " << packet->size << " " << packet->pts << " "
      << packet->dts << " " << packet->duration << " " << packet->flags << " "
      << crc_of(packet->data, std::size_t(MAX(packet->size, 0))) << "\n";
  return out.str();
}

bool read_recovery(const std::string &text, Recovery *recovery, std::string *why) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kMagic) {
    *why = "no movie-recovery record";
    return false;
  }
  // Filled apart from |recovery|, which stays untouched when the record is refused. Lines of an
  // unknown kind are passed over.
  Recovery r;
  while (std::getline(in, line)) {
    // getline reaches the end of the text only on a line without a newline. Such a line could
    // still parse, with a CRC of 123456 cut to 123, so it is dropped unread.
    if (in.eof() && !text.empty() && text.back() != '\n')
      break;  // a line the muxer did not finish
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "format") {
      fields >> r.format;
    } else if (kind == "stream") {
      RecoveryStream s;
      std::string hex;
      fields >> s.type >> s.codec_id >> s.codec_tag >> s.tb_num >> s.tb_den >> s.width >>
          s.height >> s.sample_rate >> s.channels >> s.frame_size >> s.bits >> s.block_align >> hex;
      // The time base must be positive because recover_movie rescales the packet times with it.
      if (fields.fail() || !bytes_of_hex(hex, &s.extradata) || s.tb_num <= 0 || s.tb_den <= 0) {
        *why = "a stream line cannot be read: " + line;
        return false;
      }
      r.streams.push_back(std::move(s));
    } else if (kind == "packet") {
      RecoveryPacket p;
      fields >> p.stream >> p.size >> p.pts >> p.dts >> p.duration >> p.flags >> p.crc;
      // A packet may only name a stream whose line came before it. recover_movie relies on this
      // when it indexes its streams without a check.
      if (fields.fail() || p.stream < 0 || std::size_t(p.stream) >= r.streams.size()) {
        *why = "a packet line cannot be read: " + line;
        return false;
      }
      r.packets.push_back(p);
    }
  }
  if (r.format.empty() || r.streams.empty()) {
    *why = "the record names no format or no stream";
    return false;
  }
  // Only the family's muxers write records; another muxer would write another kind of file,
  // or files of its own beside the one asked for.
  if (std::find(std::begin(kFamilyFormats), std::end(kFamilyFormats), r.format) ==
      std::end(kFamilyFormats)) {
    *why = "the record names a format outside the QuickTime family: " + r.format;
    return false;
  }
  *recovery = std::move(r);
  return true;
}

// Works in three steps: it sets up the muxer from the recorded streams, matches packets against
// the media data from its start, then writes the trailer. |broken| is only read.
bool recover_movie(const Recovery &recovery, std::span<const std::uint8_t> broken,
                   const std::string &output, bool faststart, guint *recovered, std::string *why) {
  *recovered = 0;
  std::size_t start = 0, end = 0;
  if (!find_media_data(broken, &start, &end)) {
    *why = "the file has no media data box";
    return false;
  }
  AVFormatContext *format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, recovery.format.c_str(), output.c_str()) <
      0) {
    *why = "libavformat has no muxer \"" + recovery.format + "\"";
    return false;
  }
  bool ok = true;
  for (const RecoveryStream &s : recovery.streams) {
    AVStream *st = avformat_new_stream(format, nullptr);
    if (st == nullptr) {
      ok = false;
      break;
    }
    AVCodecParameters *p = st->codecpar;
    p->codec_type = AVMediaType(s.type);
    p->codec_id = AVCodecID(s.codec_id);
    p->codec_tag = 0;  // the muxer chooses the tag for its format, as when it first wrote
    p->width = s.width;
    p->height = s.height;
    p->sample_rate = s.sample_rate;
    if (s.channels > 0)
      av_channel_layout_default(&p->ch_layout, s.channels);
    p->frame_size = s.frame_size;
    p->bits_per_coded_sample = s.bits;
    p->block_align = s.block_align;
    if (!s.extradata.empty()) {
      // libavcodec's readers may run past the extradata, hence the zeroed padding, which
      // extradata_size leaves out. The stream's parameters own the block and free it with the
      // context.
      p->extradata =
          static_cast<uint8_t *>(av_mallocz(s.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      memcpy(p->extradata, s.extradata.data(), s.extradata.size());
      p->extradata_size = int(s.extradata.size());
    }
    // Only a wish: avformat_write_header may choose another time base, so packet times are
    // rescaled below.
    st->time_base = AVRational{s.tb_num, s.tb_den};
  }
  AVDictionary *options = nullptr;
  if (faststart)
    av_dict_set(&options, "movflags", "+faststart", 0);
  int result = ok ? avio_open(&format->pb, output.c_str(), AVIO_FLAG_WRITE) : AVERROR(ENOMEM);
  if (result >= 0)
    result = avformat_write_header(format, &options);
  // Frees what the muxer left in the dictionary, whether or not the header was written.
  av_dict_free(&options);
  if (result < 0) {
    *why = "the new file cannot be started: " + error_text(result);
    avio_closep(&format->pb);
    avformat_free_context(format);
    return false;
  }
  // The next packet of each stream, in record order.
  std::vector<std::vector<std::size_t>> per_stream(recovery.streams.size());
  // Lists each stream's packets by their place in the record: packets of streams 0, 1, 0, 0 give
  // {0, 2, 3} and {1}.
  for (std::size_t i = 0; i < recovery.packets.size(); i++)
    per_stream[std::size_t(recovery.packets[i].stream)].push_back(i);
  std::vector<std::size_t> next(recovery.streams.size(), 0);
  std::size_t at = start;
  // Each turn places one packet at |at| and moves past it. A packet of size 0 leaves |at| where it
  // is, but next[] still advances, so the loop ends.
  for (;;) {
    const RecoveryPacket *found = nullptr;
    std::size_t found_index = 0;
    for (std::size_t s = 0; s < per_stream.size(); s++) {
      if (next[s] >= per_stream[s].size())
        continue;
      const std::size_t index = per_stream[s][next[s]];
      const RecoveryPacket &p = recovery.packets[index];
      // The size is tested first, so that the CRC never reads beyond |end|.
      if (p.size > end - at || crc_of(broken.data() + at, p.size) != p.crc)
        continue;
      // Streams can match at the same place, with identical silent packets for example; the one
      // recorded first wins.
      if (found == nullptr || index < found_index) {
        found = &p;
        found_index = index;
      }
    }
    // The cut, or the end of the record. |result| is still good, so the trailer is written for
    // what was found.
    if (found == nullptr)
      break;
    AVPacket *packet = av_packet_alloc();
    if (packet == nullptr || av_new_packet(packet, int(found->size)) < 0) {
      av_packet_free(&packet);
      result = AVERROR(ENOMEM);
      break;
    }
    memcpy(packet->data, broken.data() + at, found->size);
    packet->stream_index = found->stream;
    packet->pts = found->pts;
    packet->dts = found->dts;
    packet->duration = found->duration;
    // The muxers record whether a packet is a key frame; libavformat's other flags are its
    // own (an "uncoded frame" packet is a frame structure, which it would read from the data).
    packet->flags = found->flags & AV_PKT_FLAG_KEY;
    const RecoveryStream &s = recovery.streams[std::size_t(found->stream)];
    // From the recorded time base to the one the new muxer chose: 40 in 1/1000 becomes 3600 in
    // 1/90000.
    av_packet_rescale_ts(packet, AVRational{s.tb_num, s.tb_den},
                         format->streams[found->stream]->time_base);
    // Takes over the packet's data, even on failure, so the call after it frees only the emptied
    // structure. The muxer may hold packets back to order the streams.
    result = av_interleaved_write_frame(format, packet);
    av_packet_free(&packet);
    if (result < 0)
      break;
    next[std::size_t(found->stream)]++;
    at += found->size;
    (*recovered)++;
  }
  // Writes out the packets still held back and then the index, so it has to come before the file
  // is closed. After an error it is skipped.
  if (result >= 0)
    result = av_write_trailer(format);
  avio_closep(&format->pb);
  avformat_free_context(format);
  if (result < 0) {
    *why = "the new file cannot be written: " + error_text(result);
    return false;
  }
  if (*recovered == 0) {
    *why = "no recorded packet is in the file's media data";
    return false;
  }
  return true;
}

}  // namespace pmf::isomp4
