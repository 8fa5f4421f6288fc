# Line kernels of the cog frame library (plain copies use Orc's own orc_memcpy). Arrays of
# 2- and 4-byte elements must be aligned to their element size, as Orc's compiled code loads
# them: every line of a cog frame starts 4-byte aligned. copies, depth changes, packing and unpacking,
# resampling, 2:1 reductions, chroma up- and down-conversion and colour matrices. Every kernel
# reads and writes only its n (and m) elements; callers clamp line edges themselves.

.function cogorc_memcpy_2d
.flags 2d
.dest 1 d guint8
.source 1 s guint8
copyb d, s

.function orc_splat_u8_ns
.dest 1 d guint8
.param 1 value
copyb d, value

.function orc_splat_s16_ns
.dest 2 d gint16
.param 2 value
copyw d, value

# Signed 16-bit centred on 0 to unsigned 8-bit centred on 128, saturated.
.function orc_addc_convert_u8_s16
.dest 1 d guint8
.source 2 s gint16
.temp 2 t
addssw t, s, 128
convsuswb d, t

.function orc_subc_convert_s16_u8
.dest 2 d gint16
.source 1 s guint8
.temp 2 t
convubw t, s
subw d, t, 128

.function orc_unpack_yuyv_y
.dest 1 d guint8
.source 2 s guint8
select0wb d, s

.function orc_unpack_uyvy_y
.dest 1 d guint8
.source 2 s guint8
select1wb d, s

.function orc_unpack_yuyv_u
.dest 1 d guint8
.source 4 s guint8
.temp 2 t
select0lw t, s
select1wb d, t

.function orc_unpack_yuyv_v
.dest 1 d guint8
.source 4 s guint8
.temp 2 t
select1lw t, s
select1wb d, t

.function cogorc_unpack_axyz_0
.dest 1 d guint8
.source 4 s guint8
.temp 2 t
select0lw t, s
select0wb d, t

.function cogorc_unpack_axyz_1
.dest 1 d guint8
.source 4 s guint8
.temp 2 t
select0lw t, s
select1wb d, t

.function cogorc_unpack_axyz_2
.dest 1 d guint8
.source 4 s guint8
.temp 2 t
select1lw t, s
select0wb d, t

.function cogorc_unpack_axyz_3
.dest 1 d guint8
.source 4 s guint8
.temp 2 t
select1lw t, s
select1wb d, t

.function orc_pack_yuyv
.dest 4 d guint8
.source 2 y guint8
.source 1 u guint8
.source 1 v guint8
.temp 1 y0
.temp 1 y1
.temp 2 t1
.temp 2 t2
select0wb y0, y
select1wb y1, y
mergebw t1, y0, u
mergebw t2, y1, v
mergewl d, t1, t2

.function orc_pack_uyvy
.dest 4 d guint8
.source 2 y guint8
.source 1 u guint8
.source 1 v guint8
.temp 1 y0
.temp 1 y1
.temp 2 t1
.temp 2 t2
select0wb y0, y
select1wb y1, y
mergebw t1, u, y0
mergebw t2, v, y1
mergewl d, t1, t2

.function orc_pack_x123
.dest 4 d guint8
.source 1 s1 guint8
.source 1 s2 guint8
.source 1 s3 guint8
.param 1 x
.temp 2 t1
.temp 2 t2
mergebw t1, x, s1
mergebw t2, s2, s3
mergewl d, t1, t2

.function orc_pack_123x
.dest 4 d guint8
.source 1 s1 guint8
.source 1 s2 guint8
.source 1 s3 guint8
.param 1 x
.temp 2 t1
.temp 2 t2
mergebw t1, s1, s2
mergebw t2, s3, x
mergewl d, t1, t2

# 16.16 fixed-point positions start + j * step.
.function cogorc_resample_horiz_1tap
.dest 1 d guint8
.source 1 s guint8
.param 4 start
.param 4 step
ldresnearb d, s, start, step

.function cogorc_resample_horiz_2tap
.dest 1 d guint8
.source 1 s guint8
.param 4 start
.param 4 step
ldreslinb d, s, start, step

# (w1 * s1 + w2 * s2) / 256 with w1 + w2 = 256.
.function cogorc_combine2_u8
.dest 1 d guint8
.source 1 s1 guint8
.source 1 s2 guint8
.param 2 w1
.param 2 w2
.temp 2 t1
.temp 2 t2
convubw t1, s1
mullw t1, t1, w1
convubw t2, s2
mullw t2, t2, w2
addw t1, t1, t2
shruw t1, t1, 8
convwb d, t1

# Signed taps in 1/64 summing to 64, rounded and saturated.
.function cogorc_combine4_u8
.dest 1 d guint8
.source 1 s1 guint8
.source 1 s2 guint8
.source 1 s3 guint8
.source 1 s4 guint8
.param 2 t0
.param 2 t1
.param 2 t2
.param 2 t3
.temp 2 a
.temp 2 b
convubw a, s1
mullw a, a, t0
convubw b, s2
mullw b, b, t1
addw a, a, b
convubw b, s3
mullw b, b, t2
addw a, a, b
convubw b, s4
mullw b, b, t3
addw a, a, b
addw a, a, 32
shrsw a, a, 6
convsuswb d, a

.function cogorc_downsample_vert_halfsite_2tap
.dest 1 d guint8
.source 1 s1 guint8
.source 1 s2 guint8
avgub d, s1, s2

.function cogorc_downsample_vert_halfsite_4tap
.dest 1 d guint8
.source 1 s1 guint8
.source 1 s2 guint8
.source 1 s3 guint8
.source 1 s4 guint8
.temp 2 a
.temp 2 b
convubw a, s1
convubw b, s4
addw a, a, b
mullw a, a, 6
convubw b, s2
mullw b, b, 26
addw a, a, b
convubw b, s3
mullw b, b, 26
addw a, a, b
addw a, a, 32
shruw a, a, 6
convsuswb d, a

.function cogorc_downsample_vert_cosite_3tap
.dest 1 d guint8
.source 1 s1 guint8
.source 1 s2 guint8
.source 1 s3 guint8
.temp 2 a
.temp 2 b
convubw a, s1
convubw b, s3
addw a, a, b
convubw b, s2
shlw b, b, 1
addw a, a, b
addw a, a, 2
shruw a, a, 2
convwb d, a

# Called with s1 = line and s2 = line + 2 (2-byte sources must be 2-byte aligned):
# (p[2j+1] + 2 p[2j+2] + p[2j+3] + 2) >> 2. The samples are taken out of the little-endian
# pairs by shifting and masking the words, which the compiled code does in whole vectors
# (splitting them into bytes first costs it about half as much again).
.function cogorc_downsample_horiz_cosite_3tap
.dest 1 d guint8
.source 2 s1 guint8
.source 2 s2 guint8
.temp 2 a
.temp 2 b
shruw a, s1, 8
shruw b, s2, 8
addw a, a, b
andw b, s2, 255
shlw b, b, 1
addw a, a, b
addw a, a, 2
shruw a, a, 2
convwb d, a

# Called with s = line + 2: p[2j+2].
.function cogorc_downsample_horiz_cosite_1tap
.dest 1 d guint8
.source 2 s guint8
select0wb d, s

.function cogorc_downsample_420_jpeg
.dest 1 d guint8
.source 2 s1 guint8
.source 2 s2 guint8
.temp 1 e
.temp 2 a
.temp 2 b
select0wb e, s1
convubw a, e
select1wb e, s1
convubw b, e
addw a, a, b
select0wb e, s2
convubw b, e
addw a, a, b
select1wb e, s2
convubw b, e
addw a, a, b
addw a, a, 2
shruw a, a, 2
convwb d, a

# Called with s2 = s1 + 1: sample j, then the rounded average of samples j and j + 1.
.function cogorc_upsample_horiz_cosite
.dest 2 d guint8
.source 1 s1 guint8
.source 1 s2 guint8
.temp 1 t
avgub t, s1, s2
mergebw d, s1, t

.function cogorc_upsample_horiz_cosite_1tap
.dest 2 d guint8
.source 1 s guint8
mergebw d, s, s

.function cogorc_upsample_vert_avgub
.dest 1 d guint8
.source 1 s1 guint8
.source 1 s2 guint8
avgub d, s1, s2

# Clamped (c1 s1 + c2 s2 + o) >> 6.
.function orc_matrix2_u8
.dest 1 d guint8
.source 1 s1 guint8
.source 1 s2 guint8
.param 2 c1
.param 2 c2
.param 4 o
.temp 2 w
.temp 4 a
.temp 4 b
convubw w, s1
mulswl a, w, c1
convubw w, s2
mulswl b, w, c2
addl a, a, b
addl a, a, o
shrsl a, a, 6
convssslw w, a
convsuswb d, w

.function orc_matrix3_u8
.dest 1 d guint8
.source 1 s1 guint8
.source 1 s2 guint8
.source 1 s3 guint8
.param 2 c1
.param 2 c2
.param 2 c3
.param 4 o
.temp 2 w
.temp 4 a
.temp 4 b
convubw w, s1
mulswl a, w, c1
convubw w, s2
mulswl b, w, c2
addl a, a, b
convubw w, s3
mulswl b, w, c3
addl a, a, b
addl a, a, o
shrsl a, a, 6
convssslw w, a
convsuswb d, w

# Clamped (c1 s1 + c2 s2 + c3 s3 + o) >> shift.
.function orc_matrix3_000_u8
.dest 1 d guint8
.source 1 s1 guint8
.source 1 s2 guint8
.source 1 s3 guint8
.param 2 c1
.param 2 c2
.param 2 c3
.param 4 o
.param 4 shift
.temp 2 w
.temp 4 a
.temp 4 b
convubw w, s1
mulswl a, w, c1
convubw w, s2
mulswl b, w, c2
addl a, a, b
convubw w, s3
mulswl b, w, c3
addl a, a, b
addl a, a, o
shrsl a, a, shift
convssslw w, a
convsuswb d, w

# Clamped s1 + ((c1 s1 + c2 s2 + c3 s3 + o) >> shift).
.function orc_matrix3_100_offset_u8
.dest 1 d guint8
.source 1 s1 guint8
.source 1 s2 guint8
.source 1 s3 guint8
.param 2 c1
.param 2 c2
.param 2 c3
.param 4 o
.param 4 shift
.temp 2 w
.temp 2 y
.temp 4 a
.temp 4 b
convubw y, s1
mulswl a, y, c1
convubw w, s2
mulswl b, w, c2
addl a, a, b
convubw w, s3
mulswl b, w, c3
addl a, a, b
addl a, a, o
shrsl a, a, shift
convssslw w, a
addssw w, w, y
convsuswb d, w

# YCbCr (luma offset 16, chroma offset 128) to one RGB component with coefficients in 1/256
# that exclude the implicit weights of the name's digits: R = Y' + Cr' + (c1 Y' + c2 Cr') / 256.
.function orc_matrix2_11_u8
.dest 1 d guint8
.source 1 s1 guint8
.source 1 s2 guint8
.param 2 c1
.param 2 c2
.temp 2 y
.temp 2 c
.temp 2 w
.temp 4 a
.temp 4 b
convubw y, s1
subw y, y, 16
convubw c, s2
subw c, c, 128
mulswl a, y, c1
mulswl b, c, c2
addl a, a, b
addl a, a, 128
shrsl a, a, 8
convssslw w, a
addssw w, w, y
addssw w, w, c
convsuswb d, w

# G = Y' + (c1 Y' + c2 Cb' + c3 Cr') / 256.
.function orc_matrix3_100_u8
.dest 1 d guint8
.source 1 s1 guint8
.source 1 s2 guint8
.source 1 s3 guint8
.param 2 c1
.param 2 c2
.param 2 c3
.temp 2 y
.temp 2 c
.temp 2 w
.temp 4 a
.temp 4 b
convubw y, s1
subw y, y, 16
mulswl a, y, c1
convubw c, s2
subw c, c, 128
mulswl b, c, c2
addl a, a, b
convubw c, s3
subw c, c, 128
mulswl b, c, c3
addl a, a, b
addl a, a, 128
shrsl a, a, 8
convssslw w, a
addssw w, w, y
convsuswb d, w

# B = Y' + 2 Cb' + (c1 Y' + c2 Cb') / 256.
.function orc_matrix2_12_u8
.dest 1 d guint8
.source 1 s1 guint8
.source 1 s2 guint8
.param 2 c1
.param 2 c2
.temp 2 y
.temp 2 c
.temp 2 w
.temp 4 a
.temp 4 b
convubw y, s1
subw y, y, 16
convubw c, s2
subw c, c, 128
mulswl a, y, c1
mulswl b, c, c2
addl a, a, b
addl a, a, 128
shrsl a, a, 8
convssslw w, a
addssw w, w, y
addssw w, w, c
addssw w, w, c
convsuswb d, w

# --- picture conversions of the colour-space fast paths ---
# Chroma shared by two lines or two pixels is averaged with rounding up (avgub); chroma spread
# to more pixels is repeated. YCbCr -> RGB takes the studio-range matrix in 1/256 units as
# parameters (luma, Cr of R, Cb and Cr of G subtracted, Cb of B), rounded.

# Pairs of lines: n pixel pairs of output lines r and r + 1 from luma lines r and r + 1 and the
# chroma line r / 2.
.function cogorc_convert_I420_YUY2
.dest 4 d1 guint8
.dest 4 d2 guint8
.source 2 y1 guint8
.source 2 y2 guint8
.source 1 u guint8
.source 1 v guint8
.temp 2 uv
mergebw uv, u, v
x2 mergebw d1, y1, uv
x2 mergebw d2, y2, uv

.function cogorc_convert_I420_UYVY
.dest 4 d1 guint8
.dest 4 d2 guint8
.source 2 y1 guint8
.source 2 y2 guint8
.source 1 u guint8
.source 1 v guint8
.temp 2 uv
mergebw uv, u, v
x2 mergebw d1, uv, y1
x2 mergebw d2, uv, y2

# n pixels.
.function cogorc_convert_I420_AYUV
.dest 4 d1 guint8
.dest 4 d2 guint8
.source 1 y1 guint8
.source 1 y2 guint8
.source 1 u guint8
.source 1 v guint8
.const 1 c255 255
.temp 2 uv
.temp 2 ay1
.temp 2 ay2
.temp 1 tu
.temp 1 tv
loadupdb tu, u
loadupdb tv, v
mergebw uv, tu, tv
mergebw ay1, c255, y1
mergebw ay2, c255, y2
mergewl d1, ay1, uv
mergewl d2, ay2, uv

.function cogorc_convert_YUY2_I420
.dest 2 y1 guint8
.dest 2 y2 guint8
.dest 1 u guint8
.dest 1 v guint8
.source 4 s1 guint8
.source 4 s2 guint8
.temp 2 t1
.temp 2 t2
.temp 2 uv1
.temp 2 uv2
.temp 2 uv
x2 splitwb uv1, y1, s1
x2 splitwb uv2, y2, s2
x2 avgub uv, uv1, uv2
splitwb v, u, uv

.function cogorc_convert_UYVY_I420
.dest 2 y1 guint8
.dest 2 y2 guint8
.dest 1 u guint8
.dest 1 v guint8
.source 4 s1 guint8
.source 4 s2 guint8
.temp 2 uv1
.temp 2 uv2
.temp 2 uv
x2 splitwb y1, uv1, s1
x2 splitwb y2, uv2, s2
x2 avgub uv, uv1, uv2
splitwb v, u, uv

# 2-D: output, stride, input, stride, n pixel pairs, m lines.
.function cogorc_convert_UYVY_YUY2
.flags 2d
.dest 4 d guint8
.source 4 s guint8
x2 swapw d, s

.function cogorc_convert_YUY2_AYUV
.flags 2d
.dest 8 d guint8
.source 4 s guint8
.const 1 c255 255
.temp 2 yy
.temp 2 uv
.temp 4 ayay
.temp 4 uvuv
x2 splitwb uv, yy, s
x2 mergebw ayay, c255, yy
mergewl uvuv, uv, uv
x2 mergewl d, ayay, uvuv

.function cogorc_convert_UYVY_AYUV
.flags 2d
.dest 8 d guint8
.source 4 s guint8
.const 1 c255 255
.temp 2 yy
.temp 2 uv
.temp 4 ayay
.temp 4 uvuv
x2 splitwb yy, uv, s
x2 mergebw ayay, c255, yy
mergewl uvuv, uv, uv
x2 mergewl d, ayay, uvuv

.function cogorc_convert_AYUV_YUY2
.flags 2d
.dest 4 d guint8
.source 8 s guint8
.temp 4 ayay
.temp 4 uvuv
.temp 2 yy
.temp 2 uv1
.temp 2 uv2
.temp 2 uv
x2 splitlw uvuv, ayay, s
x2 select1wb yy, ayay
splitlw uv2, uv1, uvuv
x2 avgub uv, uv1, uv2
x2 mergebw d, yy, uv

.function cogorc_convert_AYUV_UYVY
.flags 2d
.dest 4 d guint8
.source 8 s guint8
.temp 4 ayay
.temp 4 uvuv
.temp 2 yy
.temp 2 uv1
.temp 2 uv2
.temp 2 uv
x2 splitlw uvuv, ayay, s
x2 select1wb yy, ayay
splitlw uv2, uv1, uvuv
x2 avgub uv, uv1, uv2
x2 mergebw d, uv, yy

# Planar to packed, 2-D: output, stride, Y, stride, U, stride, V, stride, n, m.
.function cogorc_convert_Y444_YUY2
.flags 2d
.dest 4 d guint8
.source 2 y guint8
.source 2 u guint8
.source 2 v guint8
.temp 1 u1
.temp 1 u2
.temp 1 v1
.temp 1 v2
.temp 1 tu
.temp 1 tv
.temp 2 uv
splitwb u2, u1, u
splitwb v2, v1, v
avgub tu, u1, u2
avgub tv, v1, v2
mergebw uv, tu, tv
x2 mergebw d, y, uv

.function cogorc_convert_Y444_UYVY
.flags 2d
.dest 4 d guint8
.source 2 y guint8
.source 2 u guint8
.source 2 v guint8
.temp 1 u1
.temp 1 u2
.temp 1 v1
.temp 1 v2
.temp 1 tu
.temp 1 tv
.temp 2 uv
splitwb u2, u1, u
splitwb v2, v1, v
avgub tu, u1, u2
avgub tv, v1, v2
mergebw uv, tu, tv
x2 mergebw d, uv, y

.function cogorc_convert_Y444_AYUV
.flags 2d
.dest 4 d guint8
.source 1 y guint8
.source 1 u guint8
.source 1 v guint8
.const 1 c255 255
.temp 2 ay
.temp 2 uv
mergebw ay, c255, y
mergebw uv, u, v
mergewl d, ay, uv

.function cogorc_convert_Y42B_YUY2
.flags 2d
.dest 4 d guint8
.source 2 y guint8
.source 1 u guint8
.source 1 v guint8
.temp 2 uv
mergebw uv, u, v
x2 mergebw d, y, uv

.function cogorc_convert_Y42B_UYVY
.flags 2d
.dest 4 d guint8
.source 2 y guint8
.source 1 u guint8
.source 1 v guint8
.temp 2 uv
mergebw uv, u, v
x2 mergebw d, uv, y

.function cogorc_convert_Y42B_AYUV
.flags 2d
.dest 8 d guint8
.source 2 y guint8
.source 1 u guint8
.source 1 v guint8
.const 1 c255 255
.temp 2 uv
.temp 4 uvuv
.temp 4 ayay
mergebw uv, u, v
x2 mergebw ayay, c255, y
mergewl uvuv, uv, uv
x2 mergewl d, ayay, uvuv

# Packed to planar, 2-D: Y, stride, U, stride, V, stride, input, stride, n, m.
.function cogorc_convert_YUY2_Y444
.flags 2d
.dest 2 y guint8
.dest 2 u guint8
.dest 2 v guint8
.source 4 s guint8
.temp 2 uv
.temp 1 tu
.temp 1 tv
x2 splitwb uv, y, s
splitwb tv, tu, uv
splatbw u, tu
splatbw v, tv

.function cogorc_convert_YUY2_Y42B
.flags 2d
.dest 2 y guint8
.dest 1 u guint8
.dest 1 v guint8
.source 4 s guint8
.temp 2 uv
x2 splitwb uv, y, s
splitwb v, u, uv

.function cogorc_convert_UYVY_Y444
.flags 2d
.dest 2 y guint8
.dest 2 u guint8
.dest 2 v guint8
.source 4 s guint8
.temp 2 uv
.temp 1 tu
.temp 1 tv
x2 splitwb y, uv, s
splitwb tv, tu, uv
splatbw u, tu
splatbw v, tv

.function cogorc_convert_UYVY_Y42B
.flags 2d
.dest 2 y guint8
.dest 1 u guint8
.dest 1 v guint8
.source 4 s guint8
.temp 2 uv
x2 splitwb y, uv, s
splitwb v, u, uv

.function cogorc_convert_AYUV_Y444
.flags 2d
.dest 1 y guint8
.dest 1 u guint8
.dest 1 v guint8
.source 4 s guint8
.temp 2 ay
.temp 2 uv
splitlw uv, ay, s
select1wb y, ay
splitwb v, u, uv

.function cogorc_convert_AYUV_Y42B
.flags 2d
.dest 2 y guint8
.dest 1 u guint8
.dest 1 v guint8
.source 8 s guint8
.temp 4 ayay
.temp 4 uvuv
.temp 2 uv1
.temp 2 uv2
.temp 2 uv
x2 splitlw uvuv, ayay, s
x2 select1wb y, ayay
splitlw uv2, uv1, uvuv
x2 avgub uv, uv1, uv2
splitwb v, u, uv

# Y line 0, 2 x stride, Y line 1, 2 x stride, U, stride, V, stride, input line 0, 2 x stride,
# input line 1, 2 x stride, n = W / 2, m = H / 2.
.function cogorc_convert_AYUV_I420
.flags 2d
.dest 2 y1 guint8
.dest 2 y2 guint8
.dest 1 u guint8
.dest 1 v guint8
.source 8 s1 guint8
.source 8 s2 guint8
.temp 4 ayay
.temp 4 uvuv
.temp 2 uv1
.temp 2 uv2
.temp 2 uva
.temp 2 uvb
.temp 2 uv
x2 splitlw uvuv, ayay, s1
x2 select1wb y1, ayay
splitlw uv2, uv1, uvuv
x2 avgub uva, uv1, uv2
x2 splitlw uvuv, ayay, s2
x2 select1wb y2, ayay
splitlw uv2, uv1, uvuv
x2 avgub uvb, uv1, uv2
x2 avgub uv, uva, uvb
splitwb v, u, uv

# Planar chroma, 2-D.
.function cogorc_planar_chroma_420_422
.flags 2d
.dest 1 d1 guint8
.dest 1 d2 guint8
.source 1 s guint8
copyb d1, s
copyb d2, s

.function cogorc_planar_chroma_420_444
.flags 2d
.dest 2 d1 guint8
.dest 2 d2 guint8
.source 1 s guint8
.temp 2 t
splatbw t, s
copyw d1, t
copyw d2, t

.function cogorc_planar_chroma_422_420
.flags 2d
.dest 1 d guint8
.source 1 s1 guint8
.source 1 s2 guint8
avgub d, s1, s2

.function cogorc_planar_chroma_444_420
.flags 2d
.dest 1 d guint8
.source 2 s1 guint8
.source 2 s2 guint8
.temp 2 t
.temp 1 t1
.temp 1 t2
x2 avgub t, s1, s2
splitwb t1, t2, t
avgub d, t1, t2

.function cogorc_planar_chroma_422_444
.flags 2d
.dest 2 d guint8
.source 1 s guint8
splatbw d, s

.function cogorc_planar_chroma_444_422
.flags 2d
.dest 1 d guint8
.source 2 s guint8
.temp 1 t1
.temp 1 t2
splitwb t1, t2, s
avgub d, t1, t2
# n pixels; alpha kept.
.function cogorc_convert_AYUV_ARGB
.flags 2d
.dest 4 d guint8
.source 4 s guint8
.temp 2 ay
.temp 2 uv
.temp 1 a
.temp 1 y
.temp 1 u
.temp 1 v
.temp 2 wy
.temp 2 wu
.temp 2 wv
.temp 2 w
.temp 4 ly
.temp 4 l
.temp 4 t
.temp 1 r
.temp 1 g
.temp 1 b
.param 2 c298
.param 2 c409
.param 2 c100
.param 2 c208
.param 2 c516
.const 4 c128 128
splitlw uv, ay, s
splitwb y, a, ay
splitwb v, u, uv
convubw wy, y
subw wy, wy, 16
convubw wu, u
subw wu, wu, 128
convubw wv, v
subw wv, wv, 128
mulswl ly, wy, c298
mulswl t, wv, c409
addl l, ly, t
addl l, l, c128
shrsl l, l, 8
convssslw w, l
convsuswb r, w
mulswl t, wu, c100
subl l, ly, t
mulswl t, wv, c208
subl l, l, t
addl l, l, c128
shrsl l, l, 8
convssslw w, l
convsuswb g, w
mulswl t, wu, c516
addl l, ly, t
addl l, l, c128
shrsl l, l, 8
convssslw w, l
convsuswb b, w
mergebw ay, a, r
mergebw uv, g, b
mergewl d, ay, uv
# n pixels; alpha kept.
.function cogorc_convert_AYUV_BGRA
.flags 2d
.dest 4 d guint8
.source 4 s guint8
.temp 2 ay
.temp 2 uv
.temp 1 a
.temp 1 y
.temp 1 u
.temp 1 v
.temp 2 wy
.temp 2 wu
.temp 2 wv
.temp 2 w
.temp 4 ly
.temp 4 l
.temp 4 t
.temp 1 r
.temp 1 g
.temp 1 b
.param 2 c298
.param 2 c409
.param 2 c100
.param 2 c208
.param 2 c516
.const 4 c128 128
splitlw uv, ay, s
splitwb y, a, ay
splitwb v, u, uv
convubw wy, y
subw wy, wy, 16
convubw wu, u
subw wu, wu, 128
convubw wv, v
subw wv, wv, 128
mulswl ly, wy, c298
mulswl t, wv, c409
addl l, ly, t
addl l, l, c128
shrsl l, l, 8
convssslw w, l
convsuswb r, w
mulswl t, wu, c100
subl l, ly, t
mulswl t, wv, c208
subl l, l, t
addl l, l, c128
shrsl l, l, 8
convssslw w, l
convsuswb g, w
mulswl t, wu, c516
addl l, ly, t
addl l, l, c128
shrsl l, l, 8
convssslw w, l
convsuswb b, w
mergebw ay, b, g
mergebw uv, r, a
mergewl d, ay, uv
# n pixels; alpha kept.
.function cogorc_convert_AYUV_ABGR
.flags 2d
.dest 4 d guint8
.source 4 s guint8
.temp 2 ay
.temp 2 uv
.temp 1 a
.temp 1 y
.temp 1 u
.temp 1 v
.temp 2 wy
.temp 2 wu
.temp 2 wv
.temp 2 w
.temp 4 ly
.temp 4 l
.temp 4 t
.temp 1 r
.temp 1 g
.temp 1 b
.param 2 c298
.param 2 c409
.param 2 c100
.param 2 c208
.param 2 c516
.const 4 c128 128
splitlw uv, ay, s
splitwb y, a, ay
splitwb v, u, uv
convubw wy, y
subw wy, wy, 16
convubw wu, u
subw wu, wu, 128
convubw wv, v
subw wv, wv, 128
mulswl ly, wy, c298
mulswl t, wv, c409
addl l, ly, t
addl l, l, c128
shrsl l, l, 8
convssslw w, l
convsuswb r, w
mulswl t, wu, c100
subl l, ly, t
mulswl t, wv, c208
subl l, l, t
addl l, l, c128
shrsl l, l, 8
convssslw w, l
convsuswb g, w
mulswl t, wu, c516
addl l, ly, t
addl l, l, c128
shrsl l, l, 8
convssslw w, l
convsuswb b, w
mergebw ay, a, b
mergebw uv, g, r
mergewl d, ay, uv
# n pixels; alpha kept.
.function cogorc_convert_AYUV_RGBA
.flags 2d
.dest 4 d guint8
.source 4 s guint8
.temp 2 ay
.temp 2 uv
.temp 1 a
.temp 1 y
.temp 1 u
.temp 1 v
.temp 2 wy
.temp 2 wu
.temp 2 wv
.temp 2 w
.temp 4 ly
.temp 4 l
.temp 4 t
.temp 1 r
.temp 1 g
.temp 1 b
.param 2 c298
.param 2 c409
.param 2 c100
.param 2 c208
.param 2 c516
.const 4 c128 128
splitlw uv, ay, s
splitwb y, a, ay
splitwb v, u, uv
convubw wy, y
subw wy, wy, 16
convubw wu, u
subw wu, wu, 128
convubw wv, v
subw wv, wv, 128
mulswl ly, wy, c298
mulswl t, wv, c409
addl l, ly, t
addl l, l, c128
shrsl l, l, 8
convssslw w, l
convsuswb r, w
mulswl t, wu, c100
subl l, ly, t
mulswl t, wv, c208
subl l, l, t
addl l, l, c128
shrsl l, l, 8
convssslw w, l
convsuswb g, w
mulswl t, wu, c516
addl l, ly, t
addl l, l, c128
shrsl l, l, 8
convssslw w, l
convsuswb b, w
mergebw ay, r, g
mergebw uv, b, a
mergewl d, ay, uv
# One line: n pixels, chroma sample i / 2; alpha 255.
.function cogorc_convert_I420_BGRA
.dest 4 d guint8
.source 1 y guint8
.source 1 su guint8
.source 1 sv guint8
.const 1 c255 255
.temp 1 u
.temp 1 v
.temp 2 p1
.temp 2 p2
.temp 2 wy
.temp 2 wu
.temp 2 wv
.temp 2 w
.temp 4 ly
.temp 4 l
.temp 4 t
.temp 1 r
.temp 1 g
.temp 1 b
.param 2 c298
.param 2 c409
.param 2 c100
.param 2 c208
.param 2 c516
.const 4 c128 128
loadupdb u, su
loadupdb v, sv
convubw wy, y
subw wy, wy, 16
convubw wu, u
subw wu, wu, 128
convubw wv, v
subw wv, wv, 128
mulswl ly, wy, c298
mulswl t, wv, c409
addl l, ly, t
addl l, l, c128
shrsl l, l, 8
convssslw w, l
convsuswb r, w
mulswl t, wu, c100
subl l, ly, t
mulswl t, wv, c208
subl l, l, t
addl l, l, c128
shrsl l, l, 8
convssslw w, l
convsuswb g, w
mulswl t, wu, c516
addl l, ly, t
addl l, l, c128
shrsl l, l, 8
convssslw w, l
convsuswb b, w
mergebw p1, b, g
mergebw p2, r, c255
mergewl d, p1, p2
