// The demo on the desktops users have: a Wayland compositor of the test's
// own (Debian's sway with its headless back-end and the pixman renderer,
// and weston), with the demo drawing natively and through sway's Xwayland. Compositors refuse to
// run as root, so a test run as root runs them and the demo as the user "nobody", in a folder of
// its own that holds the runtime folder and a copy of the demo with its
// assets. Each case skips, saying why, where a program it needs is missing.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "clock.h"
#include "files.h"
#include "pictures.h"
#include "scratch.h"
#include "wait.h"

namespace {

const int output_width = 640, output_height = 360;

void wait_until_seconds(double when) {
  double left = when - seconds_now();
  if (left > 0)
    usleep((useconds_t)(left * 1e6));
}

bool installed(const char* program) {
  std::string path = std::string("/usr/bin/") + program;
  return access(path.c_str(), X_OK) == 0;
}

// The monotonic times (seconds) of the demo's buffer swaps, as the
// preloaded shim wrote them.
std::vector<double> swap_times(const std::string& path) {
  std::vector<double> times;
  std::ifstream in(path);
  long long ns;
  while (in >> ns)
    times.push_back((double)ns / 1e9);
  return times;
}

size_t swaps_between(const std::vector<double>& times, double from, double to) {
  size_t count = 0;
  for (double t : times)
    count += t >= from && t < to;
  return count;
}

// CPU seconds that a process has used, its threads included.
double cpu_seconds(pid_t pid) {
  std::string stat = read_text_file("/proc/" + std::to_string(pid) + "/stat");
  size_t end = stat.rfind(')');
  if (end == std::string::npos)
    return -1;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; i++) {
    if (i == 14)
      utime = std::stoull(field);
    if (i == 15)
      stime = std::stoull(field);
  }
  return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// A session of the desktop's user: a folder of its own holding the
// runtime folder (run/) and a copy of the demo, its assets and the swap
// shim (app/), where the user can read them whatever the folders above
// the build allow.
class user_session {
 public:
  explicit user_session(const char* name) : folder_(name) {
    dir_ = folder_.path;
    as_nobody_ = getuid() == 0;
    std::string copy = "mkdir -p " + dir_ + "/run " + dir_ +
                       "/app && cp -r " DEMO_ASSETS_DIR "/. " DEMO_BINARY_DIR
                       "/demo " SWAP_TIMES_SHIM " " +
                       dir_ + "/app/";
    ok_ = system(copy.c_str()) == 0;
    if (as_nobody_) {
      struct passwd* nobody = getpwnam("nobody");
      ok_ = ok_ && nobody;
      if (nobody) {
        uid_ = nobody->pw_uid;
        gid_ = nobody->pw_gid;
        ok_ = ok_ && system(("chown -R nobody " + dir_).c_str()) == 0;
      }
    }
    chmod((dir_ + "/run").c_str(), 0700);
  }

  bool ok() const { return ok_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Starts argv as the user from folder cwd, with its output in out and
  // an environment of the session's own plus env.
  pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const std::string& out, const std::string& cwd = "") const {
    child_setup session;
    session.environment = {"PATH=/usr/bin:/bin", "HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_ + "/run"};
    session.environment.insert(session.environment.end(), env.begin(), env.end());
    session.clear_environment = true;
    session.output = out;
    session.append = true;
    session.folder = cwd.empty() ? dir_ : cwd;
    session.own_process_group = true;
    if (as_nobody_)
      session.last_step = [uid = uid_, gid = gid_] {
        return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
      };
    return start_child(argv, session);
  }

  // Runs argv as the user to its end (at most 20 s); its output.
  std::string run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  int* status = nullptr) const {
    std::string out = path("command.out");
    unlink(out.c_str());
    int ended = wait_for_exit(spawn(argv, env, out), 20);
    if (status)
      *status = ended;
    return read_text_file(out);
  }

  // Starts the demo from its assets folder, with the times of its swaps
  // written down; the time of its first swap, or -1 when none came within
  // a minute.
  double start_demo(const std::vector<std::string>& env, pid_t* pid) const {
    std::vector<std::string> demo_env = env;
    demo_env.push_back("LD_PRELOAD=" + path("app/" + shim_name()));
    demo_env.push_back("SWAP_TIMES_FILE=" + path("run/swaps"));
    *pid = spawn({"env", "./demo"}, demo_env, path("demo.out"), path("app"));
    if (!eventually([&] { return !swaps().empty(); }, 60))
      return -1;
    return swaps()[0];
  }

  std::vector<double> swaps() const { return swap_times(path("run/swaps")); }

  std::string demo_output() const { return read_text_file(path("demo.out")); }

 private:
  static std::string shim_name() {
    std::string shim = SWAP_TIMES_SHIM;
    return shim.substr(shim.rfind('/') + 1);
  }

  scratch_folder folder_;
  std::string dir_;
  bool as_nobody_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool ok_ = false;
};

// Sway on its headless back-end with one output, of the test's size unless
// told otherwise ("3840x2160", "1280x720 scale 2"). Its Xwayland starts
// with the first X client.
class sway_session : public user_session {
 public:
  explicit sway_session(const std::string& output = std::to_string(output_width) + "x" +
                                                    std::to_string(output_height))
      : user_session("desktop-sway"), output_(output) {}
  ~sway_session() {
    if (pid_ > 0) {
      stop_child(pid_);
    }
  }

  bool start(std::string* why) {
    if (!ok()) {
      *why = "cannot lay out the session's folder";
      return false;
    }
    std::ofstream(path("sway.config"))
        << "output HEADLESS-1 resolution " << output_ << "\n"
        << "xwayland enable\n"
        << "exec sh -c 'echo $WAYLAND_DISPLAY $DISPLAY $SWAYSOCK > " << path("run/ready.new")
        << " && mv " << path("run/ready.new") << " " << path("run/ready") << "'\n";
    pid_ = spawn({"sway", "-c", path("sway.config")},
                 {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"},
                 path("sway.log"));
    std::string ready;
    if (!eventually([&] { return !(ready = read_text_file(path("run/ready"))).empty(); }, 20)) {
      *why = "sway did not start: " + read_text_file(path("sway.log"));
      return false;
    }
    std::istringstream(ready) >> wayland_display_ >> x_display_ >> sway_socket_;
    return true;
  }

  // What the demo's environment needs to draw on the compositor natively,
  // or as an X client of its Xwayland (without VC_DISPLAY it would find
  // sway's socket in the runtime folder and draw natively).
  std::vector<std::string> native_env() const { return {"WAYLAND_DISPLAY=" + wayland_display_}; }
  std::vector<std::string> xwayland_env() const {
    return {"DISPLAY=" + x_display_, "VC_DISPLAY=x11"};
  }

  std::string swaymsg(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"swaymsg"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, {"SWAYSOCK=" + sway_socket_});
  }

  // A screenshot of the whole output, as grim takes it.
  bool screenshot(const std::string& name, rgb_image* shot) const {
    std::string file = path(name + ".png");
    int status = -1;
    std::string said = run({"grim", file}, native_env(), &status);
    if (status != 0)
      fprintf(stderr, "grim: %s\n", said.c_str());
    return status == 0 && read_png_rgb(file, shot);
  }

  // Escape typed on a virtual keyboard. The seat of a compositor with no
  // input devices gains a keyboard only with wtype's own: the pause lets
  // the window take that keyboard before the key comes.
  void type_escape() const { run({"wtype", "-s", "300", "-k", "Escape"}, native_env()); }

 private:
  std::string output_;
  pid_t pid_ = -1;
  std::string wayland_display_, x_display_, sway_socket_;
};

// The fields of the window titled "chompy" in sway's tree, pretty-printed
// one to a line, with its rectangles' as "rect.width" and so on.
std::map<std::string, std::string> chompy_node(const std::string& tree) {
  std::map<std::string, std::string> fields;
  std::vector<std::string> lines;
  std::istringstream in(tree);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  size_t name_line = lines.size();
  for (size_t i = 0; i < lines.size() && name_line == lines.size(); i++)
    if (lines[i].find("\"name\": \"chompy\"") != std::string::npos)
      name_line = i;
  if (name_line == lines.size())
    return fields;
  size_t indent = lines[name_line].find('"');
  auto field_of = [&](size_t i, std::string* key, std::string* value) {
    size_t colon = lines[i].find("\": ");
    if (colon == std::string::npos)
      return false;
    *key = lines[i].substr(lines[i].find('"') + 1, colon - lines[i].find('"') - 1);
    *value = lines[i].substr(colon + 3);
    if (!value->empty() && value->back() == ',')
      value->pop_back();
    if (value->size() >= 2 && (*value)[0] == '"')
      *value = value->substr(1, value->size() - 2);
    return true;
  };
  // Back to the object's start, then forward to its end.
  size_t first = name_line;
  while (first > 0 && lines[first - 1].find('"') >= indent &&
         lines[first - 1].find_first_not_of(' ') >= indent)
    first--;
  std::string object;
  for (size_t i = first; i < lines.size(); i++) {
    size_t at = lines[i].find_first_not_of(' ');
    if (at < indent)
      break;
    std::string key, value;
    if (!field_of(i, &key, &value))
      continue;
    if (at == indent) {
      object = value == "{" ? key + "." : "";
      if (object.empty())
        fields[key] = value;
    } else if (!object.empty() && at == indent + 2) {
      fields[object + key] = value;
    }
  }
  return fields;
}

// The window as full screen leaves it: the whole output (of that logical
// size), no title bar or border inside it.
void expect_full_screen(const std::map<std::string, std::string>& node, const char* shell,
                        int logical_width = output_width, int logical_height = output_height) {
  ASSERT_FALSE(node.empty()) << "no window \"chompy\" in sway's tree";
  EXPECT_EQ(node.at("shell"), shell);
  EXPECT_EQ(node.at("fullscreen_mode"), "1");
  const std::string width = std::to_string(logical_width);
  const std::string height = std::to_string(logical_height);
  for (const char* rect : {"rect", "window_rect"}) {
    std::string r = rect;
    EXPECT_EQ(node.at(r + ".x"), "0") << rect;
    EXPECT_EQ(node.at(r + ".y"), "0") << rect;
    EXPECT_EQ(node.at(r + ".width"), width) << rect;
    EXPECT_EQ(node.at(r + ".height"), height) << rect;
  }
  EXPECT_EQ(node.at("deco_rect.height"), "0");
  // The screen does not blank while the window is up: sway shows the idle
  // inhibitors of Wayland clients in its tree.
  if (std::string(shell) == "xdg_shell") {
    EXPECT_EQ(node.at("inhibit_idle"), "true");
  }
}

// Frames of both scenes at the output's size: the sundown every half
// second, chompy every second and a half.
const std::map<int, rgb_image>& reference_frames(void) {
  static std::map<int, rgb_image> frames;
  if (frames.empty()) {
    frames = rendered_frames(scratch("frames"), output_width, output_height,
                             reference_frame_times(40000));
  }
  return frames;
}

// A screenshot that shows the demo's picture over the whole output: a
// rendered frame of the scene it should show, and far closer to it than
// to any of the other scene.
void expect_scene(const rgb_image& shot, bool photograph, const char* what) {
  const std::map<int, rgb_image>& frames = reference_frames();
  ASSERT_FALSE(frames.empty()) << "the capture tool rendered nothing";
  frame_match sundown = best_match(shot, frames, 0, chompy_from_ms - 1);
  frame_match chompy = best_match(shot, frames, chompy_from_ms, 62000);
  printf("%s: the sundown at %d ms differs by %.1f, chompy at %d ms by %.1f\n", what, sundown.time,
         sundown.difference, chompy.time, chompy.difference);
  if (photograph) {
    // A window with a title bar shows the photograph smaller and lower:
    // a difference of about 12.
    EXPECT_LT(sundown.difference, 6.0) << what;
    EXPECT_LT(2 * sundown.difference, chompy.difference) << what;
  } else {
    EXPECT_LT(chompy.difference, 25.0) << what;
    EXPECT_LT(chompy.difference, sundown.difference) << what;
  }
}

struct buffer_size {
  int width, height;
};

// The sizes of the buffers a client made, from its WAYLAND_DEBUG=client
// log: wl_shm_pool.create_buffer(id, offset, width, height, ...) and
// zwp_linux_buffer_params_v1.create_immed(id, width, height, ...).
std::vector<buffer_size> buffers_made(const std::string& log) {
  std::vector<buffer_size> sizes;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find("-> wl_shm_pool@");
    int skip = 2;  // the id and the offset
    if (at == std::string::npos) {
      at = line.find("-> zwp_linux_buffer_params_v1@");
      skip = 1;
    }
    size_t open = at == std::string::npos ? at : line.find('(', at);
    if (open == std::string::npos ||
        (line.find(".create_buffer(", at) == std::string::npos &&
         line.find(".create_immed(", at) == std::string::npos))
      continue;
    std::istringstream fields(line.substr(open + 1));
    std::string field;
    for (int i = 0; i < skip; i++)
      std::getline(fields, field, ',');
    buffer_size size = {0, 0};
    char comma;
    if (fields >> size.width >> comma >> size.height)
      sizes.push_back(size);
  }
  return sizes;
}

void skip_without(const std::vector<const char*>& programs) {
  for (const char* program : programs)
    if (!installed(program))
      GTEST_SKIP() << program << " is not installed (scripts/install-deps --desktop)";
}

}  // namespace

// The whole run, natively on sway: full screen at 5 s and 30 s, frames at
// the output's refresh; then hidden on another workspace, where it gets no
// frame callbacks, it draws seldom and still ends on time.
TEST(Sway, NativeWindowFillsTheOutputAtItsRefreshAndEndsOnTimeWhenHidden) {
  skip_without({"sway", "grim", "swaymsg"});
  sway_session sway;
  std::string why;
  ASSERT_TRUE(sway.start(&why)) << why;
  pid_t demo;
  double zero = sway.start_demo(sway.native_env(), &demo);
  ASSERT_GE(zero, 0) << sway.demo_output();

  wait_until_seconds(zero + 5);
  rgb_image photo, teeth;
  ASSERT_TRUE(sway.screenshot("photo", &photo));
  expect_full_screen(chompy_node(sway.swaymsg({"-t", "get_tree"})), "xdg_shell");
  wait_until_seconds(zero + 30);
  ASSERT_TRUE(sway.screenshot("teeth", &teeth));
  double visible_cpu_from = seconds_now(), visible_cpu = cpu_seconds(demo);
  wait_until_seconds(zero + 34);
  visible_cpu = (cpu_seconds(demo) - visible_cpu) / (seconds_now() - visible_cpu_from);

  sway.swaymsg({"[app_id=chompy]", "move", "container", "to", "workspace", "2"});
  wait_until_seconds(zero + 38);
  double hidden_cpu_from = seconds_now(), hidden_cpu = cpu_seconds(demo);
  wait_until_seconds(zero + 58);
  hidden_cpu = (cpu_seconds(demo) - hidden_cpu) / (seconds_now() - hidden_cpu_from);

  int status = wait_for_exit(demo, 20);
  double ended = seconds_now() - zero;
  std::vector<double> swaps = sway.swaps();
  double photo_rate = (double)swaps_between(swaps, zero + 1, zero + 10) / 9.0;
  double hidden_rate = (double)swaps_between(swaps, zero + 38, zero + 58) / 20.0;
  printf(
      "sway: %.1f frames a second over the photograph; hidden, %.1f; CPU %.0f%% of a core "
      "shown, %.0f%% hidden; ended %.2f s after the first frame\n",
      photo_rate, hidden_rate, visible_cpu * 100, hidden_cpu * 100, ended);

  expect_scene(photo, true, "sway at 5 s");
  expect_scene(teeth, false, "sway at 30 s");
  EXPECT_EQ(status, 0) << sway.demo_output();
  EXPECT_LE(ended, 63.0);
  // Paced by the compositor: neither faster than the output's 60 Hz nor at
  // half of it. (How close to 60 it comes depends on the machine's load:
  // the figure above.)
  EXPECT_LE(photo_rate, 63.0);
  EXPECT_GE(photo_rate, 45.0);
  EXPECT_LE(hidden_rate, 10.0);
  EXPECT_LT(hidden_cpu, visible_cpu / 2);
}

namespace {

enum class leave_by { escape, close, term };

struct leave_case {
  bool xwayland;
  leave_by how;
  const char* name;
};

}  // namespace

// Each run on a newly started sway, so that through Xwayland the demo is
// its first X client and meets the window manager just as it starts: full
// screen every time, and Escape, the compositor's close and SIGTERM each
// end the run within a second with status 0.
TEST(Sway, FullScreenInEveryRunAndEveryWayOfLeavingEndsWithStatusZero) {
  skip_without({"sway", "grim", "swaymsg", "wtype", "Xwayland"});
  const leave_case cases[] = {
      {false, leave_by::escape, "native, Escape"},
      {false, leave_by::close, "native, close"},
      {false, leave_by::term, "native, SIGTERM"},
      {true, leave_by::escape, "Xwayland, Escape"},
      {true, leave_by::close, "Xwayland, close"},
      {true, leave_by::term, "Xwayland, SIGTERM"},
      {true, leave_by::escape, "Xwayland, Escape again"},
  };
  for (const leave_case& c : cases) {
    SCOPED_TRACE(c.name);
    sway_session sway;
    std::string why;
    ASSERT_TRUE(sway.start(&why)) << why;
    pid_t demo;
    double zero = sway.start_demo(c.xwayland ? sway.xwayland_env() : sway.native_env(), &demo);
    ASSERT_GE(zero, 0) << sway.demo_output();
    wait_until_seconds(zero + 3);

    rgb_image shot;
    ASSERT_TRUE(sway.screenshot("shot", &shot));
    expect_scene(shot, true, c.name);
    expect_full_screen(chompy_node(sway.swaymsg({"-t", "get_tree"})),
                       c.xwayland ? "xwayland" : "xdg_shell");

    double asked = seconds_now();
    if (c.how == leave_by::escape)
      sway.type_escape();
    else if (c.how == leave_by::close)
      sway.swaymsg({"[title=chompy]", "kill"});
    else
      kill(demo, SIGTERM);
    int status = wait_for_exit(demo, 10);
    double took = seconds_now() - asked;
    printf("%s: ended %.2f s after the request, status %d\n", c.name, took, status);
    EXPECT_EQ(status, 0) << sway.demo_output();
    EXPECT_LT(took, c.how == leave_by::escape ? 1.3 : 1.0) << "(Escape includes wtype's pause)";
  }
}

namespace {

struct scaled_output {
  const char* output;  // as sway's config gives it
  int shrink;          // the screenshot's size over the reference frames'
  buffer_size logical;  // the output's size in sway's units
  buffer_size drawn;    // the buffers the demo draws
  bool whole_run;       // or ended by SIGTERM after the last screenshot
  const char* later;    // a size the output takes after the first screenshot, or null
};

// A socket that nothing answers on, as a compositor that ended leaves it.
void leave_stale_socket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  bind(fd, (sockaddr*)&address, sizeof address);
  close(fd);
}

}  // namespace

// Scaled and large outputs: the window shows the whole scene, drawn at
// most at 1920x1080 and scaled by the compositor to fill the output, on
// a compositor that makes the window full screen only once it shows
// something (sway's first configure is 0x0), and still after the output
// changes size (1920x1080 becomes 1280x720 at 5 s). The demo finds sway's
// socket, wayland-1, without WAYLAND_DISPLAY, past a stale wayland-0.
// The CPU time a frame is printed for each size: 3840x2160 should cost
// about what 1920x1080 does.
TEST(Sway, ScaledAndLargeOutputsShowTheWholeSceneDrawnAtMost1080p) {
  skip_without({"sway", "grim", "swaymsg"});
  const scaled_output outputs[] = {
      {"1280x720 scale 2", 2, {640, 360}, {1280, 720}, false, nullptr},
      {"1920x1080", 3, {1920, 1080}, {1920, 1080}, false, "1280x720"},
      {"3840x2160", 6, {3840, 2160}, {1920, 1080}, true, nullptr},
  };
  for (const scaled_output& o : outputs) {
    SCOPED_TRACE(o.output);
    sway_session sway(o.output);
    std::string why;
    ASSERT_TRUE(sway.start(&why)) << why;
    leave_stale_socket(sway.path("run/wayland-0"));
    pid_t demo;
    double zero = sway.start_demo({"WAYLAND_DEBUG=client"}, &demo);
    ASSERT_GE(zero, 0) << sway.demo_output();

    rgb_image photo, later, teeth;
    wait_until_seconds(zero + 5);
    ASSERT_TRUE(sway.screenshot("photo", &photo));
    expect_full_screen(chompy_node(sway.swaymsg({"-t", "get_tree"})), "xdg_shell",
                       o.logical.width, o.logical.height);
    // A later size changes only how sway scales the same buffers: the
    // photograph still fills the output.
    if (o.later) {
      sway.swaymsg({"output", "HEADLESS-1", "resolution", o.later});
      wait_until_seconds(zero + 7);
      ASSERT_TRUE(sway.screenshot("later", &later));
    }
    wait_until_seconds(zero + 15);
    double cpu_from = cpu_seconds(demo);
    size_t swaps_from = sway.swaps().size();
    wait_until_seconds(zero + 30);
    double cpu = cpu_seconds(demo) - cpu_from;
    size_t frames = sway.swaps().size() - swaps_from;
    ASSERT_TRUE(sway.screenshot("teeth", &teeth));
    if (!o.whole_run)
      kill(demo, SIGTERM);
    int status = wait_for_exit(demo, o.whole_run ? 50 : 10);
    double ended = seconds_now() - zero;

    printf("%s: %.1f ms of CPU a frame over the teeth (%zu frames), ended %.2f s after the first "
           "frame\n",
           o.output, frames ? cpu * 1000 / (double)frames : 0.0, frames, ended);
    EXPECT_EQ(photo.width, output_width * o.shrink);
    expect_scene(shrunk(photo, o.shrink), true, "at 5 s");
    if (o.later) {
      EXPECT_EQ(later.width * output_height, later.height * output_width);
      expect_scene(shrunk(later, later.width / output_width), true, o.later);
    }
    expect_scene(shrunk(teeth, teeth.width / output_width), false, "at 30 s");

    std::string log = sway.demo_output();
    std::vector<buffer_size> buffers = buffers_made(log);
    size_t drawn = 0;
    for (const buffer_size& b : buffers) {
      if (b.width == 1 && b.height == 1)
        continue;  // the black pixel shown until sway makes the window full screen
      EXPECT_EQ(b.width, o.drawn.width);
      EXPECT_EQ(b.height, o.drawn.height);
      drawn++;
    }
    EXPECT_GT(drawn, 0u) << "no buffers in the demo's WAYLAND_DEBUG log";
    EXPECT_EQ(status, 0) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    if (o.whole_run) {
      EXPECT_LE(ended, 63.5);
    }
  }
}

namespace {

// The first X display number from 60 on that no server holds.
int free_x_display_number(void) {
  int number = 60;
  while (access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0)
    number++;
  return number;
}

// Weston with its X11 back-end in an X server of the test's own (Xvfb), as
// a window of the output's size: keys pressed on that X server (xdotool)
// reach the Wayland clients as a real keyboard's would. Or, given a scale,
// on its headless back-end with an output of the test's logical size at
// that scale (no keys there). Its screenshot client needs weston's --debug.
class weston_session : public user_session {
 public:
  explicit weston_session(int headless_scale = 0)
      : user_session("desktop-weston"), headless_scale_(headless_scale) {}
  ~weston_session() {
    for (pid_t pid : {weston_, xvfb_})
      stop_child(pid);
  }

  bool start(std::string* why) {
    if (!ok()) {
      *why = "cannot lay out the session's folder";
      return false;
    }
    std::vector<std::string> weston = {"weston", "--use-pixman", "--idle-time=0", "--debug",
                                       "--socket=wayland-chompy",
                                       "--width=" + std::to_string(output_width),
                                       "--height=" + std::to_string(output_height)};
    if (headless_scale_ > 0) {
      weston.push_back("--backend=headless-backend.so");
      weston.push_back("--scale=" + std::to_string(headless_scale_));
      weston_ = spawn(weston, {}, path("weston.log"));
    } else {
      x_display_ = ":" + std::to_string(free_x_display_number());
      std::string size = std::to_string(output_width) + "x" + std::to_string(output_height);
      xvfb_ = spawn({"Xvfb", x_display_, "-screen", "0", size + "x24", "-nolisten", "tcp"}, {},
                    path("xvfb.log"));
      std::string x_socket = "/tmp/.X11-unix/X" + x_display_.substr(1);
      if (!eventually([&] { return access(x_socket.c_str(), F_OK) == 0; }, 10)) {
        *why = "Xvfb did not start: " + read_text_file(path("xvfb.log"));
        return false;
      }
      weston.push_back("--backend=x11-backend.so");
      weston_ = spawn(weston, {"DISPLAY=" + x_display_}, path("weston.log"));
    }
    // The desktop shell's panel is up once its client has connected.
    if (!eventually([&] { return access(path("run/wayland-chompy").c_str(), F_OK) == 0; }, 20)) {
      *why = "weston did not start: " + read_text_file(path("weston.log"));
      return false;
    }
    return true;
  }

  std::vector<std::string> native_env() const { return {"WAYLAND_DISPLAY=wayland-chompy"}; }

  bool screenshot(rgb_image* shot) const {
    run({"sh", "-c",
         "rm -f wayland-screenshot-*.png && weston-screenshooter && "
         "mv wayland-screenshot-*.png screenshot.png"},
        native_env());
    return read_png_rgb(path("screenshot.png"), shot);
  }

  void type_escape() const { run({"xdotool", "key", "Escape"}, {"DISPLAY=" + x_display_}); }

 private:
  int headless_scale_;
  pid_t xvfb_ = -1, weston_ = -1;
  std::string x_display_;
};

}  // namespace

TEST(Weston, WindowFillsTheOutputAndEscapeEndsTheRun) {
  skip_without({"weston", "weston-screenshooter", "Xvfb", "xdotool"});
  weston_session weston;
  std::string why;
  ASSERT_TRUE(weston.start(&why)) << why;
  pid_t demo;
  double zero = weston.start_demo(weston.native_env(), &demo);
  ASSERT_GE(zero, 0) << weston.demo_output();
  wait_until_seconds(zero + 3);

  rgb_image shot;
  ASSERT_TRUE(weston.screenshot(&shot)) << read_text_file(weston.path("command.out"));
  expect_scene(shot, true, "weston at 3 s");

  double asked = seconds_now();
  weston.type_escape();
  int status = wait_for_exit(demo, 10);
  double took = seconds_now() - asked;
  printf("weston: ended %.2f s after Escape, status %d\n", took, status);
  EXPECT_EQ(status, 0) << weston.demo_output();
  EXPECT_LT(took, 1.0);
}

// Weston's output at scale 2 (a 4K screen is usually run so): the window
// is full screen at once (weston's first configure has its size), drawn
// at the output's pixels and showing the whole scene.
TEST(Weston, ScaledOutputShowsTheWholeScene) {
  skip_without({"weston", "weston-screenshooter"});
  weston_session weston(2);
  std::string why;
  ASSERT_TRUE(weston.start(&why)) << why;
  pid_t demo;
  std::vector<std::string> env = weston.native_env();
  env.push_back("WAYLAND_DEBUG=client");
  double zero = weston.start_demo(env, &demo);
  ASSERT_GE(zero, 0) << weston.demo_output();
  wait_until_seconds(zero + 3);

  rgb_image shot;
  ASSERT_TRUE(weston.screenshot(&shot)) << read_text_file(weston.path("command.out"));
  EXPECT_EQ(shot.width, 2 * output_width);
  expect_scene(shrunk(shot, 2), true, "weston at scale 2, at 3 s");
  kill(demo, SIGTERM);
  EXPECT_EQ(wait_for_exit(demo, 10), 0);
  std::vector<buffer_size> buffers = buffers_made(weston.demo_output());
  ASSERT_FALSE(buffers.empty()) << "no buffers in the demo's WAYLAND_DEBUG log";
  for (const buffer_size& b : buffers) {
    EXPECT_EQ(b.width, 2 * output_width);
    EXPECT_EQ(b.height, 2 * output_height);
  }
}
