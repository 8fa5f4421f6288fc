/* The raw-video caps both jp2k elements offer: the 24- and 32-bit RGB layouts they read and
 * write, as one caps string per layout. */
#pragma once

#define PMF_JP2K_RGB_CAPS(bpp, r, g, b)                                       \
  "video/x-raw-rgb, bpp = (int) " #bpp                                        \
  ", depth = (int) 24, endianness = (int) BIG_ENDIAN, "                       \
  "red_mask = (int) " #r ", green_mask = (int) " #g ", blue_mask = (int) " #b \
  ", "                                                                        \
  "width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]"

#define PMF_JP2K_ALL_RGB_CAPS \
  PMF_JP2K_RGB_CAPS(24, 0x00FF0000, 0x0000FF00, 0x000000FF) "; " \
  PMF_JP2K_RGB_CAPS(24, 0x000000FF, 0x0000FF00, 0x00FF0000) "; " \
  PMF_JP2K_RGB_CAPS(32, 0xFF000000, 0x00FF0000, 0x0000FF00) "; " \
  PMF_JP2K_RGB_CAPS(32, 0x00FF0000, 0x0000FF00, 0x000000FF) "; " \
  PMF_JP2K_RGB_CAPS(32, 0x0000FF00, 0x00FF0000, 0xFF000000) "; " \
  PMF_JP2K_RGB_CAPS(32, 0x000000FF, 0x0000FF00, 0x00FF0000)
