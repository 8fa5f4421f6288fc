// pmfdfb: a small windowing demo on DirectFB. Instructions are painted on the background
// layer; three translucent windows can be focused, dragged, raised and moved with the arrow
// keys: one shows a logo, one a DirectFB video or a drawn panel, and the third the video of the
// media file given on the command line, which "dfbvideosink" draws into it (the window follows
// the video's size) while the audio plays on ALSA.

#include <pmf/pmf.h>

#include <directfb.h>

#include <cmath>

#include "examples/teskor/common/dfb-check.h"

namespace {

// Opens the background, the three windows and the media pipeline in a fixed order, then runs until
// a key or the right mouse button ends it. Window 2 comes first because it creates the event
// buffer that the other two attach to, and the pipeline comes last because its sink needs window
// 3's surface. The steps share their objects through globals. The main thread drains window events
// into the focus and drag state and applies that state once per pass, while streaming threads link
// the decoder's pads and resize window 3. At the end, whatever draws on a surface is stopped
// before that surface is released.
constexpr const char *kProgram = "pmfdfb";
// A macro rather than a function, so that __LINE__ is the line of the checked call.
#define DFBCHECK(call, text) dfb_check((call), kProgram, __LINE__, (text))

// What the "pad-added" handler links: the decoder's pad named |padname| (any pad when none) to
// |target|. One per connection, kept as long as the decoder.
struct dyn_link {
  // The record's own copy, or null to accept any pad.
  gchar *padname;
  // Borrowed: the record holds no reference, so the element that owns the pad has to outlive the
  // connection.
  PmfPad *target;
  PmfElement *bin;
};

IDirectFB *dfb = nullptr;
IDirectFBDisplayLayer *layer = nullptr;
IDirectFBFont *font = nullptr;
IDirectFBSurface *bgsurface = nullptr;
IDirectFBWindow *window1 = nullptr, *window2 = nullptr, *window3 = nullptr;
IDirectFBSurface *window_surface1 = nullptr, *window_surface2 = nullptr, *window_surface3 = nullptr;
DFBWindowID id1 = 0, id2 = 0, id3 = 0;
IDirectFBEventBuffer *buffer = nullptr;  // the events of all three windows
IDirectFBImageProvider *provider = nullptr;
// Stays null when no file is given or DirectFB has no provider for it. This decides what window 2
// shows and whether the event loop flips it.
IDirectFBVideoProvider *videoprovider = nullptr;

PmfElement *pipeline = nullptr, *src = nullptr, *decode = nullptr;
PmfElement *v_queue = nullptr, *v_scale = nullptr, *cs = nullptr, *v_sink = nullptr;
PmfElement *a_queue = nullptr, *conv = nullptr, *a_sink = nullptr;

// The event loop's state.
IDirectFBWindow *active = nullptr;
// Set by the left button's press and cleared by its release. While it is set, the active window
// survives a loss of focus and the arrow keys do nothing.
bool grabbed = false;
// The pointer position that the dragged window has already caught up with.
int startx = 0, starty = 0;
// The pointer position of the latest motion event; end minus start is the distance the window
// still has to move.
int endx = 0, endy = 0;

// Wall-clock time in milliseconds.
double myclock() {
  // g_get_real_time() counts microseconds, so 1,500,000 becomes 1500.0.
  return double(g_get_real_time()) / 1000.0;
}

// Streaming thread.
void dynamic_link(PmfElement *, PmfPad *newpad, gpointer data) {
  auto *connect = static_cast<dyn_link *>(data);
  // The name comes back as a copy, hence the g_free() below on both paths.
  gchar *padname = pmf_object_get_name(PMF_OBJECT(newpad));
  if (!connect->padname || !g_strcmp0(padname, connect->padname))
    pmf_pad_link(newpad, connect->target);
  g_free(padname);
}

// Called by GLib when the connection's closure goes away. A null padname is fine, since g_free()
// ignores it.
void free_dyn_link(gpointer data, GClosure *) {
  auto *connect = static_cast<dyn_link *>(data);
  g_free(connect->padname);
  g_free(connect);
}

// The record goes with the connection, when the element is finalised.
void setup_dynamic_link(PmfElement *element, const gchar *padname, PmfPad *target,
                        PmfElement *bin) {
  auto *connect = g_new0(dyn_link, 1);
  // g_strdup() of null gives null, which keeps the "any pad" meaning.
  connect->padname = g_strdup(padname);
  connect->target = target;
  connect->bin = bin;
  g_signal_connect_data(G_OBJECT(element), "pad-added", G_CALLBACK(dynamic_link), connect,
                        free_dyn_link, GConnectFlags(0));
}

// Resizes the video window to the negotiated frames. Streaming thread.
void size_changed(PmfPad *pad, GParamSpec *, gpointer data) {
  auto *window = static_cast<IDirectFBWindow *>(data);
  // The notification also comes when the pad's caps are cleared; there is no size then and the
  // window keeps the one it has.
  PmfCaps *caps = pmf_pad_get_negotiated_caps(pad);
  if (!caps)
    return;
  const PmfStructure *structure = pmf_caps_get_structure(caps, 0);
  int width = 0, height = 0;
  // Both numbers must be present: the window is never resized with only one of them known.
  if (structure && pmf_structure_get_int(structure, "width", &width) &&
      pmf_structure_get_int(structure, "height", &height))
    window->Resize(window, width, height);
  // Last, because the structure belongs to the caps and is not valid without them.
  pmf_caps_unref(caps);
}

// Never returns null: a missing plugin ends the program with status 1, so start_pipeline() uses
// the results unchecked.
PmfElement *make(const char *factory, const char *name) {
  PmfElement *element = pmf_element_factory_make(factory, name);
  if (!element) {
    g_printerr("Could not create the element \"%s\"\n", factory);
    exit(1);
  }
  return element;
}

void draw_instructions(int width, int height, int fontheight) {
  // DirectFB takes only a shared surface as a layer's background image: without the
  // capability the image would be refused and the instructions never shown.
  DFBSurfaceDescription desc{};
  desc.flags = DFBSurfaceDescriptionFlags(DSDESC_WIDTH | DSDESC_HEIGHT | DSDESC_CAPS);
  desc.caps = DSCAPS_SHARED;
  desc.width = width;
  desc.height = height;
  DFBCHECK(dfb->CreateSurface(dfb, &desc, &bgsurface),
           "dfb->CreateSurface (dfb, &desc, &bgsurface)");
  DFBCHECK(bgsurface->SetFont(bgsurface, font), "bgsurface->SetFont (bgsurface, font)");
  struct Line {
    const char *text;
    u8 r, g, b, a;
  };
  static const Line lines[] = {
      {"Move the mouse over a window to activate it.", 207, 207, 255, 255},
      {"Press left mouse button and drag to move the window.", 207, 223, 207, 255},
      {"Press middle mouse button to raise/lower the window.", 207, 239, 159, 255},
      {"Press right mouse button when you are done.", 207, 255, 111, 255},
  };
  // With DSTF_TOPLEFT, y is the top of the text, so a font height of 20 puts the four lines at 0,
  // 20, 40 and 60. The length -1 means that the text runs to its terminating zero.
  int y = 0;
  for (const Line &line : lines) {
    bgsurface->SetColor(bgsurface, line.r, line.g, line.b, line.a);
    bgsurface->DrawString(bgsurface, line.text, -1, 0, y, DSTF_TOPLEFT);
    y += fontheight;
  }
  layer->SetBackgroundImage(layer, bgsurface);
  // The image is shown only in this mode, so it is set first and the mode switched afterwards.
  layer->SetBackgroundMode(layer, DLBM_IMAGE);
}

// Window 2: the DirectFB video, or a translucent green panel without one.
void open_window2() {
  DFBWindowDescription desc{};
  desc.flags = DFBWindowDescriptionFlags(DWDESC_POSX | DWDESC_POSY | DWDESC_WIDTH | DWDESC_HEIGHT);
  desc.posx = 20;
  desc.posy = 120;
  if (videoprovider) {
    DFBSurfaceDescription sdsc{};
    // The provider names the size, and perhaps the surface capabilities, that suit its frames; the
    // window is made to match. The capabilities count only when their flag is set.
    videoprovider->GetSurfaceDescription(videoprovider, &sdsc);
    if (sdsc.flags & DSDESC_CAPS) {
      desc.flags = DFBWindowDescriptionFlags(desc.flags | DWDESC_SURFACE_CAPS);
      desc.surface_caps = sdsc.caps;
    }
    desc.width = sdsc.width;
    desc.height = sdsc.height;
  } else {
    desc.flags = DFBWindowDescriptionFlags(desc.flags | DWDESC_CAPS);
    desc.caps = DWCAPS_ALPHACHANNEL;
    desc.width = 300;
    desc.height = 200;
  }
  DFBCHECK(layer->CreateWindow(layer, &desc, &window2),
           "layer->CreateWindow (layer, &desc, &window2)");
  window2->GetSurface(window2, &window_surface2);
  window2->SetOpacity(window2, 0xFF);
  window2->GetID(window2, &id2);
  // Creates the buffer that open_window1() and open_window3() attach to, so this function has to
  // run before them.
  window2->CreateEventBuffer(window2, &buffer);
  if (videoprovider) {
    // A null rectangle means the whole surface. There is no frame callback, so run_event_loop()
    // does the flipping.
    videoprovider->PlayTo(videoprovider, window_surface2, nullptr, nullptr, nullptr);
  } else {
    window_surface2->SetColor(window_surface2, 0x00, 0x30, 0x10, 0xc0);
    window_surface2->DrawRectangle(window_surface2, 0, 0, desc.width, desc.height);
    window_surface2->SetColor(window_surface2, 0x80, 0xa0, 0x00, 0x90);
    // One pixel in from each edge, so that the outline stays visible: a 300 x 200 window gets a
    // 298 x 198 filling.
    window_surface2->FillRectangle(window_surface2, 1, 1, desc.width - 2, desc.height - 2);
  }
  window_surface2->Flip(window_surface2, nullptr, DSFLIP_NONE);
}

// Window 1: the logo in a red frame.
void open_window1() {
  DFBWindowDescription desc{};
  desc.flags = DFBWindowDescriptionFlags(DWDESC_POSX | DWDESC_POSY | DWDESC_WIDTH | DWDESC_HEIGHT |
                                         DWDESC_CAPS);
  desc.posx = 200;
  desc.posy = 200;
  desc.width = 512;
  desc.height = 145;
  desc.caps = DWCAPS_ALPHACHANNEL;
  DFBCHECK(layer->CreateWindow(layer, &desc, &window1),
           "layer->CreateWindow (layer, &desc, &window1)");
  window1->GetSurface(window1, &window_surface1);
  DFBCHECK(dfb->CreateImageProvider(dfb, "dfblogo.png", &provider),
           "dfb->CreateImageProvider (dfb, \"dfblogo.png\", &provider)");
  // The null rectangle scales the logo to the whole window. The frame is drawn afterwards, as the
  // logo would otherwise cover it.
  provider->RenderTo(provider, window_surface1, nullptr);
  window_surface1->SetColor(window_surface1, 0xFF, 0x20, 0x20, 0x90);
  window_surface1->DrawRectangle(window_surface1, 0, 0, desc.width, desc.height);
  window_surface1->Flip(window_surface1, nullptr, DSFLIP_NONE);
  // The picture is now in the window's surface, so the provider is no longer needed.
  provider->Release(provider);
  provider = nullptr;
  window1->AttachEventBuffer(window1, buffer);
  window1->SetOpacity(window1, 0xFF);
  window1->GetID(window1, &id1);
}

// Window 3: where the sink draws the media file's video.
void open_window3() {
  DFBWindowDescription desc{};
  desc.flags = DFBWindowDescriptionFlags(DWDESC_POSX | DWDESC_POSY | DWDESC_WIDTH | DWDESC_HEIGHT |
                                         DWDESC_CAPS);
  desc.posx = 10;
  desc.posy = 10;
  // Only a starting size: size_changed() replaces it once the video's caps are known.
  desc.width = 100;
  desc.height = 100;
  desc.caps = DWCAPS_ALPHACHANNEL;
  DFBCHECK(layer->CreateWindow(layer, &desc, &window3),
           "layer->CreateWindow (layer, &desc, &window3)");
  window3->GetSurface(window3, &window_surface3);
  window3->AttachEventBuffer(window3, buffer);
  window3->SetOpacity(window3, 0xFF);
  window3->GetID(window3, &id3);
}

// The media file's pipeline: its video into window 3, its audio to ALSA.
void start_pipeline(const char *location) {
  pipeline = pmf_pipeline_new("pipeline");
  src = make("gnomevfssrc", "src");
  if (location)
    g_object_set(src, "location", location, nullptr);
  decode = make("decodebin", "decode");
  v_queue = make("queue", "v_queue");
  v_scale = make("videoscale", "v_scale");
  cs = make("ffmpegcolorspace", "cs");
  v_sink = make("dfbvideosink", "v_sink");
  // Hands the sink the surface of window 3, which must therefore exist before the pipeline is
  // built and stay until it has stopped.
  g_object_set(v_sink, "surface", window_surface3, nullptr);
  a_queue = make("queue", "a_queue");
  conv = make("audioconvert", "conv");
  a_sink = make("alsasink", "a_sink");
  pmf_bin_add_many(PMF_BIN(pipeline), src, decode, v_queue, v_scale, cs, v_sink, a_queue, conv,
                   a_sink, nullptr);
  // Only the source can be linked to the decoder now; the decoder's output pads appear once it has
  // recognised the stream, and dynamic_link() connects them then.
  pmf_element_link(src, decode);
  pmf_element_link_many(v_queue, v_scale, cs, v_sink, nullptr);
  pmf_element_link_many(a_queue, conv, a_sink, nullptr);
  PmfPad *v_target = pmf_element_get_static_pad(v_queue, "sink");
  PmfPad *a_target = pmf_element_get_static_pad(a_queue, "sink");
  // Neither connection names a pad, so each new pad is offered to the video queue and then to the
  // audio queue, and the link succeeds only where the formats fit.
  setup_dynamic_link(decode, nullptr, v_target, nullptr);
  setup_dynamic_link(decode, nullptr, a_target, nullptr);
  // Watches the queue's input, ahead of the scaler, so the window takes the size of the decoded
  // video.
  g_signal_connect(v_target, "notify::caps", G_CALLBACK(size_changed), window3);
  // The pads stay with their queues, which the pipeline keeps as long as the handlers run.
  pmf_object_unref(v_target);
  pmf_object_unref(a_target);
  // Comes after the handlers are connected, as pads may appear as soon as the pipeline runs.
  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
}

// Handles one window event; true when it tells the program to end.
bool handle(const DFBWindowEvent &evt) {
  // An id that is neither window 1's nor window 3's counts as window 2's.
  IDirectFBWindow *window = evt.window_id == id1   ? window1
                            : evt.window_id == id3 ? window3
                                                   : window2;
  bool quit = false;
  // Handled apart from the other events because it is what sets the active window; the switch
  // below runs only when there is one.
  if (evt.type == DWET_GOTFOCUS) {
    active = window;
  } else if (active) {
    switch (evt.type) {
      case DWET_LOSTFOCUS:
        // During a drag the pointer may leave the window for a moment; keeping it active lets the
        // drag go on.
        if (!grabbed && window == active)
          active = nullptr;
        break;
      case DWET_KEYDOWN:
        if (grabbed)
          break;
        switch (evt.key_id) {
          case DIKI_LEFT:
            active->Move(active, -1, 0);
            break;
          case DIKI_RIGHT:
            active->Move(active, 1, 0);
            break;
          case DIKI_UP:
            active->Move(active, 0, -1);
            break;
          case DIKI_DOWN:
            active->Move(active, 0, 1);
            break;
          default:
            break;
        }
        break;
      case DWET_BUTTONDOWN:
        if (!grabbed && evt.button == DIBI_LEFT) {
          grabbed = true;
          startx = evt.cx;
          starty = evt.cy;
          // The grab sends pointer events to this window even when the pointer is outside it, so
          // the release that ends the drag is not missed.
          window->GrabPointer(window);
        }
        break;
      case DWET_BUTTONUP:
        switch (evt.button) {
          case DIBI_LEFT:
            if (grabbed) {
              window->UngrabPointer(window);
              grabbed = false;
            }
            break;
          case DIBI_MIDDLE:
            active->RaiseToTop(active);
            break;
          case DIBI_RIGHT:
            quit = true;
            break;
          default:
            break;
        }
        break;
      default:
        break;
    }
  }
  // Outside the switch above, so that these keys end the program even with no active window or
  // during a drag.
  if (evt.type == DWET_KEYDOWN) {
    switch (evt.key_symbol) {
      case DIKS_ESCAPE:
      case DIKS_SMALL_Q:
      case DIKS_CAPITAL_Q:
      case DIKS_BACK:
      case DIKS_STOP:
        quit = true;
        break;
      default:
        break;
    }
  }
  // Recorded whether or not a drag is on; only run_event_loop() turns the position into a move.
  if (evt.type == DWET_MOTION) {
    endx = evt.cx;
    endy = evt.cy;
  }
  return quit;
}

void run_event_loop() {
  bool quit = false;
  while (!quit) {
    // Waits at most 10 ms, so that the opacity keeps pulsing and the video keeps being flipped
    // when no events come.
    buffer->WaitForEventWithTimeout(buffer, 0, 10);
    DFBWindowEvent evt;
    // Empties the buffer before anything moves, so several motion events end in one move. handle()
    // stands before the "||" so that events after a quit are still processed.
    while (buffer->GetEvent(buffer, DFB_EVENT(&evt)) == DFB_OK)
      quit = handle(evt) || quit;
    if (videoprovider)
      window_surface2->Flip(window_surface2, nullptr, DSFLIP_NONE);
    if (active) {
      if (grabbed) {
        // Moves by the distance since the last pass: from start 100 to end 130 it is 30, then
        // start becomes 130 and a pass without motion moves by 0.
        active->Move(active, endx - startx, endy - starty);
        startx = endx;
        starty = endy;
      }
      // The sine gives values from 85 to 255, so the window never vanishes and the remainder
      // changes nothing. One pulse takes 2 * pi * 300, about 1885 ms.
      active->SetOpacity(active, u8(int(std::sin(myclock() / 300.0) * 85 + 170) % 256));
    }
  }
}

}  // namespace

int main(int argc, char *argv[]) {
  // Must come before DirectFBCreate(). Both libraries take their own options out of the arguments,
  // so argv[1] is read only after the two calls.
  DFBCHECK(DirectFBInit(&argc, &argv), "DirectFBInit (&argc, &argv)");
  pmf_init(&argc, &argv);
  DFBCHECK(DirectFBCreate(&dfb), "DirectFBCreate (&dfb)");

  DFBGraphicsDeviceDescription gdesc{};
  dfb->GetDeviceDescription(dfb, &gdesc);
  DFBCHECK(dfb->GetDisplayLayer(dfb, DLID_PRIMARY, &layer),
           "dfb->GetDisplayLayer (dfb, DLID_PRIMARY, &layer)");
  // Changing the layer's configuration, background and cursor needs this level.
  layer->SetCooperativeLevel(layer, DLSCL_ADMINISTRATIVE);
  // The translucent windows need both kinds of blending. If the hardware lacks either, the back
  // buffer goes to system memory, where blending in software is faster.
  if (!((gdesc.blitting_flags & DSBLIT_BLEND_ALPHACHANNEL) &&
        (gdesc.blitting_flags & DSBLIT_BLEND_COLORALPHA))) {
    DFBDisplayLayerConfig config{};
    config.flags = DLCONF_BUFFERMODE;
    config.buffermode = DLBM_BACKSYSTEM;
    layer->SetConfiguration(layer, &config);
  }
  DFBDisplayLayerConfig layer_config{};
  // Read after any change above, so that the font and the background use the layer's actual size.
  layer->GetConfiguration(layer, &layer_config);
  layer->EnableCursor(layer, 1);

  int fontheight = 0;
  {
    DFBFontDescription desc{};
    desc.flags = DFDESC_HEIGHT;
    // Scales the text with the screen: a width of 1024 gives 20 pixels, as the division drops the
    // remainder.
    desc.height = layer_config.width / 50;
    DFBCHECK(dfb->CreateFont(dfb, "decker.ttf", &desc, &font),
             "dfb->CreateFont (dfb, \"decker.ttf\", &desc, &font)");
    font->GetHeight(font, &fontheight);
  }

  // The same argument also goes to the pipeline. A file DirectFB can't play is no error here:
  // window 2 then shows the panel.
  if (argc > 1 && dfb->CreateVideoProvider(dfb, argv[1], &videoprovider) != DFB_OK)
    videoprovider = nullptr;

  draw_instructions(layer_config.width, layer_config.height, fontheight);
  open_window2();
  open_window1();
  open_window3();
  start_pipeline(argc > 1 ? argv[1] : nullptr);
  window1->RequestFocus(window1);
  window1->RaiseToTop(window1);

  run_event_loop();

  // The provider draws on window 2's surface and the sink on window 3's, so both are stopped
  // before the surfaces are released.
  if (videoprovider)
    videoprovider->Release(videoprovider);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(pipeline);
  buffer->Release(buffer);
  font->Release(font);
  window_surface1->Release(window_surface1);
  window_surface2->Release(window_surface2);
  window_surface3->Release(window_surface3);
  window1->Release(window1);
  window2->Release(window2);
  window3->Release(window3);
  layer->Release(layer);
  bgsurface->Release(bgsurface);
  dfb->Release(dfb);
  return 42;
}
