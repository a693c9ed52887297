// Splits each edge of a warp's triangles into 2^TESS_LEVEL parts. Needs an OpenGL ES 3.2 header.

layout(vertices = 3) out;

in vec3 v_Source[];
out vec3 t_Source[];

void main() {
  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;
  t_Source[gl_InvocationID] = v_Source[gl_InvocationID];

  float parts = float(1 << TESS_LEVEL);
  gl_TessLevelInner[0] = parts;
  for (int edge = 0; edge < 3; ++edge) gl_TessLevelOuter[edge] = parts;
}
