// Covers the viewport and maps it into the input by one homography.

layout(location = 0) in vec2 a_Position;
layout(location = 1) in vec2 a_UnitSquare;

// From the unit square to texture coordinates in mode 0, and to input pixels in the other modes.
uniform mat3 u_Matrices;
uniform vec2 u_TexelSize;

// Stays homogeneous until the fragment stage, because only that form is linear across the quad.
out vec3 v_Source;

void main() {
  gl_Position = vec4(a_Position, 0.0, 1.0);
  v_Source = u_Matrices * vec3(a_UnitSquare, 1.0);
#if INTERP_MODE != 0
  v_Source.xy = (v_Source.xy + 0.5 * v_Source.z) * u_TexelSize;
#endif
}
