// The display aspect ratio of a picture.

#include <pmf/video/video.h>

#include <pmf/pmffraction_private.h>

gboolean pmf_video_calculate_display_ratio(guint *dar_n, guint *dar_d, guint video_width,
                                           guint video_height, guint video_par_n, guint video_par_d,
                                           guint display_par_n, guint display_par_d) {
  g_return_val_if_fail(dar_n != nullptr, FALSE);
  g_return_val_if_fail(dar_d != nullptr, FALSE);

  // (width * par_n * display_par_d) / (height * par_d * display_par_n); each product of
  // three 32-bit terms fits in 96 bits.
  const auto num = static_cast<__int128>(video_width) * video_par_n * display_par_d;
  const auto den = static_cast<__int128>(video_height) * video_par_d * display_par_n;
  gint n = 0;
  gint d = 0;
  if (num == 0 || !pmf::detail::reduce_fraction(num, den, &n, &d))
    return FALSE;
  *dar_n = static_cast<guint>(n);
  *dar_d = static_cast<guint>(d);
  return TRUE;
}
