// Glazed ivory: the key light from behind and above, a soft fill from the
// camera, a sharp highlight, and the flash colour laid on top (black adds
// nothing, so untinted teeth stay plain ivory).
precision mediump float;

uniform vec4 u_toothcolour;

varying vec3 v_normal;
varying vec3 v_tolight;
varying vec3 v_toeye;

void main() {
  vec3 n = normalize(v_normal);
  vec3 l = normalize(v_tolight);
  vec3 e = normalize(v_toeye);
  vec3 h = normalize(l + e);

  float key = max(dot(n, l), 0.0);
  // Clamped: the dot of two unit vectors can round to just over 1, and
  // the rim below wants 1 - fill in 0..1.
  float fill = clamp(dot(n, e), 0.0, 1.0);
  // Powers by squaring (here the 48th): cheaper to build and to run than
  // pow, and no NaN to guard against.
  float s16 = max(dot(n, h), 0.0);
  s16 *= s16;
  s16 *= s16;
  s16 *= s16;
  s16 *= s16;
  float s32 = s16 * s16;
  float shine = s32 * s16;
  float away = 1.0 - fill;
  float rim = away * away * away;

  vec3 ivory = vec3(0.97, 0.93, 0.82);
  vec3 tint = u_toothcolour.rgb;
  float flash = max(max(tint.r, tint.g), tint.b);
  // The flash glows through the enamel, strongest where the tooth faces
  // us; the ivory gives way to it so that its colour stays vivid.
  vec3 colour = ivory * (0.30 + 0.45 * key + 0.65 * fill + 0.20 * rim) * (1.0 - 0.65 * flash);
  colour += tint * (0.45 + 0.75 * fill);
  colour += vec3(1.0, 0.98, 0.92) * shine * 0.8;
  gl_FragColor = vec4(colour, 1.0 - u_toothcolour.a);
}
