// Places one node of the warp grid.

layout(location = 0) in vec2 a_Position;
layout(location = 1) in vec2 a_SourcePixel;

uniform vec2 u_TexelSize;

out vec3 v_Source;

void main() {
  gl_Position = vec4(a_Position, 0.0, 1.0);
  v_Source = vec3((a_SourcePixel + 0.5) * u_TexelSize, 1.0);
}
