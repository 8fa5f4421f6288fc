// The HDV auxiliary packs: one buffer's packs read into the fields of the "hdv-aux" message.
#include "plugins-teskor/pmf/hdvparse/hdvpacks.h"

#include <pmf/cxx/bytecursor.h>

#include <cmath>

namespace pmf::hdvparse {

namespace {

constexpr guint kAudioFramePack = 0x40;
constexpr guint kVideoFramePack = 0x44;
constexpr guint kAudioFrameSize = 15;
constexpr guint kVideoFrameSize = 57;

// A binary-coded decimal: (high digit AND |mask|) x 10 + low digit.
int bcd(guint8 byte, guint mask) {
  return int((byte >> 4) & mask) * 10 + (byte & 0x0F);
}

// 33 bits of 90 kHz ticks, four little-endian bytes and bit 0 of the fifth, in nanoseconds.
guint64 timestamp(const guint8 *p) {
  const guint64 ticks = pmf::load_le<guint32>(p) | (guint64(p[4] & 1) << 32);
  return ticks * 100000 / 9;
}

std::string printf_string(const char *format, ...) G_GNUC_PRINTF(1, 2);
std::string printf_string(const char *format, ...) {
  va_list args;
  va_start(args, format);
  gchar *text = g_strdup_vprintf(format, args);
  va_end(args);
  std::string out(text);
  g_free(text);
  return out;
}

void read_audio_frame(const guint8 *p, AuxFields *fields) {
  fields->pts = timestamp(p + 6);
  fields->recording_start_point = !(p[16] & 0x20);
}

void read_video_frame(const guint8 *p, AuxFields *fields) {
  fields->dts = timestamp(p + 10);
  fields->interlaced = !(p[15] & 0x80);
  const guint8 present = p[30];
  if (present & 0x01) {
    fields->title_time_code = printf_string("%02d:%02d:%02d.%02d", bcd(p[34], 3), bcd(p[33], 7),
                                            bcd(p[32], 7), bcd(p[31], 3));
  }
  if (present & 0x02) {
    fields->timezone = bcd(p[35], 3);
    fields->daylight_saving = (p[35] & 0x80) != 0;
    fields->date = AuxDate{bcd(p[36], 3), bcd(p[37], 1), bcd(p[38], 0x0F)};
  }
  if (present & 0x04)
    fields->time = printf_string("%02d:%02d:%02d", bcd(p[42], 3), bcd(p[41], 7), bcd(p[40], 7));
  fields->recording_start_point = !(p[43] & 0x20);
}

// The 5-byte DV packs of a multi-pack of |s| bytes at |p| (its keyword and size first).
void read_dv_packs(const guint8 *p, guint s, AuxFields *fields) {
  for (guint left = s, at = 2; left > 4; left -= 5, at += 5) {
    const guint8 *pack = p + at;
    switch (pack[0]) {
      case 0x70: {  // consumer camera 1
        const guint iris = pack[1] & 0x3F;
        const guint agc = pack[2] & 0x0F;
        if (iris <= 59)
          fields->aperture_fnumber = double(powf(2.0f, float(iris) * 0.125f));
        if (agc <= 12)
          fields->gain = 3.0 * agc - 3.0;
        break;
      }
      case 0x7F: {  // shutter
        const guint speed = pack[3] | guint(pack[4] & 0x7F) << 8;
        // A speed of 0 gives no fraction: the field is left out.
        if (speed == 0)
          break;
        guint n = guint16(34000 / speed);
        if (n > 100)
          n = n / 10 * 10;
        fields->shutter_speed = AuxFraction{1, int(n)};
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

bool AuxFields::empty() const {
  return !pts && !dts && !recording_start_point && !interlaced && !title_time_code && !date &&
         !timezone && !daylight_saving && !time && !aperture_fnumber && !gain && !shutter_speed;
}

AuxResult read_aux_packs(const guint8 *data, std::size_t size, AuxFields *fields) {
  pmf::ByteCursor c(data, size);
  while (c.remaining() > 0) {
    const guint keyword = c.peek_u8() & 0x7F;
    std::size_t length = 5;
    if (keyword >= 0x40) {
      if (c.remaining() < 2)
        return {AuxError::kTruncated, keyword};
      length = std::size_t(c.rest()[1]) + 2;
    }
    if (!c.has(length))
      return {AuxError::kTruncated, keyword};
    const guint8 *pack = c.bytes(length).data();
    switch (keyword) {
      case 0x01:  // binary group
      case 0x07:  // ETN pack
      case 0x3F:  // no-info pack
        break;
      case kAudioFramePack:
        if (pack[1] != kAudioFrameSize)
          return {AuxError::kBadAudioFrameSize, keyword};
        read_audio_frame(pack, fields);
        break;
      case kVideoFramePack:
        if (pack[1] != kVideoFrameSize)
          return {AuxError::kBadVideoFrameSize, keyword};
        read_video_frame(pack, fields);
        break;
      case 0x48:
      case 0x49:
      case 0x4A:
      case 0x4B:
        read_dv_packs(pack, pack[1], fields);
        break;
      default:
        return {AuxError::kUnknownPack, keyword};
    }
  }
  return {};
}

}  // namespace pmf::hdvparse
