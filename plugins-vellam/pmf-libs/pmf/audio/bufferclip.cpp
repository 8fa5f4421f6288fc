/*
 * Cuts off the samples of a raw audio buffer that fall outside a time segment. The buffer's time
 * span is clipped by the segment, the time lost at each end is turned into whole frames, and a
 * sub-buffer is stamped with the clipped span. The caller's reference is taken over, so past the
 * argument checks each path hands the buffer back or releases it.
 */
#include <pmf/audio/bufferclip.h>

PmfBuffer *pmf_audio_buffer_clip(PmfBuffer *buffer, PmfSegment *segment, gint rate,
                                 gint frame_size) {
  g_return_val_if_fail(PMF_IS_BUFFER(buffer), nullptr);
  g_return_val_if_fail(segment != nullptr, buffer);
  if (segment->format != PMF_FORMAT_TIME || rate <= 0 || frame_size <= 0 ||
      !PMF_BUFFER_TIMESTAMP_IS_VALID(buffer))
    return buffer;
  const guint64 frames = PMF_BUFFER_SIZE(buffer) / guint(frame_size);
  const PmfClockTime start = PMF_BUFFER_TIMESTAMP(buffer);
  // A missing duration is worked out from the data: 4410 frames at 44100 Hz last 100 ms.
  const PmfClockTime duration = PMF_BUFFER_DURATION_IS_VALID(buffer)
                                    ? PMF_BUFFER_DURATION(buffer)
                                    : pmf_util_uint64_scale_int(frames, PMF_SECOND, rate);
  gint64 clip_start = 0, clip_stop = 0;
  if (!pmf_segment_clip(segment, PMF_FORMAT_TIME, gint64(start), gint64(start + duration),
                        &clip_start, &clip_stop)) {
    pmf_buffer_unref(buffer);
    return nullptr;
  }
  if (PmfClockTime(clip_start) == start && PmfClockTime(clip_stop) == start + duration)
    return buffer;
  // A clip starting 10 ms into the buffer drops 480 frames at 48000 Hz. The two MINs keep head +
  // tail within frames, so the unsigned subtraction below cannot wrap.
  const guint64 head =
      MIN(pmf_util_uint64_scale_int_round(guint64(clip_start) - start, rate, PMF_SECOND), frames);
  const guint64 tail =
      MIN(pmf_util_uint64_scale_int_round(start + duration - guint64(clip_stop), rate, PMF_SECOND),
          frames - head);
  // Rounding, or a duration longer than the data, can leave no frame although the times overlap.
  if (head + tail >= frames) {
    pmf_buffer_unref(buffer);
    return nullptr;
  }
  PmfBuffer *clipped = pmf_buffer_create_sub(buffer, guint(head * guint(frame_size)),
                                             guint((frames - head - tail) * guint(frame_size)));
  pmf_buffer_copy_metadata(clipped, buffer,
                           PmfBufferCopyFlags(PMF_BUFFER_COPY_FLAGS | PMF_BUFFER_COPY_CAPS));
  PMF_BUFFER_TIMESTAMP(clipped) = PmfClockTime(clip_start);
  PMF_BUFFER_DURATION(clipped) = PmfClockTime(clip_stop - clip_start);
  pmf_buffer_unref(buffer);
  return clipped;
}
