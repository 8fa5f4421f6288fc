// The NSF player: loading, the console memory map, bank switching, song starts and frames.
#include "plugins-teskor/pmf/nsf/nsf.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugins-teskor/pmf/nsf/fds_snd.h"
#include "plugins-teskor/pmf/nsf/nsf_log.h"

namespace pmf::nsf {
namespace {

constexpr std::uint8_t kMagic[5] = {'N', 'E', 'S', 'M', 0x1A};
constexpr int kPageSize = 4096;

// The tune whose cycle count, APU state and chip records are live in the process-wide variables;
// null when no tune owns them. The memory handlers receive just an address, so they reach the
// tune's RAM and data through it.
nsf_t *cur_nsf;

// Memory loader.
struct nsf_mem_loader_t {
  // Must stay the first member: the callbacks receive a pointer to it and cast that back to the
  // whole record.
  nsf_loader_t loader;
  const std::uint8_t *data;
  unsigned long position;
  unsigned long len;
  char fname[32];
};

int mem_open(nsf_loader_t *l) {
  auto *m = reinterpret_cast<nsf_mem_loader_t *>(l);
  if (!m->data)
    return -1;
  m->position = 0;
  std::snprintf(m->fname, sizeof m->fname, "<mem(%p,%u)>", static_cast<const void *>(m->data),
                unsigned(m->len));
  return 0;
}

void mem_close(nsf_loader_t *l) {
  auto *m = reinterpret_cast<nsf_mem_loader_t *>(l);
  m->data = nullptr;
  m->position = 0;
  m->len = 0;
}

// Returns the number of bytes that could not be read, so 0 means complete. With 100 bytes,
// position 90 and n = 16, it copies 10 and returns 6.
int mem_read(nsf_loader_t *l, void *data, int n) {
  auto *m = reinterpret_cast<nsf_mem_loader_t *>(l);
  if (n <= 0)
    return n;
  const unsigned long left = m->len - m->position;
  const unsigned long count = std::min<unsigned long>(left, unsigned(n));
  std::memcpy(data, m->data + m->position, count);
  m->position += count;
  return n - int(count);
}

int mem_length(nsf_loader_t *l) {
  return int(reinterpret_cast<nsf_mem_loader_t *>(l)->len);
}

int mem_skip(nsf_loader_t *l, int n) {
  auto *m = reinterpret_cast<nsf_mem_loader_t *>(l);
  if (n <= 0)
    return n;
  const unsigned long left = m->len - m->position;
  const unsigned long count = std::min<unsigned long>(left, unsigned(n));
  m->position += count;
  return n - int(count);
}

const char *mem_fname(nsf_loader_t *l) {
  return reinterpret_cast<nsf_mem_loader_t *>(l)->fname;
}

nsf_mem_loader_t g_mem_loader = {
    {mem_open, mem_close, mem_read, mem_length, mem_skip, mem_fname}, nullptr, 0, 0, ""};

// File loader.
struct nsf_file_loader_t {
  nsf_loader_t loader;
  std::FILE *fp;
  char *fname;
  bool name_allocated;
};

// Tries the name as given, then with ".nsf" added if its last path component has no dot. Directory
// dots don't count: "a.b/tune" leads to "a.b/tune.nsf".
int file_open(nsf_loader_t *l) {
  auto *f = reinterpret_cast<nsf_file_loader_t *>(l);
  f->name_allocated = false;
  if (!f->fname)
    return -1;
  f->fp = std::fopen(f->fname, "rb");
  if (f->fp)
    return 0;
  const char *slash = std::strrchr(f->fname, '/');
  const char *backslash = std::strrchr(f->fname, '\\');
  const char *base = f->fname;
  // The base only moves forward, so with both kinds of separator in the path the later one
  // decides.
  if (slash && slash + 1 > base)
    base = slash + 1;
  if (backslash && backslash + 1 > base)
    base = backslash + 1;
  if (std::strchr(base, '.'))
    return -1;
  // Four characters for ".nsf" and one for the terminator.
  const std::size_t size = std::strlen(f->fname) + 5;
  char *name = static_cast<char *>(std::malloc(size));
  if (!name)
    return -1;
  std::snprintf(name, size, "%s.nsf", f->fname);
  f->fp = std::fopen(name, "rb");
  if (!f->fp) {
    std::free(name);
    return -1;
  }
  f->fname = name;
  f->name_allocated = true;
  return 0;
}

// Frees the name only if file_open built it; otherwise the string belongs to the caller and only
// the pointer is dropped.
void file_close(nsf_loader_t *l) {
  auto *f = reinterpret_cast<nsf_file_loader_t *>(l);
  if (f->fp)
    std::fclose(f->fp);
  f->fp = nullptr;
  if (f->name_allocated)
    std::free(f->fname);
  f->fname = nullptr;
  f->name_allocated = false;
}

// Like mem_read, returns the count left unread. An error after some bytes have arrived gives a
// positive count, one before any gives -1, so callers must take every nonzero result as failure.
int file_read(nsf_loader_t *l, void *data, int n) {
  auto *f = reinterpret_cast<nsf_file_loader_t *>(l);
  if (n <= 0)
    return n;
  const std::size_t got = std::fread(data, 1, std::size_t(n), f->fp);
  if (got == 0 && std::ferror(f->fp))
    return -1;
  return n - int(got);
}

// Measures by seeking to the end and then restores the position, so it can be called between
// reads.
int file_length(nsf_loader_t *l) {
  auto *f = reinterpret_cast<nsf_file_loader_t *>(l);
  const long position = std::ftell(f->fp);
  if (position < 0 || std::fseek(f->fp, 0, SEEK_END) != 0)
    return -1;
  const long end = std::ftell(f->fp);
  std::fseek(f->fp, position, SEEK_SET);
  return end > 0x7FFFFFFF ? -1 : int(end);
}

int file_skip(nsf_loader_t *l, int n) {
  auto *f = reinterpret_cast<nsf_file_loader_t *>(l);
  if (n <= 0)
    return n;
  const long position = std::ftell(f->fp);
  const int total = file_length(l);
  if (position < 0 || total < 0)
    return n;
  // Seeking beyond the end of a file is not an error, so the step is cut to what remains. At
  // position 990 of 1000, a skip of 20 moves 10 and returns 10.
  const long count = std::min<long>(n, total - position);
  if (count > 0)
    std::fseek(f->fp, count, SEEK_CUR);
  return n - int(std::max<long>(count, 0));
}

const char *file_fname(nsf_loader_t *l) {
  auto *f = reinterpret_cast<nsf_file_loader_t *>(l);
  return f->fname ? f->fname : "<null>";
}

nsf_file_loader_t g_file_loader = {
    {file_open, file_close, file_read, file_length, file_skip, file_fname},
    nullptr,
    nullptr,
    false};

// The process-wide state kept per tune.
void save_state(nsf_t *nsf) {
  nsf_process_state &s = *nsf->state;
  s.cycles = nes6502_getcycles(false);
  apu_save_shared(&s.apu);
  s.vrcvi = *vrcvi_record();
  s.mmc5 = *mmc5_record();
  s.vrc7 = *vrc7_record();
}

void load_state(const nsf_t *nsf) {
  const nsf_process_state &s = *nsf->state;
  nes6502_setcycles(s.cycles);
  apu_load_shared(&s.apu);
  *vrcvi_record() = s.vrcvi;
  *mmc5_record() = s.mmc5;
  *vrc7_record() = s.vrc7;
}

// Swaps the process-wide state between tunes: the outgoing tune's must be saved before the
// incoming one's overwrites it. It selects neither the APU nor the CPU context; callers do that
// themselves. The tune needs its state record allocated.
void make_current(nsf_t *nsf) {
  if (cur_nsf == nsf)
    return;
  if (cur_nsf)
    save_state(cur_nsf);
  load_state(nsf);
  cur_nsf = nsf;
}

// Memory handlers.
std::uint8_t read_mirrored_ram(std::uint32_t address) {
  // The 2 KiB of RAM repeats through 0x1FFF: 0x1234 reads offset 0x234.
  return cur_nsf->ram[address & 0x7FF];
}
void write_mirrored_ram(std::uint32_t address, std::uint8_t value) {
  cur_nsf->ram[address & 0x7FF] = value;
}
std::uint8_t invalid_read(std::uint32_t) {
  return 0xFF;
}
void invalid_write(std::uint32_t, std::uint8_t) {}

// Maps the 4 KiB window of the data at bank |value| into page (address & 0xF). A window that
// reaches outside the data is copied into a block of the page's own, zero outside the data.
void bankswitch(std::uint32_t address, std::uint8_t value) {
  nsf_t *nsf = cur_nsf;
  const int page = address & 0xF;
  // The load address's offset within its page shifts every bank. For load address 0x8080, bank 0
  // starts at -0x80, so the window opens with 0x80 zeros and the first data byte appears at
  // 0x8080; bank 1 starts at data offset 0xF80.
  const long offset = long(value) * kPageSize - long(nsf->load_addr & 0xFFF);
  std::uint8_t *memory;
  if (offset >= 0 && offset + kPageSize <= long(nsf->length)) {
    memory = nsf->data + offset;
  } else {
    if (!nsf->window[page]) {
      // Allocated on first need, reused by later switches of the same page and freed with the
      // tune. If allocation fails, the page keeps its earlier mapping.
      nsf->window[page] = static_cast<std::uint8_t *>(std::malloc(kPageSize));
      if (!nsf->window[page])
        return;
    }
    memory = nsf->window[page];
    std::memset(memory, 0, kPageSize);
    // Clips the window to the data. A bank wholly outside it gives to <= from, and the page stays
    // all zero.
    const long from = std::max<long>(offset, 0);
    const long to = std::min<long>(offset + kPageSize, long(nsf->length));
    if (to > from)
      std::memcpy(memory + (from - offset), nsf->data + from, std::size_t(to - from));
  }
  // Runs in the middle of CPU execution when the tune writes a bank register, so the record is
  // fetched from the core before the page is changed and handed back afterwards.
  nes6502_getcontext(nsf->cpu);
  nsf->cpu->mem_page[page] = memory;
  nes6502_setcontext(nsf->cpu);
}

// Prepares a call to a tune routine through a stub at 0x5000, the start of page 5. 0x20 is the
// 6502's JSR with the address low byte first, so 0x8000 gives 20 00 80 F2. When the routine
// returns, execution reaches the F2, an opcode that locks up a 6502. Nothing runs until
// nes6502_execute is called.
void setup_routine(nsf_t *nsf, std::uint16_t address, std::uint8_t a, std::uint8_t x) {
  nes6502_getcontext(nsf->cpu);
  std::uint8_t *page = nsf->cpu->mem_page[5];
  if (page) {
    page[0] = 0x20;
    page[1] = std::uint8_t(address);
    page[2] = std::uint8_t(address >> 8);
    page[3] = 0xF2;
  }
  nsf->cpu->a_reg = a;
  nsf->cpu->x_reg = x;
  nsf->cpu->y_reg = 0;
  nsf->cpu->s_reg = 0xFF;
  nsf->cpu->pc_reg = 0x5000;
  nes6502_setcontext(nsf->cpu);
}

// Fills both tables from specific to general. The catch-all range 0x2000 to 0x5BFF overlaps the
// APU's registers and may overlap the chip's, so it has to come after them for a front-to-back
// search to find the real handler.
void build_handlers(nsf_t *nsf, const apuext_t *ext) {
  int n = 0;
  auto add_read = [&](std::uint32_t lo, std::uint32_t hi, std::uint8_t (*f)(std::uint32_t)) {
    // Keeps the last slot for the end marker; entries beyond the limit are dropped.
    if (n < NSF_HANDLERS - 1)
      nsf->readhandler[n++] = {lo, hi, f};
  };
  add_read(0x0800, 0x1FFF, read_mirrored_ram);
  add_read(0x4000, 0x4017, apu_read);
  if (ext && ext->mem_read) {
    for (const nes6502_memread *h = ext->mem_read; h->min_range != kNes6502TableEnd; ++h)
      add_read(h->min_range, h->max_range, h->read_func);
  }
  add_read(0x2000, 0x5BFF, invalid_read);
  nsf->readhandler[n] = {kNes6502TableEnd, kNes6502TableEnd, nullptr};

  n = 0;
  auto add_write = [&](std::uint32_t lo, std::uint32_t hi, void (*f)(std::uint32_t, std::uint8_t)) {
    if (n < NSF_HANDLERS - 1)
      nsf->writehandler[n++] = {lo, hi, f};
  };
  add_write(0x0800, 0x1FFF, write_mirrored_ram);
  add_write(0x4000, 0x4017, apu_write);
  add_write(0x5FF6, 0x5FFF, bankswitch);
  if (ext && ext->mem_write) {
    for (const nes6502_memwrite *h = ext->mem_write; h->min_range != kNes6502TableEnd; ++h)
      add_write(h->min_range, h->max_range, h->write_func);
  }
  add_write(0x2000, 0x5BFF, invalid_write);
  // Makes the tune's data read-only to the program. It follows the chip's entries, so a chip with
  // registers in this range still gets its writes.
  add_write(0x8000, 0xFFFF, invalid_write);
  nsf->writehandler[n] = {kNes6502TableEnd, kNes6502TableEnd, nullptr};
}

// Also accepts a half-built tune from a failed load, since its unset pointers are null.
void free_tune(nsf_t *nsf) {
  if (!nsf)
    return;
  if (nsf->apu) {
    // The process-wide records must be this tune's while its APU is destroyed. This may save
    // another tune's state first; that tune loads it again at its next call.
    make_current(nsf);
    apu_destroy(nsf->apu);
    nsf->apu = nullptr;
  }
  // Otherwise the next make_current would save state into freed memory.
  if (cur_nsf == nsf)
    cur_nsf = nullptr;
  std::free(nsf->ram);
  std::free(nsf->page5);
  std::free(nsf->page6);
  std::free(nsf->page7);
  for (std::uint8_t *w : nsf->window)
    std::free(w);
  delete nsf->cpu;
  delete nsf->state;
  std::free(nsf->data);
  std::free(nsf->song_frames);
  delete nsf;
}

std::uint32_t le32(const std::uint8_t *p) {
  // Widened before shifting so that a top byte of 0x80 or more does not run into the sign bit of
  // int.
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// Reads the extension chunks after the data; faults end the loop without failing the load.
void read_extensions(nsf_t *nsf, nsf_loader_t *loader) {
  const char *name = loader->fname(loader);
  for (;;) {
    std::uint8_t head[12];
    // Running out of data here is the normal end of the loop.
    if (loader->read(loader, head, 12) != 0)
      return;
    if (std::memcmp(head, kMagic, 4) != 0)
      return;
    // The stored size includes the 12-byte chunk header, so a smaller value cannot be valid.
    const std::uint32_t size = le32(head + 8);
    if (size < 12) {
      log_printf("nsf : [%s] corrupt extension size (%d)\n", name, int(size));
      return;
    }
    const std::uint32_t payload = size - 12;
    // Only the first usable TIME chunk is taken, and the upper limit matches the local buffer.
    // Other chunks, and TIME chunks of an unsuitable size, are skipped below.
    if (std::memcmp(head + 4, "TIME", 4) == 0 && !nsf->song_frames && payload % 4 == 0 &&
        payload >= 8 && payload <= 1024) {
      std::uint8_t bytes[1024];
      if (loader->read(loader, bytes, int(payload)) != 0) {
        log_printf("nsf : [%s] missing extension data\n", name);
        return;
      }
      // One more than the songs because the table is indexed by song number from 1. Songs without
      // an entry keep 0: with 10 songs and a 24-byte payload, entries 0 to 5 are filled and songs
      // 6 to 10 stay 0.
      const unsigned entries = unsigned(nsf->num_songs) + 1;
      nsf->song_frames = static_cast<std::uint32_t *>(std::calloc(entries, sizeof(std::uint32_t)));
      if (!nsf->song_frames) {
        log_printf("nsf : [%s] extension alloc failed\n", name);
        return;
      }
      const unsigned filled = std::min(entries, payload / 4);
      for (unsigned i = 0; i < filled; ++i)
        nsf->song_frames[i] = le32(bytes + 4 * i);
      continue;
    }
    if (payload > 0x7FFFFFFF || loader->skip(loader, int(payload)) != 0) {
      log_printf("nsf : [%s] extension skip failed\n", name);
      return;
    }
  }
}

}  // namespace

int nsf_init() {
  nes6502_init();
  return 0;
}

// A filename takes precedence over the memory source. Both loaders are process-wide objects, so
// loads must not overlap.
nsf_t *nsf_load(const char *filename, const void *source, int length) {
  if (filename) {
    g_file_loader.fname = const_cast<char *>(filename);
    g_file_loader.name_allocated = false;
    return nsf_load_extended(&g_file_loader.loader);
  }
  g_mem_loader.data = static_cast<const std::uint8_t *>(source);
  // A negative length becomes 0, which then fails at the magic number.
  g_mem_loader.len = length > 0 ? unsigned(length) : 0;
  return nsf_load_extended(&g_mem_loader.loader);
}

nsf_t *nsf_load_extended(nsf_loader_t *loader) {
  if (!loader || loader->open(loader) < 0)
    return nullptr;
  const char *name = loader->fname(loader);
  nsf_t *nsf = nullptr;
  // Logs before closing, because closing may free the name. Captures the tune by reference, so it
  // frees whatever has been built by then, or nothing. Usable only while the loader is open.
  auto fail = [&](const char *message) -> nsf_t * {
    log_printf(message, name);
    loader->close(loader);
    free_tune(nsf);
    return nullptr;
  };
  const int total = loader->length(loader);

  std::uint8_t header[NSF_HEADER_SIZE];
  if (loader->read(loader, header, 5) != 0)
    return fail("nsf : [%s] error reading magic number\n");
  if (std::memcmp(header, kMagic, 5) != 0)
    return fail("nsf : [%s] is not an NSF format file\n");
  nsf = new (std::nothrow) nsf_t{};
  if (!nsf)
    return fail("nsf : [%s] error allocating nsf header\n");
  if (loader->read(loader, header + 5, NSF_HEADER_SIZE - 5) != 0)
    return fail("nsf : [%s] error reading nsf header\n");
  auto le16 = [&](int at) { return std::uint16_t(header[at] | header[at + 1] << 8); };
  std::memcpy(nsf->id, header, 5);
  nsf->version = header[5];
  nsf->num_songs = header[6];
  nsf->start_song = header[7];
  nsf->load_addr = le16(8);
  nsf->init_addr = le16(10);
  nsf->play_addr = le16(12);
  std::memcpy(nsf->song_name, header + 14, 32);
  std::memcpy(nsf->artist_name, header + 46, 32);
  std::memcpy(nsf->copyright, header + 78, 32);
  nsf->ntsc_speed = le16(110);
  std::memcpy(nsf->bankswitch_info, header + 112, 8);
  nsf->pal_speed = le16(120);
  nsf->pal_ntsc_bits = header[122];
  nsf->ext_sound_type = header[123];
  std::memcpy(nsf->reserved, header + 124, 4);

  long length = 0;
  // A 24-bit little-endian data length, used from version 2 on: bytes 00 20 00 mean 8192. Whatever
  // follows that many bytes is left for read_extensions. Without it, everything after the header
  // counts as data and no chunks can follow.
  const std::uint32_t declared =
      std::uint32_t(nsf->reserved[0]) | nsf->reserved[1] << 8 | nsf->reserved[2] << 16;
  if (nsf->version > 1 && declared)
    length = declared;
  else
    length = long(total) - NSF_HEADER_SIZE;
  // Also catches a loader that reported its length as -1.
  if (length <= 0)
    return fail("nsf : [%s] not an NSF format file (missing data)\n");
  nsf->length = std::uint32_t(length);
  nsf->data = static_cast<std::uint8_t *>(std::malloc(nsf->length));
  if (!nsf->data)
    return fail("nsf : [%s] error allocating nsf data\n");
  if (loader->read(loader, nsf->data, int(nsf->length)) != 0)
    return fail("nsf : [%s] error reading NSF data\n");
  read_extensions(nsf, loader);
  loader->close(loader);

  nsf->current_song = nsf->start_song;
  // The speeds are microseconds per frame, and the division drops the fraction: 16639 gives 60 and
  // 20000 gives 50. A zero speed takes the standard rate.
  if (nsf->pal_ntsc_bits & 1)
    nsf->playback_rate = nsf->pal_speed ? 1000000 / nsf->pal_speed : 50;
  else
    nsf->playback_rate = nsf->ntsc_speed ? 1000000 / nsf->ntsc_speed : 60;
  // One nonzero byte is enough; eight zeros mean the data is laid out straight from the load
  // address.
  for (std::uint8_t b : nsf->bankswitch_info)
    nsf->bankswitched |= b != 0;

  nsf->cpu = new (std::nothrow) nes6502_context{};
  nsf->state = new (std::nothrow) nsf_process_state{};
  nsf->ram = static_cast<std::uint8_t *>(std::calloc(1, kPageSize));
  nsf->page5 = static_cast<std::uint8_t *>(std::calloc(1, kPageSize));
  nsf->page6 = static_cast<std::uint8_t *>(std::calloc(1, kPageSize));
  nsf->page7 = static_cast<std::uint8_t *>(std::calloc(1, kPageSize));
  // The loader is already closed and its name may be gone, so this path cannot use fail.
  if (!nsf->cpu || !nsf->state || !nsf->ram || !nsf->page5 || !nsf->page6 || !nsf->page7) {
    log_printf("nsf : error cpu init\n");
    free_tune(nsf);
    return nullptr;
  }
  nsf->cpu->mem_page[0] = nsf->ram;
  nsf->cpu->mem_page[5] = nsf->page5;
  nsf->cpu->mem_page[6] = nsf->page6;
  nsf->cpu->mem_page[7] = nsf->page7;
  nsf->cpu->read_handler = nsf->readhandler;
  nsf->cpu->write_handler = nsf->writehandler;
  // Both tables start empty, with just the end marker; nsf_playtrack fills them once the expansion
  // chip is selected.
  nsf->readhandler[0] = {kNes6502TableEnd, kNes6502TableEnd, nullptr};
  nsf->writehandler[0] = {kNes6502TableEnd, kNes6502TableEnd, nullptr};
  return nsf;
}

// Starts a song and runs its init routine, replacing the APU from an earlier start. Returns the
// song number actually used, or -1 if there is no tune or the APU cannot be created.
int nsf_playtrack(nsf_t *nsf, int track, int sample_rate, int sample_bits, bool stereo) {
  if (!nsf)
    return -1;
  make_current(nsf);
  if (nsf->apu) {
    apu_destroy(nsf->apu);
    nsf->apu = nullptr;
  }
  nsf->apu = apu_create(sample_rate, int(nsf->playback_rate), sample_bits, stereo);
  if (!nsf->apu)
    return -1;

  const apuext_t *ext = nullptr;
  // The byte is compared whole, so a value other than these four plays without an expansion chip.
  switch (nsf->ext_sound_type) {
    case EXT_SOUND_VRCVI:
      ext = &vrcvi_ext;
      break;
    case EXT_SOUND_VRCVII:
      ext = &vrc7_ext;
      break;
    case EXT_SOUND_FDS:
      ext = &fds_ext;
      break;
    case EXT_SOUND_MMC5:
      ext = &mmc5_ext;
      break;
    default:
      break;
  }
  if (ext)
    apu_setext(nsf->apu, ext);
  build_handlers(nsf, ext);
  nsf->process = nsf->apu->process;
  nes6502_setcontext(nsf->cpu);

  int song = track;
  // Clamps to the songs present: with 10 songs, track 99 plays 10 and track 0 plays 1. The lower
  // limit comes second, so a tune that declares no songs still gets song 1.
  if (song > nsf->num_songs)
    song = nsf->num_songs;
  if (song < 1)
    song = 1;
  nsf->current_song = std::uint8_t(song);

  apu_reset();
  // Song starts begin from cleared RAM and cleared pages 6 and 7 of the tune's own.
  std::memset(nsf->ram, 0, kPageSize);
  std::memset(nsf->page6, 0, kPageSize);
  std::memset(nsf->page7, 0, kPageSize);
  // An earlier song may have switched banks into pages 6 and 7, so the tune's own blocks are
  // mapped again before the new layout is applied.
  nes6502_getcontext(nsf->cpu);
  nsf->cpu->mem_page[5] = nsf->page5;
  nsf->cpu->mem_page[6] = nsf->page6;
  nsf->cpu->mem_page[7] = nsf->page7;
  nes6502_setcontext(nsf->cpu);

  nsf->cur_frame = 0;
  // The range check matters when the tune declares no songs: the number is then 1, but the table
  // has only entry 0.
  nsf->cur_frame_end = nsf->song_frames && nsf->current_song <= nsf->num_songs
                           ? nsf->song_frames[nsf->current_song]
                           : 0;
  if (nsf->bankswitched) {
    // Here the last two bank bytes serve twice: for pages 6 and 7, and below for pages 14 and 15.
    if (nsf->ext_sound_type == EXT_SOUND_FDS) {
      bankswitch(0x5FF6, nsf->bankswitch_info[6]);
      bankswitch(0x5FF7, nsf->bankswitch_info[7]);
    }
    for (int i = 0; i < 8; ++i)
      bankswitch(0x5FF8 + std::uint32_t(i), nsf->bankswitch_info[i]);
  } else {
    // Gives pages 8 to 15 a first mapping; the loop after it then places the data at its real
    // address.
    for (int i = 0; i < 8; ++i)
      bankswitch(0x5FF8 + std::uint32_t(i), std::uint8_t(i));
    const int first = nsf->load_addr / kPageSize;
    // Computed in 32 bits so that data running past 0xFFFF does not wrap; the loop stops at page
    // 15. Load address 0xC000 with 0x2000 bytes puts banks 0 and 1 into pages 12 and 13.
    const int last = int((std::uint32_t(nsf->load_addr) + nsf->length - 1) / kPageSize);
    for (int page = first, bank = 0; page <= last && page <= 15; ++page, ++bank)
      bankswitch(0x5FF0 + std::uint32_t(page), std::uint8_t(bank));
  }
  // The init routine gets the song number from 0 in A and the PAL flag in X. It must run after the
  // banks are mapped, since its code lies in them.
  setup_routine(nsf, nsf->init_addr, std::uint8_t(nsf->current_song - 1), nsf->pal_ntsc_bits & 1);
  // The cycle limit brings control back even if the routine does not return.
  nes6502_execute(NSF_ROUTINE_CYCLES);
  return nsf->current_song;
}

// Runs the play routine once. It renders no samples: the APU register writes are queued for the
// process function. It counts the frame but does not stop at cur_frame_end; that is up to the
// caller.
void nsf_frame(nsf_t *nsf) {
  if (!nsf || !nsf->apu)
    return;
  make_current(nsf);
  // make_current does nothing when the tune is already current, so both contexts are selected
  // explicitly on each call.
  apu_setcontext(nsf->apu);
  nes6502_setcontext(nsf->cpu);
  setup_routine(nsf, nsf->play_addr, 0, 0);
  nes6502_execute(NSF_ROUTINE_CYCLES);
  nsf->cur_frame++;
}

// The filter is set on the present APU, so this gives -1 before the first nsf_playtrack and must
// be repeated after each one, which builds a new APU.
int nsf_setfilter(nsf_t *nsf, int filter_type) {
  if (!nsf || !nsf->apu)
    return -1;
  make_current(nsf);
  apu_setcontext(nsf->apu);
  return apu_setfilter(filter_type);
}

// As with the filter, the setting goes to the present APU and has to be applied again after
// nsf_playtrack.
int nsf_setchan(nsf_t *nsf, int chan, bool enabled) {
  if (!nsf || !nsf->apu)
    return -1;
  make_current(nsf);
  apu_setcontext(nsf->apu);
  return apu_setchan(chan, enabled);
}

void nsf_free(nsf_t **nsf) {
  if (!nsf || !*nsf)
    return;
  // The caller's pointer is cleared as well, so a second call with it does nothing.
  nsf_t *tune = *nsf;
  *nsf = nullptr;
  free_tune(tune);
}

}  // namespace pmf::nsf
