// The colour lit at the vertices, across the triangle.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

varying vec4 v_colour;

void main() {
  gl_FragColor = v_colour;
}
