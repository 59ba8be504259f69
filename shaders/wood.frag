// Varnished wood under a lamp: a pool of light round the glass, the
// glass's soft shadow, a far lamp's sheen on the varnish behind the glass,
// and the far end of the table lost in the dark. The table fills half the
// screen, so the vertex shader hands over every distance already scaled
// (each changes linearly across the quad), leaving a few operations a
// pixel.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D s_texture;

varying vec2 v_texcoord;
varying vec2 v_from_glass;    // from the glass's axis, scaled for the pool
varying vec2 v_from_shadow;   // from the shadow's middle, scaled for its size
varying vec2 v_from_sheen;    // across and along the sheen, scaled for its spread
varying float v_far;          // 0 where the dark begins, 1 where it is whole

void main() {
  vec3 wood = texture2D(s_texture, v_texcoord).rgb;
  float pool = 0.25 + 0.85 / (1.0 + dot(v_from_glass, v_from_glass));
  float shadow = 1.0 - 0.45 / (1.0 + dot(v_from_shadow, v_from_shadow));
  float spread = dot(v_from_sheen, v_from_sheen);
  float sheen = 0.5 / (1.0 + spread * spread);
  // smoothstep's curve; the clamp to 0..1 is made of abs, which measured
  // cheaper on llvmpipe than clamp.
  float far = 0.5 + 0.5 * (abs(v_far) - abs(v_far - 1.0));
  float light = 1.0 - far * far * (3.0 - 2.0 * far);
  gl_FragColor = vec4(wood * (pool * shadow * light) + vec3(1.0, 0.80, 0.55) * (sheen * light), 1.0);
}
