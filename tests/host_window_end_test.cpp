// How a window run of walkdemo ends (needs a display; run under xvfb-run): closing the window at
// the start screen, Ctrl+C in its terminal, a signal, the display server destroying the window;
// the terminal it ran in is as it was afterwards, and a run started in the background leaves
// the terminal alone. walkdemo runs as a child process, in a pseudo-terminal where the terminal
// matters; the window is found by its _NET_WM_PID and closed as a window manager closes it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include "tests/walkdemo_process.h"

// Xlib last: its macros (None, Bool, Status) would clash with the other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool have_display() {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const char* d = std::getenv("DISPLAY");
  return d != nullptr && *d != '\0';
}

// Windows come and go while the tree is walked: their errors are expected.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

class X {
 public:
  // A virtual X server that resets when its last client leaves refuses connections for a
  // moment; the connection is tried again for up to two seconds.
  X() {
    for (int i = 0; i < 40 && d_ == nullptr; ++i) {
      d_ = XOpenDisplay(nullptr);
      if (d_ == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XSetErrorHandler(ignore_x_error);
  }
  ~X() {
    if (d_) XCloseDisplay(d_);
  }
  X(const X&) = delete;
  X& operator=(const X&) = delete;
  bool ok() const { return d_ != nullptr; }

  // The top-level window of process `pid`, or 0.
  Window window_of(pid_t pid) {
    const Atom pid_atom = XInternAtom(d_, "_NET_WM_PID", False);
    std::vector<Window> todo = {DefaultRootWindow(d_)};
    while (!todo.empty()) {
      const Window w = todo.back();
      todo.pop_back();
      Atom type = None;
      int format = 0;
      unsigned long n = 0, left = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d_, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &left,
                             &data) == Success &&
          data != nullptr) {
        const long value = n == 1 && format == 32 ? *reinterpret_cast<long*>(data) : -1;
        XFree(data);
        if (value == pid) return w;
      }
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (XQueryTree(d_, w, &root, &parent, &children, &count) != 0 && children != nullptr) {
        todo.insert(todo.end(), children, children + count);
        XFree(children);
      }
    }
    return 0;
  }

  // Waits at most 20 s for the window of `pid`.
  Window wait_for_window(pid_t pid) {
    const auto until = Clock::now() + 20s;
    while (Clock::now() < until) {
      if (const Window w = window_of(pid)) return w;
      std::this_thread::sleep_for(20ms);
    }
    return 0;
  }

  // What a window manager sends when the window's close button is pressed.
  void ask_to_close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, w, False, NoEventMask, &e);
    XFlush(d_);
  }

  void destroy(Window w) {
    XDestroyWindow(d_, w);
    XFlush(d_);
  }

  // Resizes `w` as another client may (xdotool windowsize), past any window manager.
  void resize(Window w, unsigned width, unsigned height) {
    XResizeWindow(d_, w, width, height);
    XSync(d_, False);
  }

  // The size of `w` now.
  std::pair<int, int> size(Window w) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d_, w, &a) == 0) return {0, 0};
    return {a.width, a.height};
  }

 private:
  Display* d_ = nullptr;
};

// A terminal in its ordinary line mode: echo, line editing, Ctrl+C raises SIGINT.
termios ordinary_terminal() {
  termios t{};
  t.c_iflag = ICRNL | IXON;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD | B38400;
  t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
  t.c_cc[VINTR] = 3;
  t.c_cc[VQUIT] = 28;
  t.c_cc[VERASE] = 127;
  t.c_cc[VKILL] = 21;
  t.c_cc[VEOF] = 4;
  t.c_cc[VMIN] = 1;
  t.c_cc[VSUSP] = 26;
  return t;
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// walkdemo in a pseudo-terminal of its own, as a shell runs it: in the foreground process group,
// or (`background`) in a group of its own, as `walkdemo &` does. In the background the process
// in between reports 99 if walkdemo was stopped by the terminal, else walkdemo's status.
class PtyRun {
 public:
  PtyRun(const fs::path& dir, bool background) {
    int go[2], report[2];
    if (pipe(go) != 0 || pipe(report) != 0) return;
    termios t = ordinary_terminal();
    winsize size{25, 80, 0, 0};
    pid_ = forkpty(&master_, nullptr, &t, &size);
    if (pid_ == 0) {
      char b;
      close(go[1]);
      close(report[0]);
      if (read(go[0], &b, 1) != 1) _exit(120);
      if (chdir(dir.c_str()) != 0) _exit(121);
      const std::string exe = walkdemo_test::walkdemo_path().string();
      if (!background) {
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(122);
      }
      const pid_t child = fork();
      if (child == 0) {
        setpgid(0, 0);
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(122);
      }
      [[maybe_unused]] const auto n = write(report[1], &child, sizeof child);
      int raw = 0;
      waitpid(child, &raw, WUNTRACED);
      if (WIFSTOPPED(raw)) {
        kill(child, SIGKILL);
        _exit(99);
      }
      _exit(WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw));
    }
    close(go[0]);
    close(report[1]);
    tcgetattr(master_, &before_);
    [[maybe_unused]] const auto n = write(go[1], "g", 1);
    close(go[1]);
    walkdemo_pid_ = pid_;
    if (background && read(report[0], &walkdemo_pid_, sizeof walkdemo_pid_) != sizeof(pid_t)) {
      walkdemo_pid_ = -1;
    }
    close(report[0]);
  }
  ~PtyRun() {
    if (pid_ > 0 && !ended_) {
      kill(walkdemo_pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  pid_t walkdemo_pid() const { return walkdemo_pid_; }
  const termios& before() const { return before_; }
  termios now() {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }
  const std::string& output() const { return output_; }

  // Reads what walkdemo wrote to its terminal for `time`.
  void drain(std::chrono::milliseconds time) {
    const auto until = Clock::now() + time;
    do {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN) != 0) {
        char buf[512];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) output_.append(buf, static_cast<std::size_t>(n));
      }
    } while (Clock::now() < until);
  }

  // Waits at most 20 s for walkdemo to turn the terminal's echo off.
  bool wait_for_keys_taken() {
    const auto until = Clock::now() + 20s;
    while (Clock::now() < until) {
      if ((now().c_lflag & ECHO) == 0) return true;
      drain(10ms);
    }
    return false;
  }

  // Waits at most 20 s for `text` on the terminal.
  bool wait_for_output(const std::string& text) {
    const auto until = Clock::now() + 20s;
    while (Clock::now() < until) {
      if (output_.find(text) != std::string::npos) return true;
      drain(10ms);
    }
    return false;
  }

  void type(const std::string& bytes) {
    [[maybe_unused]] const auto n = write(master_, bytes.data(), bytes.size());
  }

  std::optional<walkdemo_test::Ended> wait(std::chrono::duration<double> bound) {
    const auto start = Clock::now();
    for (;;) {
      drain(5ms);
      int raw = 0;
      const pid_t got = waitpid(pid_, &raw, WNOHANG);
      if (got == pid_) {
        ended_ = true;
        walkdemo_test::Ended e;
        e.after = Clock::now() - start;
        e.signalled = WIFSIGNALED(raw);
        e.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return e;
      }
      if (got < 0 || Clock::now() - start > bound) return std::nullopt;
    }
  }

 private:
  pid_t pid_ = -1;
  pid_t walkdemo_pid_ = -1;
  int master_ = -1;
  termios before_{};
  bool ended_ = false;
  std::string output_;
};

class HostWindowEnd : public testing::Test {
 protected:
  fs::path dir_;
  X x_;

  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    ASSERT_TRUE(x_.ok());
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(testing::TempDir()) / (std::string("window_end_") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
};

// The start screen waits for a key: the Escape that closing types is taken as that key, and the
// PC is switched off half a second later.
TEST_F(HostWindowEnd, ClosingTheWindowAtTheStartScreenEndsItWithStatus0) {
  const pid_t pid = walkdemo_test::start(dir_, {}, walkdemo_test::environment({}, {}));
  ASSERT_GT(pid, 0);
  // The program runs once the window is complete (SDL may replace its first X window while it
  // sets up the renderer): at the start screen.
  ASSERT_TRUE(walkdemo_test::wait_for_text(dir_ / "out.txt", "BYTES FREE"));
  const Window w = x_.wait_for_window(pid);
  ASSERT_NE(w, 0u) << walkdemo_test::file_text(dir_ / "err.txt");
  x_.ask_to_close(w);
  const auto ended = walkdemo_test::wait_for(pid, 10s);
  ASSERT_TRUE(ended) << "still running 10 s after the window was closed";
  std::printf("closed after %.3f s\n", ended->after.count());
  EXPECT_EQ(ended->status, 0);
  EXPECT_FALSE(ended->signalled);
  EXPECT_LT(ended->after.count(), 1.5);
  const std::string err = walkdemo_test::file_text(dir_ / "err.txt");
  EXPECT_EQ(err.find("did not end"), std::string::npos) << err;
  EXPECT_EQ(err.find("stopped"), std::string::npos) << err;
}

// The window keeps its 320x240 minimum: resized below it from outside, it grows back.
TEST_F(HostWindowEnd, AWindowResizedBelowItsMinimumGrowsBackTo320x240) {
  const pid_t pid = walkdemo_test::start(dir_, {}, walkdemo_test::environment({}, {}));
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(walkdemo_test::wait_for_text(dir_ / "out.txt", "BYTES FREE"));
  const Window w = x_.wait_for_window(pid);
  ASSERT_NE(w, 0u) << walkdemo_test::file_text(dir_ / "err.txt");
  x_.resize(w, 100, 80);
  std::pair<int, int> size{0, 0};
  for (const auto until = Clock::now() + 5s; Clock::now() < until;) {
    size = x_.size(w);
    if (size.first >= 320 && size.second >= 240) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_GE(size.first, 320);
  EXPECT_GE(size.second, 240);
  x_.ask_to_close(w);
  const auto ended = walkdemo_test::wait_for(pid, 10s);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 0);
}

struct Ending {
  const char* name;
  std::function<void(PtyRun&, X&, Window)> end;
  int status;
};

// Every way out of a run in the foreground of a terminal leaves the terminal as it was.
TEST_F(HostWindowEnd, EveryEndPutsTheTerminalBack) {
  const Ending endings[] = {
      {"Ctrl+C", [](PtyRun& run, X&, Window) { run.type("\x03"); }, 130},
      {"SIGTERM", [](PtyRun& run, X&, Window) { kill(run.walkdemo_pid(), SIGTERM); }, 143},
      {"SIGHUP", [](PtyRun& run, X&, Window) { kill(run.walkdemo_pid(), SIGHUP); }, 129},
      {"a second Ctrl+C",
       [](PtyRun& run, X&, Window) {
         run.type("\x03");
         std::this_thread::sleep_for(50ms);
         run.type("\x03");
       },
       130},
      {"the window closed", [](PtyRun&, X& x, Window w) { x.ask_to_close(w); }, 0},
      {"the window destroyed by another client", [](PtyRun&, X& x, Window w) { x.destroy(w); }, 2},
  };
  for (const auto& ending : endings) {
    PtyRun run(dir_, false);
    ASSERT_GT(run.walkdemo_pid(), 0);
    // The terminal is taken once the window is complete (SDL may replace its first X window
    // while it sets up the renderer).
    ASSERT_TRUE(run.wait_for_keys_taken()) << ending.name << ": " << run.output();
    const Window w = x_.wait_for_window(run.walkdemo_pid());
    ASSERT_NE(w, 0u) << ending.name;
    EXPECT_FALSE(same_settings(run.now(), run.before())) << ending.name;
    ending.end(run, x_, w);
    const auto ended = run.wait(10s);
    ASSERT_TRUE(ended) << ending.name << ": still running after 10 s: " << run.output();
    std::printf("%s: ended after %.3f s with %d\n", ending.name, ended->after.count(),
                ended->status);
    EXPECT_EQ(ended->status, ending.status) << ending.name << ": " << run.output();
    EXPECT_TRUE(same_settings(run.now(), run.before())) << ending.name;
  }
}

// `walkdemo &`: not in the terminal's foreground group, it neither changes the terminal nor is
// stopped by it, and still runs its window.
TEST_F(HostWindowEnd, ARunInTheBackgroundLeavesTheTerminalAlone) {
  PtyRun run(dir_, true);
  ASSERT_GT(run.walkdemo_pid(), 0);
  ASSERT_TRUE(run.wait_for_output("BYTES FREE")) << run.output();
  const Window w = x_.wait_for_window(run.walkdemo_pid());
  ASSERT_NE(w, 0u) << run.output();
  run.drain(300ms);
  EXPECT_TRUE(same_settings(run.now(), run.before()));
  x_.ask_to_close(w);
  const auto ended = run.wait(10s);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 0) << "99: stopped by the terminal; " << run.output();
  EXPECT_TRUE(same_settings(run.now(), run.before()));
}

}  // namespace
