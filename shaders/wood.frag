// Varnished wood under a lamp: a pool of light round the glass, the
// glass's soft shadow, a far lamp's sheen on the varnish behind the glass,
// and the far end of the table lost in the dark.
precision mediump float;

uniform sampler2D s_texture;

varying vec2 v_texcoord;
varying vec2 v_floor;
varying vec2 v_shadow;
varying vec2 v_sheen;
varying vec2 v_along;
varying float v_distance;

const vec2 glass_axis = vec2(0.309, -2.160);

void main() {
  vec3 wood = texture2D(s_texture, v_texcoord).rgb;

  vec2 from_glass = (v_floor - glass_axis) * (1.0 / 16.0);
  float pool = 0.25 + 0.85 / (1.0 + 1.5 * dot(from_glass, from_glass));
  vec2 from_shadow = (v_floor - v_shadow) * (1.0 / 7.0);
  float shadow = 1.0 - 0.45 / (1.0 + 2.5 * dot(from_shadow, from_shadow));

  // The reflection is drawn out towards the viewer, as on any gloss.
  vec2 d = v_floor - v_sheen;
  float along = dot(d, v_along);
  vec2 across = d - along * v_along;
  float spread = dot(across, across) * 0.08 + along * along * 0.004;
  float sheen = 1.0 / (1.0 + spread * spread);

  vec3 colour = wood * pool * shadow + vec3(1.0, 0.80, 0.55) * sheen * 0.5;
  float dark = smoothstep(14.0, 55.0, v_distance);
  gl_FragColor = vec4(colour * (1.0 - dark), 1.0);
}
