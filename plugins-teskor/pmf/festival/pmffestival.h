/* PmfFestival: turns plain text into speech through a Festival speech server on TCP. Each
 * text buffer becomes two commands to the server (the sample rate, then the synthesis of the
 * text); every waveform the server answers goes downstream as one "audio/x-wav" buffer. The
 * connection is opened on leaving NULL and closed on the way back. Factory name "festival". */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_FESTIVAL (pmf_festival_get_type())
#define PMF_FESTIVAL(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FESTIVAL, PmfFestival))
#define PMF_IS_FESTIVAL(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FESTIVAL))

typedef struct _PmfFestival PmfFestival;
typedef struct _PmfFestivalClass PmfFestivalClass;

/* Where the speech server is and how to speak to it. */
typedef struct {
  gint encoding;     /* not used */
  char *server_host; /* host name or dotted address */
  gint server_port;
  char *text_mode; /* the text mode of every synthesis command */
  gint server_fd;  /* the connected socket, -1 when there is none */
} FT_Info;

/* The element's flag: the connection is open. */
#define PMF_FESTIVAL_OPEN (PMF_ELEMENT_FLAG_LAST << 0)

/* |info| and the connection are opened and closed by state changes and used by the streaming
 * thread in between. */
struct _PmfFestival {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  FT_Info *info;
};

struct _PmfFestivalClass {
  PmfElementClass parent_class;
};

GType pmf_festival_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_festival_debug);

G_END_DECLS
