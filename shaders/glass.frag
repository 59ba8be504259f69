// The glass's colour and alpha, lit at its vertices (glass.vtx).
precision mediump float;

varying vec4 v_colour;

void main() {
  gl_FragColor = v_colour;
}
