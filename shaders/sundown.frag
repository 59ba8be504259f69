// The sunset photograph over its eleven seconds: it fades up from black,
// the camera pushes slowly towards the sun, the water shimmers, the sky
// sinks into a deeper, redder dusk, and it fades back to black at the end.
precision mediump float;

uniform sampler2D s_texture;
uniform float u_time;

varying vec2 v_texcoord;

const vec2 sun = vec2(0.60, 0.545);   // where the sun stands in the picture
const float horizon = 0.60;           // the water line, from the top

void main() {
  float progress = clamp(u_time / 11.0, 0.0, 1.0);

  // Push in towards the sun; the focus stays put, so the picture never
  // shows past its edges.
  float zoom = 1.0 + 0.14 * progress;
  vec2 uv = sun + (v_texcoord - sun) / zoom;

  // Ripples run through the reflections, growing towards the viewer.
  float below = uv.y - horizon;
  if (below > 0.0) {
    float wave = sin(below * 150.0 - u_time * 2.2) * sin(uv.x * 19.0 + u_time * 0.6);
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
  colour += vec3(1.0, 0.55, 0.22) * glow * (0.10 + 0.30 * progress);

  // Darker corners, like an old lens.
  vec2 centred = v_texcoord - 0.5;
  colour *= 1.0 - 0.5 * dot(centred, centred) * (0.6 + progress);

  float fade = smoothstep(0.0, 1.6, u_time) * (1.0 - smoothstep(9.6, 10.9, u_time));
  gl_FragColor = vec4(colour * fade, 1.0);
}
