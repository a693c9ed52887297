// Covers the viewport and hands on each pixel's place in the unit square.

layout(location = 0) in vec2 a_Position;
layout(location = 1) in vec2 a_UnitSquare;

out vec2 v_UnitSquare;

void main() {
  gl_Position = vec4(a_Position, 0.0, 1.0);
  v_UnitSquare = a_UnitSquare;
}
