// Clear glass holding water: nearly transparent where we look straight
// through it, brighter towards its silhouette, a streak of lamp light, a
// faint blue tint below the water line and a bright meniscus on it, a
// bright lip round the rim. The glass covers much of the screen, twice, so
// all that changes smoothly across a panel is lit once a vertex; only the
// sharp lines are made here, of floor and abs, which measured cheaper on
// llvmpipe than step and max.
precision mediump float;

varying vec4 v_colour;
varying vec2 v_heights;

void main() {
  // v_heights.x is five times the height above the water line (-48 to 42
  // over the glass), so this is 1 below the line and 0 above it.
  float wet = -floor(v_heights.x * 0.01);
  // A peak of 1 on the water line, 0.2 units wide, and a ramp up to 1 in
  // the last third of a unit below the rim: max(x, 0) is (x + |x|) / 2.
  float meniscus = 1.0 - abs(v_heights.x);
  float lines = 0.5 * (meniscus + abs(meniscus) + v_heights.y + abs(v_heights.y));
  gl_FragColor = v_colour + wet * vec4(-0.17, -0.02, -0.02, 0.04) + lines * vec4(1.0, 1.0, 1.0, 0.45);
}
