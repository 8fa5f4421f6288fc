# Kernels of the audio converter, compiled for the processor when the module loads.

# 16-bit integers into the top half of 32-bit ones.
.function pmf_audio_convert_orc_s16_to_s32
.dest 4 d1 gint32
.source 2 s1 gint16
.temp 4 t1
convswl t1, s1
shll d1, t1, 16

# The top half of 32-bit integers as 16-bit ones (the low half dropped).
.function pmf_audio_convert_orc_s32_to_s16
.dest 2 d1 gint16
.source 4 s1 gint32
.temp 4 t1
shrsl t1, s1, 16
convlw d1, t1
