// Places the vertices that warp.tesc asked for. Needs an OpenGL ES 3.2 header.

layout(triangles, equal_spacing) in;

in vec3 t_Source[];
out vec3 v_Source;

void main() {
  gl_Position = mat3x4(gl_in[0].gl_Position, gl_in[1].gl_Position, gl_in[2].gl_Position) * gl_TessCoord;
  v_Source = mat3(t_Source[0], t_Source[1], t_Source[2]) * gl_TessCoord;
}
