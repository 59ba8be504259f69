// Clear glass holding water: nearly transparent where we look straight
// through it, brighter towards its silhouette, a streak of lamp light, a
// faint blue tint below the water line and a bright meniscus on it. Kept
// cheap: the glass covers much of the screen, twice.
precision mediump float;

varying vec3 v_normal;
varying vec3 v_toeye;
varying float v_height;
varying float v_shine;

const float water_line = 4.0;

void main() {
  // Either side of the wall may face us (the far side is drawn first).
  float facing = abs(dot(normalize(v_normal), normalize(v_toeye)));
  float grazing = 1.0 - facing;
  float edge = grazing * grazing * grazing;

  float level = v_height - water_line;
  float wet = step(level, 0.0);
  float meniscus = max(1.0 - abs(level) * 5.0, 0.0);

  vec3 colour = mix(vec3(0.62, 0.72, 0.84), vec3(0.45, 0.70, 0.82), wet);
  colour += vec3(1.0) * (v_shine + meniscus);
  float alpha = 0.035 + 0.04 * wet + 0.5 * edge + 0.6 * v_shine + 0.4 * meniscus;
  gl_FragColor = vec4(colour, min(alpha, 0.9));
}
