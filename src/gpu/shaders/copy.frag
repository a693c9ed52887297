// Copies Y, Cb and Cr without conversion.

precision highp float;

uniform mediump __samplerExternal2DY2YEXT u_Textures;

in vec2 v_UnitSquare;

layout(yuv) out mediump vec4 o_Yuv;

void main() {
  o_Yuv = texture(u_Textures, v_UnitSquare);
}
