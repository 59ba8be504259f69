// The glass's colour and alpha, lit at its vertices (glass.vtx).
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

varying vec4 v_colour;

void main() {
  gl_FragColor = v_colour;
}
