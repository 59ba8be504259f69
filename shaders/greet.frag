// The greetings picture, added over the frame: black adds nothing.
precision mediump float;

uniform sampler2D s_texture;

varying vec2 v_texcoord;

void main() {
  gl_FragColor = texture2D(s_texture, v_texcoord);
}
