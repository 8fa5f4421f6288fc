// AVI files of one video stream: writer and RIFF walker.

#include "tests/support/pmf_test_avi.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace pmf::test {

namespace {

using Bytes = std::vector<guint8>;

void put_le32(Bytes *out, guint32 v) {
  for (int i = 0; i < 4; ++i)
    out->push_back(guint8(v >> (8 * i)));
}

void put_le16(Bytes *out, guint16 v) {
  out->push_back(guint8(v));
  out->push_back(guint8(v >> 8));
}

void put_fourcc(Bytes *out, const char *fourcc) {
  out->insert(out->end(), fourcc, fourcc + 4);
}

guint32 le32(const guint8 *p) {
  return guint32(p[0]) | guint32(p[1]) << 8 | guint32(p[2]) << 16 | guint32(p[3]) << 24;
}

// A chunk of |id| around |body|, padded to an even length.
void put_chunk(Bytes *out, const char *id, const Bytes &body) {
  put_fourcc(out, id);
  put_le32(out, guint32(body.size()));
  out->insert(out->end(), body.begin(), body.end());
  if (body.size() % 2)
    out->push_back(0);
}

// A list (or the RIFF chunk, |id| "RIFF") of |type| holding |body|.
void put_list(Bytes *out, const char *id, const char *type, const Bytes &body) {
  Bytes list;
  put_fourcc(&list, type);
  list.insert(list.end(), body.begin(), body.end());
  put_chunk(out, id, list);
}

// Calls |chunk| (id, body, size) for each chunk between |begin| and |end|, descending into
// lists; stops at a chunk that runs past |end|.
void walk(const guint8 *begin, const guint8 *end,
          const std::function<void(const char *id, const guint8 *body, guint32 size)> &chunk) {
  while (end - begin >= 8) {
    const guint32 size = le32(begin + 4);
    if (size > guint64(end - begin - 8))
      return;
    const guint8 *body = begin + 8;
    if (std::memcmp(begin, "LIST", 4) == 0 && size >= 4)
      walk(body + 4, body + size, chunk);
    else
      chunk(reinterpret_cast<const char *>(begin), body, size);
    begin = body + size + (size % 2);
  }
}

}  // namespace

std::vector<guint8> write_avi(const AviVideo &video) {
  const char *fourcc = video.fourcc.c_str();
  const guint32 frames = guint32(video.frames.size());
  guint32 largest = 0;
  for (const Bytes &frame : video.frames)
    largest = std::max(largest, guint32(frame.size()));

  Bytes avih;
  put_le32(&avih, video.rate ? guint32(1000000ull * video.scale / video.rate) : 0);
  put_le32(&avih, 0);     // maximum bytes per second
  put_le32(&avih, 0);     // padding granularity
  put_le32(&avih, 0x10);  // has an index
  put_le32(&avih, frames);
  put_le32(&avih, 0);  // initial frames
  put_le32(&avih, 1);  // streams
  put_le32(&avih, largest);
  put_le32(&avih, guint32(video.width));
  put_le32(&avih, guint32(video.height));
  for (int i = 0; i < 4; ++i)
    put_le32(&avih, 0);

  Bytes strh;
  put_fourcc(&strh, "vids");
  put_fourcc(&strh, fourcc);
  put_le32(&strh, 0);  // flags
  put_le16(&strh, 0);  // priority
  put_le16(&strh, 0);  // language
  put_le32(&strh, 0);  // initial frames
  put_le32(&strh, video.scale);
  put_le32(&strh, video.rate);
  put_le32(&strh, 0);  // start
  put_le32(&strh, frames);
  put_le32(&strh, largest);
  put_le32(&strh, 0xFFFFFFFF);  // quality
  put_le32(&strh, 0);           // sample size
  put_le16(&strh, 0), put_le16(&strh, 0);
  put_le16(&strh, guint16(video.width)), put_le16(&strh, guint16(video.height));

  Bytes strf;
  put_le32(&strf, 40);
  put_le32(&strf, guint32(video.width));
  put_le32(&strf, guint32(video.height));
  put_le16(&strf, 1);  // planes
  put_le16(&strf, guint16(video.bit_count));
  put_fourcc(&strf, fourcc);
  put_le32(&strf, guint32(video.width * video.height * video.bit_count / 8));
  for (int i = 0; i < 4; ++i)
    put_le32(&strf, 0);

  Bytes strl, hdrl, movi, idx1;
  put_chunk(&strl, "strh", strh);
  put_chunk(&strl, "strf", strf);
  put_chunk(&hdrl, "avih", avih);
  put_list(&hdrl, "LIST", "strl", strl);
  for (const Bytes &frame : video.frames) {
    // Index offsets count from the "movi" type.
    put_fourcc(&idx1, "00dc");
    put_le32(&idx1, 0x10);  // key frame
    put_le32(&idx1, guint32(4 + movi.size()));
    put_le32(&idx1, guint32(frame.size()));
    put_chunk(&movi, "00dc", frame);
  }
  Bytes body;
  put_list(&body, "LIST", "hdrl", hdrl);
  put_list(&body, "LIST", "movi", movi);
  put_chunk(&body, "idx1", idx1);
  Bytes file;
  put_list(&file, "RIFF", "AVI ", body);
  return file;
}

std::optional<AviVideo> read_avi(const std::vector<guint8> &file) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "AVI ", 4) != 0)
    return std::nullopt;
  AviVideo video;
  bool have_stream = false, in_video_stream = false;
  walk(file.data() + 12,
       file.data() + std::min<std::size_t>(file.size(), 8 + le32(file.data() + 4)),
       [&](const char *id, const guint8 *body, guint32 size) {
         if (std::memcmp(id, "strh", 4) == 0 && size >= 28) {
           // Only the first stream's header and format are taken, and only a video one.
           in_video_stream = !have_stream && std::memcmp(body, "vids", 4) == 0;
           if (in_video_stream) {
             video.fourcc.assign(reinterpret_cast<const char *>(body + 4), 4);
             video.scale = le32(body + 20);
             video.rate = le32(body + 24);
           }
         } else if (std::memcmp(id, "strf", 4) == 0 && in_video_stream && size >= 16) {
           video.width = int(le32(body + 4));
           video.height = int(le32(body + 8));
           video.bit_count = body[14] | body[15] << 8;
           have_stream = true;
           in_video_stream = false;
         } else if (std::memcmp(id, "00dc", 4) == 0 || std::memcmp(id, "00db", 4) == 0) {
           video.frames.emplace_back(body, body + size);
         }
       });
  if (!have_stream)
    return std::nullopt;
  return video;
}

}  // namespace pmf::test
