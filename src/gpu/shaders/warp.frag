// Samples the input at a homogeneous texture coordinate. Y, Cb and Cr pass through without conversion.
// INTERP_MODE 0 is bilinear; 1 filters luma with Catmull-Rom, and 2 does the same with gathers.

precision highp float;

uniform mediump __samplerExternal2DY2YEXT u_Textures;
uniform vec2 u_TexelSize;

in vec3 v_Source;

layout(yuv) out mediump vec4 o_Yuv;

#if INTERP_MODE != 0

// The luma of the 2 x 2 texels that meet at a corner, in the order of textureGather.
vec4 lumaAround(vec2 corner) {
#if INTERP_MODE == 1
  return vec4(texture(u_Textures, (corner + vec2(-0.5, 0.5)) * u_TexelSize).x,
              texture(u_Textures, (corner + vec2(0.5, 0.5)) * u_TexelSize).x,
              texture(u_Textures, (corner + vec2(0.5, -0.5)) * u_TexelSize).x,
              texture(u_Textures, (corner + vec2(-0.5, -0.5)) * u_TexelSize).x);
#else
  return textureGather(u_Textures, corner * u_TexelSize, 0);
#endif
}

float weighQuad(vec2 corner, vec2 across, vec2 down) {
  return dot(lumaAround(corner), across.xyyx * down.yyxx);
}

vec4 catmullRomWeights(float t) {
  return vec4(t * (-0.5 + t * (1.0 - 0.5 * t)), 1.0 + t * t * (-2.5 + 1.5 * t),
              t * (0.5 + t * (2.0 - 1.5 * t)), t * t * (-0.5 + 0.5 * t));
}

float bicubicLuma(vec2 coordinate) {
  vec2 pixel = coordinate / u_TexelSize - 0.5;
  vec2 corner = floor(pixel);
  vec4 across = catmullRomWeights(pixel.x - corner.x);
  vec4 down = catmullRomWeights(pixel.y - corner.y);
  return weighQuad(corner, across.xy, down.xy) + weighQuad(corner + vec2(2.0, 0.0), across.zw, down.xy) +
         weighQuad(corner + vec2(0.0, 2.0), across.xy, down.zw) + weighQuad(corner + 2.0, across.zw, down.zw);
}

#endif

void main() {
  vec2 coordinate = v_Source.xy / v_Source.z;
  o_Yuv = texture(u_Textures, coordinate);
#if INTERP_MODE != 0
  o_Yuv.x = bicubicLuma(coordinate);
#endif
}
