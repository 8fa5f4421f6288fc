// MVE movies that the tests write (encoder video with DPCM audio, and random blocks of every
// opcode in both video forms) decoded by our frame decoders and audio decoder and by
// libavformat's Interplay MVE demuxer with libavcodec's Interplay video and DPCM decoders:
// the same pictures and the same samples.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "plugins-teskor/pmf/mve/mveaudio.h"
#include "tests/plugins-teskor/pmf/mve/mve_test_codec.h"
#include "tests/plugins-teskor/pmf/mve/mve_test_file.h"
#include "tests/support/pmf_test_rawvideo.h"

namespace pmf::mve::test {
namespace {

// What libavcodec decoded from a movie: each picture's pixels row by row (2 bytes a pixel in
// the 16-bit form, 1 in the 8-bit form) and the audio samples, interleaved.
struct LibavMovie {
  std::vector<Bytes> pictures;
  std::vector<gint16> samples;
};

void take_frame(const AVFrame *frame, bool video, LibavMovie *out) {
  if (video) {
    const int bytes = frame->format == AV_PIX_FMT_PAL8 ? 1 : 2;
    Bytes picture;
    for (int y = 0; y < frame->height; ++y) {
      const guint8 *row = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
      picture.insert(picture.end(), row, row + ptrdiff_t(frame->width) * bytes);
    }
    // RGB555's top bit is no colour: libavcodec leaves a colour's variant flag there.
    if (bytes == 2)
      for (size_t i = 1; i < picture.size(); i += 2)
        picture[i] &= 0x7f;
    out->pictures.push_back(picture);
    return;
  }
  ASSERT_EQ(frame->format, AV_SAMPLE_FMT_S16);
  const auto *s = reinterpret_cast<const gint16 *>(frame->data[0]);
  out->samples.insert(out->samples.end(), s, s + frame->nb_samples * frame->ch_layout.nb_channels);
}

void drain(AVCodecContext *codec, AVFrame *frame, LibavMovie *out) {
  while (avcodec_receive_frame(codec, frame) == 0) {
    take_frame(frame, codec->codec_type == AVMEDIA_TYPE_VIDEO, out);
    av_frame_unref(frame);
  }
}

LibavMovie libav_decode(const std::string &path) {
  LibavMovie out;
  AVFormatContext *format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "libavformat cannot open " << path;
    return out;
  }
  EXPECT_STREQ(format->iformat->name, "ipmovie");
  std::vector<AVCodecContext *> codecs(format->nb_streams, nullptr);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodec *codec = avcodec_find_decoder(format->streams[i]->codecpar->codec_id);
    if (!codec)
      continue;
    codecs[i] = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(codecs[i], format->streams[i]->codecpar);
    EXPECT_EQ(avcodec_open2(codecs[i], codec, nullptr), 0);
  }
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  while (av_read_frame(format, packet) >= 0) {
    AVCodecContext *codec = codecs[size_t(packet->stream_index)];
    if (codec) {
      EXPECT_EQ(avcodec_send_packet(codec, packet), 0);
      drain(codec, frame, &out);
    }
    av_packet_unref(packet);
  }
  for (AVCodecContext *codec : codecs)
    if (codec) {
      avcodec_send_packet(codec, nullptr);
      drain(codec, frame, &out);
      avcodec_free_context(&codec);
    }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return out;
}

template <typename Pixel>
Bytes as_bytes(const std::vector<Pixel> &picture) {
  Bytes out(picture.size() * sizeof(Pixel));
  for (size_t i = 0; i < picture.size(); ++i) {
    out[i * sizeof(Pixel)] = guint8(picture[i] & 0xff);
    if (sizeof(Pixel) == 2)
      out[i * 2 + 1] = guint8(picture[i] >> 8);
  }
  return out;
}

// A stereo tone with noise and a full-scale step, |count| samples a channel from |first|.
std::vector<gint16> tone(int first, int count) {
  std::vector<gint16> out;
  for (int i = first; i < first + count; ++i) {
    const double t = i / 22050.0;
    out.push_back(gint16(12000 * std::sin(2 * G_PI * 440 * t) + ((i * 7919) % 601) - 300));
    out.push_back(gint16((i / 500) % 2 ? 32767 : -32768));
  }
  return out;
}

TEST(MveLibav, EncodedVideoAndAudioDecodeAlike) {
  const int w = 64, h = 48, frames = 6, samples = 1470;  // a channel, a frame
  const size_t blocks = size_t(w / 8 * h / 8);
  pmf::test::TempDir dir;
  const pmf::test::Bytes raw = pmf::test::ffmpeg_testsrc2(dir, w, h, frames, "rgb555le");
  ASSERT_EQ(raw.size(), size_t(w * h * 2 * frames));
  // Budgets from lossless to tight, so that the lossy pass and its copies are in the movie.
  const guint16 budgets[frames] = {
      0xffff, guint16(2 + 6 * blocks), guint16(2 + 20 * blocks), guint16(2 + 4 * blocks),
      0xffff, guint16(2 + 3 * blocks)};
  EncoderRun enc(w, h);
  MveWriter writer(w, h, true, 2, 22050);
  std::vector<Bytes> ours;
  std::vector<gint16> our_samples;
  DecoderRun<guint16> dec(w, h);
  for (int i = 0; i < frames; ++i) {
    Picture picture(size_t(w * h));
    std::memcpy(picture.data(), raw.data() + size_t(i * w * h * 2), size_t(w * h * 2));
    const CodedFrame f = enc.encode(picture, budgets[i]);
    ASSERT_EQ(f.flow, PMF_FLOW_OK) << "frame " << i;
    ASSERT_EQ(dec.decode(f.chunk, f.code_map), 0);
    ASSERT_EQ(dec.picture(), f.picture) << "frame " << i;
    ours.push_back(as_bytes(dec.picture()));

    const std::vector<gint16> pcm = tone(i * samples, samples);
    Bytes audio(pcm.size() + 2);
    ASSERT_EQ(mve_compress_audio(audio.data(), reinterpret_cast<const guint8 *>(pcm.data()),
                                 guint16(audio.size()), 2),
              0);
    std::vector<gint16> decoded(pcm.size());
    ipaudio_uncompress(decoded.data(), guint16(decoded.size() * 2), audio.data(), 2);
    our_samples.insert(our_samples.end(), decoded.begin(), decoded.end());
    writer.add_frame({f.chunk, f.code_map}, audio, int(pcm.size()));
  }
  const std::string path = dir.path("encoded.mve");
  ASSERT_TRUE(pmf::test::write_bytes(path, writer.finish()));
  const LibavMovie theirs = libav_decode(path);
  ASSERT_EQ(theirs.pictures.size(), size_t(frames));
  for (int i = 0; i < frames; ++i)
    EXPECT_EQ(theirs.pictures[size_t(i)], ours[size_t(i)]) << "frame " << i;
  EXPECT_EQ(theirs.samples, our_samples);
}

// Random blocks of every opcode and variant, 16- and 8-bit.
TEST(MveLibav, RandomBlocksDecodeAlike) {
  const int w = 160, h = 96, frames = 8;
  for (const bool wide : {true, false}) {
    Bytes palette;
    for (int i = 0; i < 256 * 3; ++i)
      palette.push_back(guint8((i * 37 + i / 3) % 64));
    MveWriter writer(w, h, wide, 0, 0, wide ? Bytes() : palette);
    RandomFrames random(w, h, wide, wide ? 16 : 8);
    DecoderRun<guint16> dec16(w, h);
    DecoderRun<guint8> dec8(w, h);
    std::vector<Bytes> ours;
    for (int i = 0; i < frames; ++i) {
      const VideoFrame f = random.next();
      if (wide) {
        ASSERT_EQ(dec16.decode(f.chunk, f.code_map), 0) << "frame " << i;
        ours.push_back(as_bytes(dec16.picture()));
      } else {
        ASSERT_EQ(dec8.decode(f.chunk, f.code_map), 0) << "frame " << i;
        ours.push_back(dec8.picture());
      }
      writer.add_frame(f, {}, 0);
    }
    pmf::test::TempDir dir;
    const std::string path = dir.path("random.mve");
    ASSERT_TRUE(pmf::test::write_bytes(path, writer.finish()));
    const LibavMovie theirs = libav_decode(path);
    ASSERT_EQ(theirs.pictures.size(), size_t(frames)) << (wide ? "16-bit" : "8-bit");
    for (int i = 0; i < frames; ++i)
      EXPECT_EQ(theirs.pictures[size_t(i)], ours[size_t(i)])
          << (wide ? "16-bit" : "8-bit") << ", frame " << i;
  }
}

}  // namespace
}  // namespace pmf::mve::test
