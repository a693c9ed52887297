// Fills the viewport with the stamp of frame_stamp.h. A YUV target cannot be written in luma alone, so the chroma under
// the stamp turns neutral.

precision highp float;
precision highp int;

const int kStampBits = 16;
const float kNeutralChroma = 128.0 / 255.0;

uniform int u_FrameIndex;

in vec2 v_UnitSquare;

layout(yuv) out mediump vec4 o_Yuv;

void main() {
  int bit = kStampBits - 1 - int(v_UnitSquare.x * float(kStampBits));
  o_Yuv = vec4(float((u_FrameIndex >> bit) & 1), kNeutralChroma, kNeutralChroma, 1.0);
}
