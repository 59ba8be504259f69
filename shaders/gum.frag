// The colour lit at the vertices, across the triangle.
precision mediump float;

varying vec4 v_colour;

void main() {
  gl_FragColor = v_colour;
}
