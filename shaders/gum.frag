// Pink acrylic gum: wrapped diffuse light for a soft, fleshy look, a
// deeper red where it turns away, and a wet sheen.
precision mediump float;

varying vec3 v_normal;
varying vec3 v_tolight;
varying vec3 v_toeye;

void main() {
  vec3 n = normalize(v_normal);
  vec3 l = normalize(v_tolight);
  vec3 e = normalize(v_toeye);
  vec3 h = normalize(l + e);

  float key = max((dot(n, l) + 0.35) / 1.35, 0.0);
  float fill = max(dot(n, e), 0.0);
  // The 28th power by squaring: cheaper to build and to run than pow.
  float s4 = max(dot(n, h), 0.0);
  s4 *= s4;
  s4 *= s4;
  float s8 = s4 * s4;
  float s16 = s8 * s8;
  float shine = s16 * s8 * s4;

  vec3 pink = vec3(1.00, 0.55, 0.60);
  vec3 deep = vec3(0.66, 0.17, 0.25);
  vec3 colour = mix(deep, pink, 0.35 + 0.65 * fill) * (0.55 + 0.35 * key + 0.45 * fill);
  colour += vec3(1.0, 0.85, 0.85) * shine * 0.45;
  gl_FragColor = vec4(colour, 1.0);
}
