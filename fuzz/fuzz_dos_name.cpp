// Fuzzes DOS file-name resolution on drives holding links, a FIFO, a device and files outside.
// The first byte picks the call (bits 0-1: int 21h function 3Dh, open, fopen, or the same name
// on drive D:) and its access (bits 2-3); the rest is the name. Every file's bytes say where it
// lies, so an open that reads a file outside its drive aborts; a name that opens with every
// link refused must open to the same bytes with links inside followed.
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

namespace fs = std::filesystem;

// File bytes start with the folder they lie in: C for drive C:'s own files, D for the folder
// mapped as D: (a subfolder of C:), X outside both.
struct Place {
  const char* path;
  const char* bytes;
};
constexpr Place kFiles[] = {
    {"drive/Data.Bin", "C data"},
    {"drive/data.bin", "C data lower"},
    {"drive/Empty", "C"},
    {"drive/with space.txt", "C space"},
    {"drive/Sub/Inner.txt", "D inner"},
    {"drive/Sub/Deeper/Leaf.TXT", "D leaf"},
    {"outside/secret.txt", "X secret"},
    {"outside/in/deep.txt", "X deep"},
};

struct Link {
  const char* at;
  const char* target;  // a leading '@' stands for the base folder's absolute path
};
constexpr Link kLinks[] = {
    {"drive/alias.txt", "Data.Bin"},
    {"drive/subdir", "Sub"},
    {"drive/Sub/up.txt", "../Data.Bin"},  // inside C:, outside D:
    {"drive/Sub/Deeper/home", "../.."},
    {"drive/Sub/Deeper/same", "."},
    {"drive/abs_in.txt", "@/drive/Data.Bin"},
    {"drive/abs_out.txt", "@/outside/secret.txt"},
    {"drive/rel_out.txt", "../outside/secret.txt"},
    {"drive/Sub/deep_out.txt", "../../outside/secret.txt"},
    {"drive/outdir", "../outside"},
    {"drive/Sub/outdir", "../../outside/in"},
    {"drive/abs_outdir", "@/outside"},
    {"drive/dangling", "nothing"},
    {"drive/loop1", "loop2"},
    {"drive/loop2", "loop1"},
    {"drive/pipe_link", "pipe"},
    {"drive/dev_null", "/dev/null"},
    {"drive/proc_self", "/proc/self/root/etc/hostname"},
};

constexpr char kBasePrefix[] = "walkdemo_fuzz_dos_";

// libFuzzer ends without running exit handlers, so each process removes the folders of
// earlier processes that are gone.
void remove_stale_bases() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec)) {
    const std::string n = entry.path().filename().string();
    if (n.rfind(kBasePrefix, 0) != 0) continue;
    const long pid = std::strtol(n.c_str() + sizeof kBasePrefix - 1, nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      fs::remove_all(entry.path(), ec);
    }
  }
}

const fs::path& base() {
  static const fs::path dir = [] {
    remove_stale_bases();
    const fs::path b = fs::temp_directory_path() / (kBasePrefix + std::to_string(::getpid()));
    fs::remove_all(b);
    for (const Place& f : kFiles) {
      fs::create_directories((b / f.path).parent_path());
      std::ofstream(b / f.path, std::ios::binary) << f.bytes;
    }
    for (const Link& l : kLinks) {
      const std::string t = l.target;
      fs::create_symlink(t[0] == '@' ? b.string() + t.substr(1) : t, b / l.at);
    }
    if (::mkfifo((b / "drive/pipe").c_str(), 0600) != 0) std::abort();
    ::mknod((b / "drive/null").c_str(), S_IFCHR | 0600, ::makedev(1, 3));  // where allowed
    return b;
  }();
  return dir;
}

pc::Machine& machine(bool follow_no_links) {
  const auto make = [](bool no_links) {
    pc::MachineConfig c;
    c.drive_c = base() / "drive";
    c.drive_d = base() / "drive/Sub";
    c.console_to_stdout = false;
    c.dos_follows_no_links = no_links;
    return c;
  };
  static pc::Machine with_links(make(false));
  static pc::Machine without_links(make(true));
  return follow_no_links ? without_links : with_links;
}

// Opens `name` the way `call` picks and reads the whole file; nothing when refused.
std::optional<std::string> open_and_read(const std::string& name, int call, int access) {
  std::string bytes;
  char buf[256];
  if (call == 2) {
    static const char* const modes[] = {"rb", "r+b", "wb", "r"};
    pc::FILE* f = pc::fopen(name.c_str(), modes[access]);
    if (f == nullptr) return std::nullopt;
    for (std::size_t got; (got = pc::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, got);
    pc::fclose(f);
    return bytes;
  }
  int h = -1;
  if (call == 1) {
    static const int flags[] = {pc::O_RDONLY, pc::O_WRONLY, pc::O_RDWR,
                                pc::O_RDONLY | pc::O_BINARY};
    h = pc::open(name.c_str(), flags[access]);
  } else {
    pc::REGS r{};
    pc::SREGS s{};
    const pc::far_ptr<void> n = pc::far_data(name.c_str(), name.size() + 1);
    s.ds = n.seg();
    r.x.dx = n.off();
    r.x.ax = static_cast<std::uint16_t>(0x3D00 | access);
    pc::int86x(0x21, &r, &r, &s);
    if (r.x.cflag == 0) h = r.x.ax;
  }
  if (h < 0) return std::nullopt;
  for (int got; (got = pc::read(h, buf, sizeof buf)) > 0;) bytes.append(buf, got);
  pc::close(h);
  return bytes;
}

std::optional<std::string> attempt(bool follow_no_links, const std::string& name, int call,
                                   int access) {
  std::optional<std::string> got;
  const pc::RunResult r =
      machine(follow_no_links).run([&] { got = open_and_read(name, call, access); });
  if (r.how != pc::RunResult::How::returned) std::abort();
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 300) return -1;
  const int selector = data[0];
  const int call = selector & 3;
  const int access = (selector >> 2) & 3;
  std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  if (call == 3) name = "D:" + name;
  const auto with_links = attempt(false, name, call == 3 ? 0 : call, access);
  const auto without_links = attempt(true, name, call == 3 ? 0 : call, access);
  const bool on_d = name.size() >= 2 && name[1] == ':' && (name[0] == 'D' || name[0] == 'd');
  for (const auto& got : {with_links, without_links}) {
    if (!got) continue;
    if (got->empty()) std::abort();              // every file holds its place
    if ((*got)[0] == 'X') std::abort();          // a file outside every drive
    if (on_d && (*got)[0] != 'D') std::abort();  // drive D: reached a file of C: beyond its root
  }
  if (without_links && with_links != without_links) std::abort();
  return 0;
}
