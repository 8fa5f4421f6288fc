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
