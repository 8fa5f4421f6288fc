// Kate streams for the kate module's tests, made and read with libkate's own API: the packets of
// a stream of text events (headers first), and what libkate's decoder reads back from packets.
#pragma once

#include <gtest/gtest.h>
#include <kate/kate.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <string>
#include <vector>

namespace pmf::kate::test {

using Packet = std::vector<guint8>;

struct Event {
  double start;
  double end;
  std::string text;
  bool markup = false;  // Kate's simple markup
};

struct Stream {
  std::vector<Packet> headers;
  std::vector<Packet> data;      // the events' packets, then the end packet
  std::vector<gint64> granules;  // of the data packets
};

inline Packet packet_bytes(const kate_packet &kp) {
  const auto *p = static_cast<const guint8 *>(kp.data);
  return Packet(p, p + kp.nbytes);
}

// A stream of |events| in |language| and |category| with the comments |comments| ("TAG=value").
inline Stream make_stream(const std::vector<Event> &events, const char *language = "en",
                          const char *category = "SUB",
                          const std::vector<std::string> &comments = {}) {
  Stream stream;
  kate_info ki;
  kate_state k;
  kate_comment kc;
  kate_packet kp;
  kate_info_init(&ki);
  kate_info_set_language(&ki, language);
  kate_info_set_category(&ki, category);
  kate_info_set_granule_encoding(&ki, 0.001, 1000, 1000);
  EXPECT_EQ(kate_encode_init(&k, &ki), 0);
  kate_comment_init(&kc);
  for (const std::string &c : comments)
    kate_comment_add(&kc, c.c_str());
  while (kate_encode_headers(&k, &kc, &kp) == 0) {
    stream.headers.push_back(packet_bytes(kp));
    kate_packet_clear(&kp);
  }
  for (const Event &e : events) {
    kate_encode_set_markup_type(&k, e.markup ? kate_markup_simple : kate_markup_none);
    EXPECT_EQ(kate_encode_text(&k, e.start, e.end, e.text.data(), e.text.size(), &kp), 0);
    stream.data.push_back(packet_bytes(kp));
    stream.granules.push_back(kate_encode_get_granule(&k));
    kate_packet_clear(&kp);
  }
  EXPECT_EQ(kate_encode_finish(&k, -1, &kp), 0);
  stream.data.push_back(packet_bytes(kp));
  stream.granules.push_back(kate_encode_get_granule(&k));
  kate_packet_clear(&kp);
  kate_clear(&k);
  kate_info_clear(&ki);
  kate_comment_clear(&kc);
  return stream;
}

struct Decoded {
  bool ok = true;      // every packet was taken
  bool ended = false;  // the end packet came
  std::string language, category;
  std::vector<std::string> comments;
  std::vector<Event> events;
};

// What libkate's decoder reads from |packets|, headers first.
inline Decoded decode(const std::vector<Packet> &packets) {
  Decoded out;
  kate_state k;
  kate_high_decode_init(&k);
  for (const Packet &p : packets) {
    kate_packet kp;
    kate_packet_wrap(&kp, p.size(), p.data());
    const kate_event *ev = nullptr;
    const int ret = kate_high_decode_packetin(&k, &kp, &ev);
    if (ret < 0) {
      out.ok = false;
      break;
    }
    if (ret > 0)
      out.ended = true;
    if (ev)
      out.events.push_back({ev->start_time, ev->end_time, std::string(ev->text, ev->len),
                            ev->text_markup_type == kate_markup_simple});
  }
  if (k.ki) {
    out.language = k.ki->language ? k.ki->language : "";
    out.category = k.ki->category ? k.ki->category : "";
  }
  if (const kate_comment *kc = kate_high_decode_get_comments(&k))
    for (int i = 0; i < kc->comments; ++i)
      out.comments.emplace_back(kc->user_comments[i], kc->comment_lengths[i]);
  kate_high_decode_clear(&k);
  return out;
}

inline PmfBuffer *buffer_of(const Packet &packet) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(packet.size()));
  std::copy(packet.begin(), packet.end(), PMF_BUFFER_DATA(buffer));
  return buffer;
}

inline Packet bytes_of(PmfBuffer *buffer) {
  return Packet(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
}

}  // namespace pmf::kate::test
