// The modelled PC as its hosts see it: the front ends (host/), the sound driver (driver/), the
// tools and the tests. The program itself reaches the machine only through pc.h.
//
// Memory map (fixed; docs/machine.md tells the whole layout):
//   0000:0000  interrupt vector table, 256 far pointers (offset word, then segment word)
//   0040:0000  BIOS data area: 0040:006C tick count (32 bits), 0040:0070 midnight flag,
//              0040:001A/001C keyboard buffer head/tail, 0040:001E..003D the 16-key buffer
//   DOS arena  memory control blocks from kArenaStart up to A000h; the program image is the
//              first block of the program, the far heap takes the rest
//   A000:0000  mode 13h frame buffer, 64000 bytes;  B800:0000 text buffer of mode 3
//   F000:xxxx  addresses of the BIOS's and DOS's own native routines
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/far_ptr.h"

namespace pc {

// Registers handed to a native routine; it may change them to return results.
struct Regs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  std::uint16_t ds = 0, es = 0;
  bool carry = false;
  bool zero = false;  // the zero flag (INT 16h function 01h: set when no key waits)
};
using NativeRoutine = std::function<void(Regs&)>;

// One picture as the screen showed it at a vertical retrace.
struct Frame {
  std::uint64_t time_ns = 0;
  bool graphics = false;              // mode 13h; otherwise text mode
  std::vector<std::uint8_t> pixels;   // 320 x 200 frame-buffer bytes (graphics)
  std::vector<std::uint8_t> palette;  // 256 x 3 colour registers, 6-bit values
  std::vector<std::uint8_t> text;     // 80 x 25 x 2 text-buffer bytes (text)
  std::uint8_t cursor_row = 0;        // the BIOS cursor (0040:0050), text mode
  std::uint8_t cursor_column = 0;
};

struct MachineConfig {
  std::filesystem::path drive_c;  // the current drive
  std::optional<std::filesystem::path> drive_d;
  double speed = 1.0;                 // bus-bandwidth factor; 0 means "max" (writes free)
  bool interactive = false;           // modelled time follows the wall clock
  std::uint32_t start_tick = 0;       // BIOS tick count at power-on (headless)
  bool console_to_stdout = true;      // program text output to the host's stdout
  bool console_to_stderr = false;     // ... to its stderr instead (stdout carries an output file)
  bool dos_follows_no_links = false;  // tests: DOS names resolved as without openat2
  // Benchmarks and tests: false sends every call into the model down the full path (the lock,
  // every listener at every advance); the results are the same either way.
  bool quiet_calls = true;
};

// Why a run ended.
struct RunResult {
  enum class How { returned, exited, stopped, fault } how = How::returned;
  int status = 0;       // exit status for the host process
  std::string message;  // for stopped and fault
};

class Machine {
 public:
  static constexpr std::uint64_t kCallCostNs = 1000;    // every call into the model
  static constexpr std::uint16_t kArenaStart = 0x0070;  // first memory control block
  static constexpr int kRetraceHz = 70;
  static constexpr int kFaultStatus = 70;  // RunResult::status of a fault

  explicit Machine(MachineConfig config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine bound to the calling thread (the one running the program), or null.
  static Machine* current();

  // Runs `entry` as the program on the calling thread, with this machine current. Returns when
  // it returns, calls pc::exit, is stopped (request_stop, time limit) or faults.
  RunResult run(const std::function<void()>& entry);

  // Memory: 1 MiB plus a 64 KiB guard so that any seg:off access of a record stays inside.
  std::uint8_t* memory();
  std::uint8_t read8(std::uint32_t linear) const;
  std::uint16_t read16(std::uint32_t linear) const;
  std::uint32_t read32(std::uint32_t linear) const;
  void write8(std::uint32_t linear, std::uint8_t v);
  void write16(std::uint32_t linear, std::uint16_t v);
  void write32(std::uint32_t linear, std::uint32_t v);

  // Native routines behind addresses, and the vector table.
  void set_routine(far_ptr<void> address, NativeRoutine routine);
  far_ptr<void> vector(int intno) const;
  void set_vector(int intno, far_ptr<void> address);
  // Raises a software interrupt from a host of ours (same path as int86).
  void interrupt(int intno, Regs& regs);

  // DOS arena: blocks for a resident program of ours (the driver). Paragraph counts; results
  // are the block's segment (data at offset 0), or 0 when it does not fit.
  std::uint16_t dos_allocate(std::uint16_t paragraphs, std::uint16_t owner);
  bool dos_free(std::uint16_t segment);

  // Time. One 64-bit count of modelled nanoseconds for the whole machine.
  std::uint64_t now_ns() const;
  // Lets modelled time pass (a wait service, an idle key wait); runs what falls due.
  void advance(std::uint64_t ns);
  // Runs `fn` on the machine's thread once modelled time reaches `at_ns` (at a call into the
  // model). Events at the same time run in the order they were scheduled.
  void schedule(std::uint64_t at_ns, std::function<void()> fn);
  // Called with the new time whenever modelled time has advanced (every call into the model);
  // the sound driver renders up to it here.
  void add_time_listener(std::function<void(std::uint64_t now_ns)> listener);
  // The same for a listener with nothing to do before a time it knows: it returns the next
  // time it must hear of, and is called at the first advance that reaches it. Calls into the
  // model before then cost less (docs/timing.md).
  void add_due_time_listener(std::function<std::uint64_t(std::uint64_t now_ns)> listener);
  // Benchmarks and tests: MachineConfig::quiet_calls, changed during a run.
  void set_quiet_calls(bool on);
  // Ends the run at the next call into the model (RunResult::How::stopped).
  void request_stop(int status, std::string message);
  // Ends the run when modelled time reaches the limit.
  void set_time_limit(std::uint64_t limit_ns, int status, std::string message);

  // Keyboard: one scan-code byte as the keyboard sends it. Thread-safe; latched at port 60h in
  // order, each raising IRQ 1, held until end-of-interrupt.
  void key_byte(std::uint8_t scan);
  // Polled on the machine's thread whenever the program waits for a key (getch, kbhit, the
  // BIOS's key wait); a host may call key_byte from it (a terminal, for instance).
  void set_key_source(std::function<void()> poll);

  // Scan-out: at each vertical retrace the machine hands a copy of the screen to this sink.
  void set_scanout(std::function<void(const Frame&)> sink);
  Frame snapshot() const;  // the screen now

  // The interrupt lock (see disable/enable): held while the program has interrupts off, and by
  // a host thread that must see the machine's state as one.
  void lock();
  void unlock();

  const MachineConfig& config() const;

  struct Impl;  // the parts composed (machine.cpp)

  // Everything the program wrote to the console (DOS output functions and printf), in order.
  std::string console_output() const;
  // The running program's segment (its program segment prefix), 0 when none runs.
  std::uint16_t program_segment() const;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc
