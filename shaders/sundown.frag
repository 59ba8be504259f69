// The sunset photograph over its eleven seconds: it fades up from black,
// the camera pushes slowly towards the sun, the water shimmers, the sky
// sinks into a deeper, redder dusk, and it fades back to black at the end.
// The vertex shader gives the zoomed reading position and the figures of
// the frame.
precision mediump float;

uniform sampler2D s_texture;

varying vec2 v_texcoord;
varying vec2 v_uv;
varying vec2 v_phase;
varying vec4 v_frame;   // progress, glow strength, corner darkening, fade

const vec2 sun = vec2(0.60, 0.545);   // where the sun stands in the picture
const float horizon = 0.60;           // the water line, from the top

void main() {
  float progress = v_frame.x;
  vec2 uv = v_uv;

  // Ripples run through the reflections, growing towards the viewer.
  float below = uv.y - horizon;
  if (below > 0.0) {
    float wave = sin(v_phase.x) * sin(v_phase.y);
    uv.x += wave * 0.006 * below;
  }

  vec3 colour = texture2D(s_texture, uv).rgb;

  // Dusk deepens: blues give way, reds warm, the upper sky darkens.
  float luma = dot(colour, vec3(0.299, 0.587, 0.114));
  vec3 graded = mix(vec3(luma), colour * vec3(1.10, 0.90, 0.78), 1.25);
  float sky_dim = mix(0.62, 1.0, smoothstep(0.05, horizon, uv.y));
  colour = mix(colour, graded * sky_dim, progress);

  // The sun's glow swells as it sets.
  vec2 to_sun = (uv - sun) * vec2(1.333, 1.0);
  float glow = exp(-length(to_sun) * 9.0);
  colour += vec3(1.0, 0.55, 0.22) * glow * v_frame.y;

  // Darker corners, like an old lens.
  vec2 centred = v_texcoord - 0.5;
  colour *= 1.0 - dot(centred, centred) * v_frame.z;

  gl_FragColor = vec4(colour * v_frame.w, 1.0);
}
