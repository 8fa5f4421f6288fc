/* The OSS version 4 interface as the oss4 elements use it: request codes, capability and
 * format bits, and the driver structures, laid out as the published OSS 4 API lays them out.
 * Kept here rather than taken from a system header, which may describe the older Linux OSS
 * interface or none at all. */
#pragma once

#include <glib.h>

/* Fixes the binary layout shared with the OSS driver: an ioctl passes one of the request codes
   with a pointer to the structure or integer it works on. Each code packs the transfer direction
   in its top two bits, the argument's size in the next fourteen, then a group byte and a number
   byte. Structure and code must therefore change together, and the assertions at the end stop the
   build when a checked pair disagrees. */
G_BEGIN_DECLS

/* Sample formats (the AFMT_* bits). */
#define AFMT_MU_LAW 0x00000001
#define AFMT_A_LAW 0x00000002
#define AFMT_U8 0x00000008
#define AFMT_S16_LE 0x00000010
#define AFMT_S16_BE 0x00000020
#define AFMT_S8 0x00000040
#define AFMT_U16_LE 0x00000080
#define AFMT_U16_BE 0x00000100
#define AFMT_S32_LE 0x00001000
#define AFMT_S32_BE 0x00002000
#define AFMT_S24_LE 0x00008000
#define AFMT_S24_BE 0x00010000
#define AFMT_S24_PACKED 0x00040000

/* Audio engine capabilities (oss_audioinfo.caps). */
#define PCM_CAP_INPUT 0x00010000
#define PCM_CAP_OUTPUT 0x00020000
#define PCM_CAP_FREERATE 0x10000000

/* Mixer capabilities (oss_mixerinfo.caps). */
#define MIXER_CAP_VIRTUAL 0x00000001

#define OSS_MAX_SAMPLE_RATES 20
#define OSS_ENUM_MAXVALUE 255
#define OSS_ENUM_STRINGSIZE 3000

typedef struct oss_sysinfo {
  char product[32];
  char version[32];
  int versionnum;
  char options[128];
  int numaudios;
  int openedaudio[8];
  int numsynths;
  int nummidis;
  int numtimers;
  int nummixers;
  int openedmidi[8];
  int numcards;
  int numaudioengines;
  char license[16];
  char revision_info[256];
  /* Pads the structure to its fixed size: the fields above take 560 bytes and 172 ints add 688,
     which makes 1248. A field added above must shorten the filler by as many bytes. */
  int filler[172];
} oss_sysinfo;

typedef struct oss_audioinfo {
  int dev; /* the device asked about; -1 with SNDCTL_ENGINEINFO: this descriptor's */
  char name[64];
  int busy;
  int pid;
  int caps;
  /* Masks of the AFMT_* bits, for recording and playback, so a format is tested with a bitwise
     and. */
  int iformats;
  int oformats;
  int magic;
  char cmd[64];
  int card_number;
  int port_number;
  int mixer_dev;
  int legacy_device;
  int enabled;
  int flags;
  int min_rate;
  int max_rate;
  int min_channels;
  int max_channels;
  int binding;
  int rate_source;
  char handle[32];
  unsigned int nrates;
  unsigned int rates[OSS_MAX_SAMPLE_RATES];
  char song_name[64];
  char label[16];
  int latency;
  char devnode[32];
  int next_play_engine;
  int next_rec_engine;
  int filler[184];
} oss_audioinfo;

typedef struct oss_mixerinfo {
  int dev;
  char id[16];
  char name[32];
  int modify_counter;
  int card_number;
  int port_number;
  char handle[32];
  int magic;
  int enabled;
  int caps;
  int flags;
  int nrext;
  int priority;
  char devnode[32];
  int legacy_device;
  int filler[245];
} oss_mixerinfo;

typedef struct oss_mixext {
  int dev;
  int ctrl;
  int type;
  int maxvalue;
  int minvalue;
  int flags;
  char id[16];
  int parent;
  int dummy;
  int timestamp;
  char data[64];
  /* One bit per enum value, 256 in all: value 10 is bit 2 of byte 1. */
  unsigned char enum_present[32];
  int control_no;
  unsigned int desc;
  char extname[32];
  int update_counter;
  int rgbcolor;
  int filler[6];
} oss_mixext;

typedef struct oss_mixer_value {
  int dev;
  int ctrl;
  int value;
  int flags;
  /* Carried over from the control's oss_mixext, so that the driver can tell a request based on an
     outdated description. */
  int timestamp;
  int filler[8];
} oss_mixer_value;

typedef struct oss_mixer_enuminfo {
  int dev;
  int ctrl;
  int nvalues;
  int version;
  /* Offsets into strings, where the name of value i starts at strings + strindex[i]. The 255
     shorts end at byte 526, so strings ends at 3526 and the compiler pads the structure to 3528, a
     multiple of its int alignment. */
  short strindex[OSS_ENUM_MAXVALUE];
  char strings[OSS_ENUM_STRINGSIZE];
} oss_mixer_enuminfo;

typedef struct audio_buf_info {
  int fragments;
  int fragstotal;
  int fragsize;
  int bytes;
} audio_buf_info;

#define SNDCTL_SYSINFO 0x84e05801u
#define SNDCTL_AUDIOINFO 0xc49c5807u
#define SNDCTL_MIXERINFO 0xc470580au
#define SNDCTL_ENGINEINFO 0xc49c580cu
#define SNDCTL_MIX_EXTINFO 0xc0dc5804u
#define SNDCTL_MIX_READ 0xc0345805u
#define SNDCTL_MIX_WRITE 0xc0345806u
#define SNDCTL_MIX_ENUMINFO 0xcdc85808u
#define SNDCTL_DSP_SPEED 0xc0045002u
#define SNDCTL_DSP_SETFMT 0xc0045005u
#define SNDCTL_DSP_CHANNELS 0xc0045006u
#define SNDCTL_DSP_GETOSPACE 0x8010500cu
#define SNDCTL_DSP_GETISPACE 0x8010500du
#define SNDCTL_DSP_GETODELAY 0x80045017u
#define SNDCTL_DSP_GETPLAYVOL 0x80045018u
#define SNDCTL_DSP_SETPLAYVOL 0xc0045018u
/* The size field 0xdc8 is 3528, so this call and the playback target one fill a whole
   oss_mixer_enuminfo. */
#define SNDCTL_DSP_GET_RECSRC_NAMES 0x8dc85025u
#define SNDCTL_DSP_GET_RECSRC 0x80045026u
/* Shares number 0x26 with the GET code above; only the direction bits differ, 0xc for both ways
   against 0x8 for reading. */
#define SNDCTL_DSP_SET_RECSRC 0xc0045026u
#define SNDCTL_DSP_GET_PLAYTGT_NAMES 0x8dc85027u
#define SNDCTL_DSP_GETRECVOL 0x80045029u
#define SNDCTL_DSP_SETRECVOL 0xc0045029u
/* The size here is 8, so the argument must be a 64-bit integer; an int would be overrun. */
#define SNDCTL_DSP_GET_CHNORDER 0x8008502au
#define OSS_GETVERSION 0x80044d76u

G_END_DECLS

/* The sizes the request codes carry (bits 16 to 29) must be the structures' own. */
static_assert(sizeof(oss_sysinfo) == 1248 && ((SNDCTL_SYSINFO >> 16) & 0x3fff) == 1248);
/* The mask drops the direction bits: 0xc49c becomes 0x049c, which is 1180. */
static_assert(sizeof(oss_audioinfo) == 1180 && ((SNDCTL_AUDIOINFO >> 16) & 0x3fff) == 1180);
static_assert(((SNDCTL_ENGINEINFO >> 16) & 0x3fff) == sizeof(oss_audioinfo));
static_assert(sizeof(oss_mixerinfo) == 1136 && ((SNDCTL_MIXERINFO >> 16) & 0x3fff) == 1136);
static_assert(sizeof(oss_mixext) == 220 && ((SNDCTL_MIX_EXTINFO >> 16) & 0x3fff) == 220);
static_assert(sizeof(oss_mixer_value) == 52 && ((SNDCTL_MIX_READ >> 16) & 0x3fff) == 52);
static_assert(sizeof(oss_mixer_enuminfo) == 3528 && ((SNDCTL_MIX_ENUMINFO >> 16) & 0x3fff) == 3528);
static_assert(sizeof(audio_buf_info) == 16 && ((SNDCTL_DSP_GETOSPACE >> 16) & 0x3fff) == 16);
