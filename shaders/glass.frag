// Clear glass holding water: nearly transparent where we look straight
// through it, brighter towards its silhouette, a streak of lamp light, a
// faint blue tint below the water line and a bright meniscus on it, a
// bright lip round the rim, and a faint sheen on the inside of the far
// wall above the water, so that it reads as glass beside the room seen
// through the open top. Kept cheap: the glass covers much of the screen,
// twice, so nothing here is normalised per pixel.
precision mediump float;

varying vec3 v_normal;
varying vec3 v_toeye;
varying float v_height;
varying float v_shine;

const float water_line = 4.0;
const float rim = 12.367;

void main() {
  // Either side of the wall may face us (the far side is drawn first);
  // the far side's inside is the one turned away from the camera.
  float towards = dot(v_normal, v_toeye);
  float grazing = 1.0 - abs(towards);
  float edge = grazing * grazing * grazing;

  float level = v_height - water_line;
  float wet = step(level, 0.0);
  float meniscus = max(1.0 - abs(level) * 5.0, 0.0);

  float lip = max(1.0 - (rim - v_height) * 3.0, 0.0);
  float dry_inside = step(towards, 0.0) * (1.0 - wet);
  float sheen = dry_inside * (0.05 + 0.07 * clamp(level / (rim - water_line), 0.0, 1.0));

  vec3 colour = mix(vec3(0.62, 0.72, 0.84), vec3(0.45, 0.70, 0.82), wet);
  colour += vec3(1.0) * (v_shine + meniscus + lip);
  float alpha = 0.035 + 0.04 * wet + 0.5 * edge + 0.6 * v_shine + 0.4 * meniscus + 0.5 * lip + sheen;
  gl_FragColor = vec4(colour, min(alpha, 0.9));
}
