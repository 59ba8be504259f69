/*
 * Turns triangle strips into a picture held in memory and saves it as a PNG. A picture is made
 * once and can then be drawn into view by view, since its colours and depths persist between
 * calls. Each strip is split into triangles, moved into eye space, clipped at the near plane,
 * projected, and shaded pixel by pixel against the depth buffer. Colours stay unclamped until the
 * picture is written.
 */
#include "preview.h"

#include <stdint.h>

#include <utility>

#include "png_write.h"

preview_image preview_make(int width, int height, vec3 background) {
  preview_image img;
  img.width = width;
  img.height = height;
  img.rgb.assign((size_t)width * height, background);
  img.depth.assign((size_t)width * height, 1e30);
  return img;
}

namespace {

struct camera {
  vec3 eye, right, up, back;  // back: from the centre towards the eye
  double focal, aspect;
  const preview_view* view;
};

struct eye_vertex {
  vec3 e;  // eye space: x right, y up, looking down -z
  vec3 n;  // world normal
  vec3 w;  // world position
};

// Clipping here keeps w in raster away from zero, so its reciprocal stays finite.
const double NEAR = 0.5;

vec3 to_eye(const camera& c, vec3 p) {
  vec3 d = p - c.eye;
  return v3(dot(d, c.right), dot(d, c.up), dot(d, c.back));
}

vec3 shade(const camera& c, const preview_object& obj, const eye_vertex& v) {
  vec3 n = normalize(v.n);
  vec3 to_eye_dir = normalize(c.eye - v.w);
  if (dot(n, to_eye_dir) < 0)
    n = n * -1.0;  // the inside of the glass seen through its front
  // Both lights are built from the camera's axes, so they follow the view and light each shot
  // alike.
  vec3 key = normalize(c.right * 0.5 + c.up * 0.8 + c.back * 0.6);
  vec3 fill = normalize(c.right * -0.7 + c.up * 0.1 + c.back * 0.5);
  double diffuse = fmax(dot(n, key), 0.0) * 0.75 + fmax(dot(n, fill), 0.0) * 0.25 + 0.18;
  vec3 half = normalize(key + to_eye_dir);
  double shine = pow(fmax(dot(n, half), 0.0), 40.0) * 0.35;
  return obj.colour * diffuse + v3(shine, shine, shine);
}

void raster(preview_image* img, const camera& c, const preview_object& obj, eye_vertex tri[3]) {
  const preview_view& v = *c.view;
  double sx[3], sy[3], iw[3];
  for (int i = 0; i < 3; i++) {
    double w = -tri[i].e.z;
    iw[i] = 1.0 / w;
    sx[i] = v.x0 + (0.5 + 0.5 * tri[i].e.x * c.focal / c.aspect * iw[i]) * v.width;
    sy[i] = v.y0 + (0.5 - 0.5 * tri[i].e.y * c.focal * iw[i]) * v.height;
  }
  // Picture rows run downwards, so a counter-clockwise front has a negative
  // signed area here.
  double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
  // Besides back faces, this drops the zero-area triangles made by repeated strip vertices, which
  // would divide by zero below.
  if (area >= 0)
    return;
  // The clamp keeps a shot out of its neighbours; the view's rectangle must itself lie inside the
  // picture, as pixels are not checked against the picture's size.
  int xmin = (int)fmax(floor(fmin(sx[0], fmin(sx[1], sx[2]))), v.x0);
  int xmax = (int)fmin(ceil(fmax(sx[0], fmax(sx[1], sx[2]))), v.x0 + v.width - 1);
  int ymin = (int)fmax(floor(fmin(sy[0], fmin(sy[1], sy[2]))), v.y0);
  int ymax = (int)fmin(ceil(fmax(sy[0], fmax(sy[1], sy[2]))), v.y0 + v.height - 1);
  for (int y = ymin; y <= ymax; y++)
    for (int x = xmin; x <= xmax; x++) {
      double px = x + 0.5, py = y + 0.5;
      // Inside a front face the sub-areas are negative like the whole area, so the weights come
      // out positive.
      double b0 = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
      double b1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
      double b2 = 1.0 - b0 - b1;
      if (b0 < 0 || b1 < 0 || b2 < 0)
        continue;
      // 1 / w varies linearly across the screen and w does not, hence the weighting. Halfway on
      // screen between corners at w = 1 and w = 3, the depth is 1 / (0.5 + 0.1667) = 1.5, not 2.
      double p0 = b0 * iw[0], p1 = b1 * iw[1], p2 = b2 * iw[2], sum = p0 + p1 + p2;
      double depth = 1.0 / sum;
      size_t at = (size_t)y * img->width + x;
      if (depth >= img->depth[at])
        continue;
      eye_vertex f;
      f.n = (tri[0].n * p0 + tri[1].n * p1 + tri[2].n * p2) * (1.0 / sum);
      f.w = (tri[0].w * p0 + tri[1].w * p1 + tri[2].w * p2) * (1.0 / sum);
      vec3 colour = shade(c, obj, f);
      if (obj.alpha >= 1.0) {
        img->rgb[at] = colour;
        img->depth[at] = depth;
      } else {
        // Depth is left alone, so a blended far side can't hide the near side drawn after it.
        img->rgb[at] = img->rgb[at] * (1.0 - obj.alpha) + colour * obj.alpha;
      }
    }
}

// Clips a triangle against the near plane and draws what is left.
void draw_triangle(preview_image* img, const camera& c, const preview_object& obj, const eye_vertex in[3]) {
  // One plane cuts a triangle to at most four corners; with none in front, n stays 0 and nothing
  // is drawn.
  eye_vertex poly[4];
  int n = 0;
  for (int i = 0; i < 3; i++) {
    const eye_vertex& a = in[i];
    const eye_vertex& b = in[(i + 1) % 3];
    bool ain = -a.e.z >= NEAR, bin = -b.e.z >= NEAR;
    if (ain)
      poly[n++] = a;
    if (ain != bin) {
      // From z = -1 to z = 0, t = (-0.5 + 1) / 1 = 0.5. The ends lie on opposite sides, so the
      // divisor can't be zero.
      double t = (-NEAR - a.e.z) / (b.e.z - a.e.z);
      poly[n++] = eye_vertex{lerp(a.e, b.e, t), lerp(a.n, b.n, t), lerp(a.w, b.w, t)};
    }
  }
  for (int i = 1; i + 1 < n; i++) {
    eye_vertex tri[3] = {poly[0], poly[i], poly[i + 1]};
    raster(img, c, obj, tri);
  }
}

void draw_object(preview_image* img, const camera& c, const preview_object& obj, bool cull_front) {
  const std::vector<preview_vertex>& s = obj.strip;
  for (size_t i = 0; i + 2 < s.size(); i++) {
    size_t a = i, b = i + 1, k = i + 2;
    if (i & 1)
      a = i + 1, b = i;
    // Reversing the winding makes raster discard the fronts and keep the backs.
    if (cull_front)
      std::swap(a, b);
    eye_vertex tri[3];
    size_t idx[3] = {a, b, k};
    for (int j = 0; j < 3; j++)
      tri[j] = eye_vertex{to_eye(c, s[idx[j]].pos), s[idx[j]].norm, s[idx[j]].pos};
    draw_triangle(img, c, obj, tri);
  }
}

}  // namespace

// Opaque objects go first so that their depths can hide glass behind them. The view must not point
// straight up or down, or the cross product for right vanishes.
void preview_draw(preview_image* img, const preview_view& view, const std::vector<preview_object>& objects) {
  camera c;
  c.view = &view;
  c.eye = view.eye;
  c.back = normalize(view.eye - view.centre);
  c.right = normalize(cross(v3(0, 1, 0), c.back));
  c.up = cross(c.back, c.right);
  // Dividing by 360 halves the angle as well as converting it: 60 degrees gives 1 / tan(30
  // degrees), about 1.732.
  c.focal = 1.0 / tan(view.fov_degrees * PI / 360.0);
  c.aspect = (double)view.width / view.height;
  for (const preview_object& o : objects)
    if (o.alpha >= 1.0)
      draw_object(img, c, o, false);
  // Glass: the far side first, then the near side, as the demo draws it.
  for (const preview_object& o : objects)
    if (o.alpha < 1.0) {
      draw_object(img, c, o, true);
      draw_object(img, c, o, false);
    }
}

bool preview_write_png(const preview_image* img, const char* filename) {
  std::vector<uint8_t> rgb(img->rgb.size() * 3);
  for (size_t i = 0; i < img->rgb.size(); i++) {
    vec3 p = img->rgb[i];
    // Highlights can exceed 1, so clamping comes before the cast; adding 0.5 rounds to nearest.
    rgb[3 * i + 0] = (uint8_t)(clampd(p.x, 0, 1) * 255.0 + 0.5);
    rgb[3 * i + 1] = (uint8_t)(clampd(p.y, 0, 1) * 255.0 + 0.5);
    rgb[3 * i + 2] = (uint8_t)(clampd(p.z, 0, 1) * 255.0 + 0.5);
  }
  return png_write_file(filename, png_picture(img->width, img->height, rgb.data()));
}
