// The sunset photograph over its eleven seconds: it fades up from black,
// the camera pushes slowly towards the sun, the water shimmers, the sky
// sinks into a deeper, redder dusk, and it fades back to black at the end.
// The vertex shader gives the zoomed reading position and the figures of
// the frame; the picture's alpha channel holds the sun's glow (1 - glow,
// so that an opaque picture has none). Kept to a few operations a pixel:
// the picture fills the screen.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D s_texture;

varying vec2 v_texcoord;
varying vec2 v_uv;
varying vec2 v_phase;
varying vec4 v_frame;   // progress, glow strength, corner darkening, fade

const float horizon = 0.60;   // the water line, from the top

// A sine wave of period one made of two parabolas: close enough for
// ripples, and far cheaper than sin.
float wave(float t) {
  float x = 2.0 * fract(t) - 1.0;
  return 4.0 * x * (abs(x) - 1.0);
}

void main() {
  float progress = v_frame.x;
  vec2 uv = v_uv;

  // Ripples run through the reflections, growing towards the viewer.
  float below = max(uv.y - horizon, 0.0);
  uv.x += wave(v_phase.x) * wave(v_phase.y) * 0.006 * below;

  vec4 texel = texture2D(s_texture, uv);
  vec3 colour = texel.rgb;

  // Dusk deepens: blues give way, reds warm, the upper sky darkens.
  float luma = dot(colour, vec3(0.299, 0.587, 0.114));
  vec3 graded = mix(vec3(luma), colour * vec3(1.10, 0.90, 0.78), 1.25);
  float sky_dim = mix(0.62, 1.0, smoothstep(0.05, horizon, uv.y));
  colour = mix(colour, graded * sky_dim, progress);

  // The sun's glow swells as it sets.
  colour += vec3(1.0, 0.55, 0.22) * (1.0 - texel.a) * v_frame.y;

  // Darker corners, like an old lens.
  vec2 centred = v_texcoord - 0.5;
  colour *= 1.0 - dot(centred, centred) * v_frame.z;

  gl_FragColor = vec4(colour * v_frame.w, 1.0);
}
