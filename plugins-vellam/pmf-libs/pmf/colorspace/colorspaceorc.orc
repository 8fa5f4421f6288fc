# Line kernels of the colour-space converter. Unpacks write working-line pixels (A, then
# Y U V or R G B); packs read them. Chroma shared by a pair or a group of four pixels is
# repeated on unpacking and averaged (rounding up) on packing.

# --- 32-bit RGB: whole words, bytes moved into the working order A R G B ---

.function cogorc_getline_RGBA
.dest 4 d guint8
.source 4 s guint8
.temp 4 hi
.temp 4 lo
shll hi, s, 8
shrul lo, s, 24
orl d, hi, lo

.function cogorc_putline_RGBA
.dest 4 d guint8
.source 4 s guint8
.temp 4 hi
.temp 4 lo
shrul lo, s, 8
shll hi, s, 24
orl d, hi, lo

.function cogorc_getline_BGRA
.dest 4 d guint8
.source 4 s guint8
swapl d, s

.function cogorc_putline_BGRA
.dest 4 d guint8
.source 4 s guint8
swapl d, s

.function cogorc_getline_ABGR
.dest 4 d guint8
.source 4 s guint8
.temp 4 rgba
.temp 4 hi
.temp 4 lo
swapl rgba, s
shll hi, rgba, 8
shrul lo, rgba, 24
orl d, hi, lo

.function cogorc_putline_ABGR
.dest 4 d guint8
.source 4 s guint8
.temp 4 rgba
.temp 4 hi
.temp 4 lo
shrul lo, s, 8
shll hi, s, 24
orl rgba, hi, lo
swapl d, rgba

# --- packed 4:2:2 pairs; n counts pairs ---

.function cogorc_getline_YUY2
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

.function cogorc_putline_YUY2
.dest 4 d guint8
.source 8 s guint8
.temp 4 ayay
.temp 4 uvuv
.temp 2 yy
.temp 2 uv0
.temp 2 uv1
.temp 2 uv
x2 splitlw uvuv, ayay, s
x2 select1wb yy, ayay
splitlw uv1, uv0, uvuv
x2 avgub uv, uv0, uv1
x2 mergebw d, yy, uv

.function cogorc_getline_UYVY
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

.function cogorc_putline_UYVY
.dest 4 d guint8
.source 8 s guint8
.temp 4 ayay
.temp 4 uvuv
.temp 2 yy
.temp 2 uv0
.temp 2 uv1
.temp 2 uv
x2 splitlw uvuv, ayay, s
x2 select1wb yy, ayay
splitlw uv1, uv0, uvuv
x2 avgub uv, uv0, uv1
x2 mergebw d, uv, yy

.function cogorc_getline_YVYU
.dest 8 d guint8
.source 4 s guint8
.const 1 c255 255
.temp 2 yy
.temp 2 vu
.temp 2 uv
.temp 4 ayay
.temp 4 uvuv
x2 splitwb vu, yy, s
swapw uv, vu
x2 mergebw ayay, c255, yy
mergewl uvuv, uv, uv
x2 mergewl d, ayay, uvuv

.function cogorc_putline_YVYU
.dest 4 d guint8
.source 8 s guint8
.temp 4 ayay
.temp 4 uvuv
.temp 2 yy
.temp 2 uv0
.temp 2 uv1
.temp 2 uv
.temp 2 vu
x2 splitlw uvuv, ayay, s
x2 select1wb yy, ayay
splitlw uv1, uv0, uvuv
x2 avgub uv, uv0, uv1
swapw vu, uv
x2 mergebw d, yy, vu

# --- planar ---

# n counts pixels; chroma sample i / 2.
.function cogorc_getline_I420
.dest 4 d guint8
.source 1 y guint8
.source 1 u guint8
.source 1 v guint8
.const 1 c255 255
.temp 1 tu
.temp 1 tv
.temp 2 ay
.temp 2 uv
loadupdb tu, u
loadupdb tv, v
mergebw uv, tu, tv
mergebw ay, c255, y
mergewl d, ay, uv

# n counts pairs.
.function cogorc_putline_I420
.dest 2 y guint8
.dest 1 u guint8
.dest 1 v guint8
.source 8 s guint8
.temp 4 ayay
.temp 4 uvuv
.temp 2 uv0
.temp 2 uv1
.temp 2 uv
x2 splitlw uvuv, ayay, s
x2 select1wb y, ayay
splitlw uv1, uv0, uvuv
x2 avgub uv, uv0, uv1
splitwb v, u, uv

# n counts pairs.
.function cogorc_getline_Y42B
.dest 8 d guint8
.source 2 y guint8
.source 1 u guint8
.source 1 v guint8
.const 1 c255 255
.temp 2 uv
.temp 4 ayay
.temp 4 uvuv
mergebw uv, u, v
x2 mergebw ayay, c255, y
mergewl uvuv, uv, uv
x2 mergewl d, ayay, uvuv

# n counts pairs.
.function cogorc_putline_Y42B
.dest 2 y guint8
.dest 1 u guint8
.dest 1 v guint8
.source 8 s guint8
.temp 4 ayay
.temp 4 uvuv
.temp 2 uv0
.temp 2 uv1
.temp 2 uv
x2 splitlw uvuv, ayay, s
x2 select1wb y, ayay
splitlw uv1, uv0, uvuv
x2 avgub uv, uv0, uv1
splitwb v, u, uv

.function cogorc_getline_Y444
.dest 4 d guint8
.source 1 y guint8
.source 1 u guint8
.source 1 v guint8
.const 1 c255 255
.temp 2 ay
.temp 2 uv
mergebw uv, u, v
mergebw ay, c255, y
mergewl d, ay, uv

.function cogorc_putline_Y444
.dest 1 y guint8
.dest 1 u guint8
.dest 1 v guint8
.source 4 s guint8
.temp 2 ay
.temp 2 uv
splitlw uv, ay, s
select1wb y, ay
splitwb v, u, uv

# n counts pairs; chroma sample i / 2, shared by the four pixels of a group.
.function cogorc_getline_YUV9
.dest 8 d guint8
.source 2 y guint8
.source 1 u guint8
.source 1 v guint8
.const 1 c255 255
.temp 1 tu
.temp 1 tv
.temp 2 uv
.temp 4 ayay
.temp 4 uvuv
loadupdb tu, u
loadupdb tv, v
mergebw uv, tu, tv
x2 mergebw ayay, c255, y
mergewl uvuv, uv, uv
x2 mergewl d, ayay, uvuv

# n counts pairs.
.function cogorc_getline_NV12
.dest 8 d guint8
.source 2 y guint8
.source 2 uv guint8
.const 1 c255 255
.temp 4 ayay
.temp 4 uvuv
x2 mergebw ayay, c255, y
mergewl uvuv, uv, uv
x2 mergewl d, ayay, uvuv

.function cogorc_putline_NV12
.dest 2 y guint8
.dest 2 uv guint8
.source 8 s guint8
.temp 4 ayay
.temp 4 uvuv
.temp 2 uv0
.temp 2 uv1
x2 splitlw uvuv, ayay, s
x2 select1wb y, ayay
splitlw uv1, uv0, uvuv
x2 avgub uv, uv0, uv1

.function cogorc_getline_NV21
.dest 8 d guint8
.source 2 y guint8
.source 2 vu guint8
.const 1 c255 255
.temp 2 uv
.temp 4 ayay
.temp 4 uvuv
swapw uv, vu
x2 mergebw ayay, c255, y
mergewl uvuv, uv, uv
x2 mergewl d, ayay, uvuv

.function cogorc_putline_NV21
.dest 2 y guint8
.dest 2 vu guint8
.source 8 s guint8
.temp 4 ayay
.temp 4 uvuv
.temp 2 uv0
.temp 2 uv1
.temp 2 uv
x2 splitlw uvuv, ayay, s
x2 select1wb y, ayay
splitlw uv1, uv0, uvuv
x2 avgub uv, uv0, uv1
swapw vu, uv

# n counts pixels; chroma sample i / 2.
.function cogorc_getline_A420
.dest 4 d guint8
.source 1 y guint8
.source 1 u guint8
.source 1 v guint8
.source 1 a guint8
.temp 1 tu
.temp 1 tv
.temp 2 ay
.temp 2 uv
loadupdb tu, u
loadupdb tv, v
mergebw uv, tu, tv
mergebw ay, a, y
mergewl d, ay, uv

# n counts pairs.
.function cogorc_putline_A420
.dest 2 y guint8
.dest 1 u guint8
.dest 1 v guint8
.dest 2 a guint8
.source 8 s guint8
.temp 4 ayay
.temp 4 uvuv
.temp 2 uv0
.temp 2 uv1
.temp 2 uv
x2 splitlw uvuv, ayay, s
x2 splitwb y, a, ayay
splitlw uv1, uv0, uvuv
x2 avgub uv, uv0, uv1
splitwb v, u, uv

# --- luma only: chroma unpacks as neutral 128 ---

.function cogorc_getline_Y800
.dest 4 d guint8
.source 1 y guint8
.const 1 c255 255
.const 2 c0x8080 0x8080
.temp 2 ay
mergebw ay, c255, y
mergewl d, ay, c0x8080

.function cogorc_putline_Y800
.dest 1 y guint8
.source 4 s guint8
.temp 2 ay
select0lw ay, s
select1wb y, ay

# Y16 samples are 16-bit words in host order; the 8-bit value is the high byte.
.function cogorc_getline_Y16
.dest 4 d guint8
.source 2 y guint8
.const 1 c255 255
.const 2 c0x8080 0x8080
.temp 1 y8
.temp 2 ay
select1wb y8, y
mergebw ay, c255, y8
mergewl d, ay, c0x8080

.function cogorc_putline_Y16
.dest 2 y guint8
.source 4 s guint8
.const 1 c0 0
.temp 2 ay
.temp 1 y8
select0lw ay, s
select1wb y8, ay
mergebw y, c0, y8

# --- colour matrix of the 8-bit working line ---

# One row of a fixed-point colour matrix: from components 1 to 3 of each working-line pixel,
# out = clamp((k1 * c1 + k2 * c2 + k3 * c3 + offset) >> 8, 0, 255), in 32 bits with an
# arithmetic shift.
.function cogorc_matrix8_row
.dest 1 out guint8
.source 4 s guint8
.param 2 k1
.param 2 k2
.param 2 k3
.param 4 offset
.temp 2 ac1
.temp 2 c23
.temp 1 t8
.temp 2 w
.temp 4 acc
.temp 4 prod
.temp 2 r
splitlw c23, ac1, s
select1wb t8, ac1
convubw w, t8
mulswl acc, w, k1
select0wb t8, c23
convubw w, t8
mulswl prod, w, k2
addl acc, acc, prod
select1wb t8, c23
convubw w, t8
mulswl prod, w, k3
addl acc, acc, prod
addl acc, acc, offset
shrsl acc, acc, 8
convssslw r, acc
convsuswb out, r

# Working-line pixels from the alpha of |s| and three component lines.
.function cogorc_matrix8_merge
.dest 4 d guint8
.source 4 s guint8
.source 1 c1 guint8
.source 1 c2 guint8
.source 1 c3 guint8
.temp 2 ac1
.temp 1 a
.temp 2 c23
select0lw ac1, s
select0wb a, ac1
mergebw ac1, a, c1
mergebw c23, c2, c3
mergewl d, ac1, c23

# --- whole-frame conversions between 8-bit YUV layouts ---
# 2-D kernels take a row stride in bytes after every array; n counts the elements of a line
# and m the lines. Where chroma is reduced, a pair's sample is the average of the pair
# (rounding up) and a 4:2:0 sample comes from the second line of its line pair, as the line
# chain gives them.

.function cogorc_memcpy_2d
.flags 2d
.dest 1 d guint8
.source 1 s guint8
copyb d, s

# Each source chroma line to two destination lines.
.function cogorc_planar_chroma_420_422
.flags 2d
.dest 1 d1 guint8
.dest 1 d2 guint8
.source 1 s guint8
copyb d1, s
copyb d2, s

# Each source chroma sample to a 2 x 2 block; n counts source samples.
.function cogorc_planar_chroma_420_444
.flags 2d
.dest 2 d1 guint8
.dest 2 d2 guint8
.source 1 s guint8
.temp 2 t
mergebw t, s, s
copyw d1, t
copyw d2, t

# Each destination chroma sample from a horizontal pair; n counts destination samples.
.function cogorc_planar_chroma_444_422
.flags 2d
.dest 1 d guint8
.source 2 s guint8
.temp 1 c0
.temp 1 c1
splitwb c1, c0, s
avgub d, c0, c1

# Each source chroma sample to a horizontal pair; n counts source samples.
.function cogorc_planar_chroma_422_444
.flags 2d
.dest 2 d guint8
.source 1 s guint8
mergebw d, s, s

# Two AYUV lines, alpha 255; n counts pixels, chroma sample i / 2.
.function cogorc_convert_I420_AYUV
.dest 4 d1 guint8
.dest 4 d2 guint8
.source 1 y1 guint8
.source 1 y2 guint8
.source 1 u guint8
.source 1 v guint8
.const 1 c255 255
.temp 1 tu
.temp 1 tv
.temp 2 uv
.temp 2 ay
loadupdb tu, u
loadupdb tv, v
mergebw uv, tu, tv
mergebw ay, c255, y1
mergewl d1, ay, uv
mergebw ay, c255, y2
mergewl d2, ay, uv

# Swaps the bytes of each byte pair; n counts pairs of pixels.
.function cogorc_convert_UYVY_YUY2
.flags 2d
.dest 4 d guint8
.source 4 s guint8
x2 swapw d, s

# n pairs to 2n AYUV pixels, alpha 255.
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

# Planar 4:4:4 from n pairs: each chroma sample twice.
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
mergebw u, tu, tu
mergebw v, tv, tv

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
mergebw u, tu, tu
mergebw v, tv, tv

# Per 2 x 2 block of AYUV: four lumas, and the chroma of the block's second line averaged
# over its pair; alpha dropped. n counts pairs, m line pairs.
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
.temp 2 uv0
.temp 2 uv1
.temp 2 uv
x2 select0lw ayay, s1
x2 select1wb y1, ayay
x2 splitlw uvuv, ayay, s2
x2 select1wb y2, ayay
splitlw uv1, uv0, uvuv
x2 avgub uv, uv0, uv1
splitwb v, u, uv

# One packed pair per two AYUV pixels.
.function cogorc_convert_AYUV_YUY2
.flags 2d
.dest 4 d guint8
.source 8 s guint8
.temp 4 ayay
.temp 4 uvuv
.temp 2 yy
.temp 2 uv0
.temp 2 uv1
.temp 2 uv
x2 splitlw uvuv, ayay, s
x2 select1wb yy, ayay
splitlw uv1, uv0, uvuv
x2 avgub uv, uv0, uv1
x2 mergebw d, yy, uv

.function cogorc_convert_AYUV_UYVY
.flags 2d
.dest 4 d guint8
.source 8 s guint8
.temp 4 ayay
.temp 4 uvuv
.temp 2 yy
.temp 2 uv0
.temp 2 uv1
.temp 2 uv
x2 splitlw uvuv, ayay, s
x2 select1wb yy, ayay
splitlw uv1, uv0, uvuv
x2 avgub uv, uv0, uv1
x2 mergebw d, uv, yy

.function cogorc_convert_AYUV_Y42B
.flags 2d
.dest 2 y guint8
.dest 1 u guint8
.dest 1 v guint8
.source 8 s guint8
.temp 4 ayay
.temp 4 uvuv
.temp 2 uv0
.temp 2 uv1
.temp 2 uv
x2 splitlw uvuv, ayay, s
x2 select1wb y, ayay
splitlw uv1, uv0, uvuv
x2 avgub uv, uv0, uv1
splitwb v, u, uv

# Packed pairs from planar 4:4:4, each pair's chroma averaged; n counts pairs.
.function cogorc_convert_Y444_YUY2
.flags 2d
.dest 4 d guint8
.source 2 y guint8
.source 2 u guint8
.source 2 v guint8
.temp 1 u0
.temp 1 u1
.temp 1 v0
.temp 1 v1
.temp 1 tu
.temp 1 tv
.temp 2 uv
splitwb u1, u0, u
avgub tu, u0, u1
splitwb v1, v0, v
avgub tv, v0, v1
mergebw uv, tu, tv
x2 mergebw d, y, uv

.function cogorc_convert_Y444_UYVY
.flags 2d
.dest 4 d guint8
.source 2 y guint8
.source 2 u guint8
.source 2 v guint8
.temp 1 u0
.temp 1 u1
.temp 1 v0
.temp 1 v1
.temp 1 tu
.temp 1 tv
.temp 2 uv
splitwb u1, u0, u
avgub tu, u0, u1
splitwb v1, v0, v
avgub tv, v0, v1
mergebw uv, tu, tv
x2 mergebw d, uv, y

# AYUV pixels from planes, alpha 255; n counts pairs.
.function cogorc_convert_Y42B_AYUV
.flags 2d
.dest 8 d guint8
.source 2 y guint8
.source 1 u guint8
.source 1 v guint8
.const 1 c255 255
.temp 2 uv
.temp 4 ayay
.temp 4 uvuv
mergebw uv, u, v
x2 mergebw ayay, c255, y
mergewl uvuv, uv, uv
x2 mergewl d, ayay, uvuv

# --- BT.470-6 YCbCr to RGB, exactly as the 8-bit colour matrix computes it ---
# R = clamp((298 Y + 409 V - 57068) >> 8), G = clamp((298 Y - 100 U - 208 V + 34707) >> 8),
# B = clamp((298 Y + 516 U - 70870) >> 8). The sums need 18 bits; taking whole multiples of
# 256 out of them leaves remainders that fit in 16 bits, with the same floor:
#   R = Y - 150 + V + ((42 Y + 153 V - 18668) >> 8)       (remainder -18668 ... 31057)
#   G = Y - V + ((42 Y + 48 V - 100 U + 34707) >>> 8)     (remainder 9207 ... 57657)
#   B = Y - 150 + 2 U + ((42 Y + 4 U - 32470) >> 8)       (remainder -32470 ... -20740)
# where >> shifts with sign and >>> without (both by taking the high byte); results clamp to
# 0 ... 255. n counts pixels; alpha is copied, and the bytes are stored in the order the name
# gives.

.function cogorc_convert_AYUV_ARGB
.flags 2d
.dest 4 d guint8
.source 4 s guint8
.const 2 c153 153
.const 2 c42 42
.const 2 c48 48
.const 2 c100 100
.const 2 c150 150
.const 2 cr 46868
.const 2 cg 34707
.const 2 cb 33066
.temp 1 a
.temp 1 t
.temp 2 wy
.temp 2 wu
.temp 2 wv
.temp 2 ty
.temp 2 x
.temp 2 q
.temp 1 r
.temp 1 g
.temp 1 b
.temp 2 lo
.temp 2 hi
splitlw hi, lo, s
splitwb t, a, lo
convubw wy, t
select0wb t, hi
convubw wu, t
select1wb t, hi
convubw wv, t
mullw ty, wy, c42
mullw x, wv, c48
addw x, x, ty
addw x, x, cg
mullw q, wu, c100
subw x, x, q
convhwb t, x
convubw x, t
addw x, x, wy
subw x, x, wv
convsuswb g, x
subw wy, wy, c150
addw q, wu, wu
addw x, q, q
addw x, x, ty
addw x, x, cb
convhwb t, x
convsbw x, t
addw x, x, wy
addw x, x, q
convsuswb b, x
mullw x, wv, c153
addw x, x, ty
addw x, x, cr
convhwb t, x
convsbw x, t
addw x, x, wy
addw x, x, wv
convsuswb r, x
mergebw lo, a, r
mergebw hi, g, b
mergewl d, lo, hi

.function cogorc_convert_AYUV_BGRA
.flags 2d
.dest 4 d guint8
.source 4 s guint8
.const 2 c153 153
.const 2 c42 42
.const 2 c48 48
.const 2 c100 100
.const 2 c150 150
.const 2 cr 46868
.const 2 cg 34707
.const 2 cb 33066
.temp 1 a
.temp 1 t
.temp 2 wy
.temp 2 wu
.temp 2 wv
.temp 2 ty
.temp 2 x
.temp 2 q
.temp 1 r
.temp 1 g
.temp 1 b
.temp 2 lo
.temp 2 hi
splitlw hi, lo, s
splitwb t, a, lo
convubw wy, t
select0wb t, hi
convubw wu, t
select1wb t, hi
convubw wv, t
mullw ty, wy, c42
mullw x, wv, c48
addw x, x, ty
addw x, x, cg
mullw q, wu, c100
subw x, x, q
convhwb t, x
convubw x, t
addw x, x, wy
subw x, x, wv
convsuswb g, x
subw wy, wy, c150
addw q, wu, wu
addw x, q, q
addw x, x, ty
addw x, x, cb
convhwb t, x
convsbw x, t
addw x, x, wy
addw x, x, q
convsuswb b, x
mullw x, wv, c153
addw x, x, ty
addw x, x, cr
convhwb t, x
convsbw x, t
addw x, x, wy
addw x, x, wv
convsuswb r, x
mergebw lo, b, g
mergebw hi, r, a
mergewl d, lo, hi

.function cogorc_convert_AYUV_ABGR
.flags 2d
.dest 4 d guint8
.source 4 s guint8
.const 2 c153 153
.const 2 c42 42
.const 2 c48 48
.const 2 c100 100
.const 2 c150 150
.const 2 cr 46868
.const 2 cg 34707
.const 2 cb 33066
.temp 1 a
.temp 1 t
.temp 2 wy
.temp 2 wu
.temp 2 wv
.temp 2 ty
.temp 2 x
.temp 2 q
.temp 1 r
.temp 1 g
.temp 1 b
.temp 2 lo
.temp 2 hi
splitlw hi, lo, s
splitwb t, a, lo
convubw wy, t
select0wb t, hi
convubw wu, t
select1wb t, hi
convubw wv, t
mullw ty, wy, c42
mullw x, wv, c48
addw x, x, ty
addw x, x, cg
mullw q, wu, c100
subw x, x, q
convhwb t, x
convubw x, t
addw x, x, wy
subw x, x, wv
convsuswb g, x
subw wy, wy, c150
addw q, wu, wu
addw x, q, q
addw x, x, ty
addw x, x, cb
convhwb t, x
convsbw x, t
addw x, x, wy
addw x, x, q
convsuswb b, x
mullw x, wv, c153
addw x, x, ty
addw x, x, cr
convhwb t, x
convsbw x, t
addw x, x, wy
addw x, x, wv
convsuswb r, x
mergebw lo, a, b
mergebw hi, g, r
mergewl d, lo, hi

.function cogorc_convert_AYUV_RGBA
.flags 2d
.dest 4 d guint8
.source 4 s guint8
.const 2 c153 153
.const 2 c42 42
.const 2 c48 48
.const 2 c100 100
.const 2 c150 150
.const 2 cr 46868
.const 2 cg 34707
.const 2 cb 33066
.temp 1 a
.temp 1 t
.temp 2 wy
.temp 2 wu
.temp 2 wv
.temp 2 ty
.temp 2 x
.temp 2 q
.temp 1 r
.temp 1 g
.temp 1 b
.temp 2 lo
.temp 2 hi
splitlw hi, lo, s
splitwb t, a, lo
convubw wy, t
select0wb t, hi
convubw wu, t
select1wb t, hi
convubw wv, t
mullw ty, wy, c42
mullw x, wv, c48
addw x, x, ty
addw x, x, cg
mullw q, wu, c100
subw x, x, q
convhwb t, x
convubw x, t
addw x, x, wy
subw x, x, wv
convsuswb g, x
subw wy, wy, c150
addw q, wu, wu
addw x, q, q
addw x, x, ty
addw x, x, cb
convhwb t, x
convsbw x, t
addw x, x, wy
addw x, x, q
convsuswb b, x
mullw x, wv, c153
addw x, x, ty
addw x, x, cr
convhwb t, x
convsbw x, t
addw x, x, wy
addw x, x, wv
convsuswb r, x
mergebw lo, r, g
mergebw hi, b, a
mergewl d, lo, hi
