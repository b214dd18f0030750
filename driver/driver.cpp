#include "driver/driver.h"

#include <algorithm>
#include <mutex>

#include "driver/chip_thread.h"
#include "driver/resident.h"
#include "driver/sequencer.h"
#include "fm/chip.h"

namespace driver {

// Everything the installed driver is: its image, its song, its chip and its sample clock. The
// machine's routine and time listener hold it, so it lives as long as the machine does.
class Core {
 public:
  Core(pc::Machine& machine, ResidentImage image, Options options)
      : machine_(machine),
        image_(image),
        output_(options.output),
        chip_(options.chip_thread && !machine.config().interactive),
        sequencer_([this](std::uint8_t reg, std::uint8_t value) { write_register(reg, value); }),
        read_word_([this](std::uint16_t seg, std::uint16_t off) { return read_word(seg, off); }) {
    publish_count();
  }

  // Interrupt 65h: SI the function, ES:BX the first argument word, AX the result.
  void serve(pc::Regs& regs) {
    Guard guard(machine_);
    render_to(target_sample(machine_.now_ns()));
    const CallArgs args{read_word_, regs.es, regs.bx};
    regs.ax = static_cast<std::uint16_t>(sequencer_.call(static_cast<Function>(regs.si), args));
    publish_count();
  }

  // Renders up to `now_ns`; returns the time at which the next sample falls due, before which
  // a call would render nothing and publish the same count.
  std::uint64_t on_time(std::uint64_t now_ns) {
    Guard guard(machine_);
    render_to(target_sample(now_ns));
    publish_count();
    return next_sample_due_ns();
  }

  void flush() {
    Guard guard(machine_);
    render_to(target_sample(machine_.now_ns()));
    publish_count();
    hand_over(true);
  }

  bool chip_silent() {
    Guard guard(machine_);
    render_to(target_sample(machine_.now_ns()));
    publish_count();
    hand_over(true);
    return chip_.quiet_channels() == kAllChannels;
  }

  // Hands over what is rendered and forgets the Output. Called once the machine has stopped
  // running; it does not touch the machine, which may already be gone.
  void disconnect() {
    hand_over(true);
    output_ = nullptr;
  }

  std::uint64_t rendered() const { return rendered_; }
  const ResidentImage& image() const { return image_; }

 private:
  static constexpr std::uint32_t kAllChannels = 0x1FF;

  // The machine's interrupt lock, held while the driver renders or serves a call.
  class Guard {
   public:
    explicit Guard(pc::Machine& m) : m_(m) { m_.lock(); }
    ~Guard() { m_.unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    pc::Machine& m_;
  };

  std::uint64_t target_sample(std::uint64_t now_ns) const {
    if (machine_.config().interactive) now_ns += SoundDriver::kLeadNs;
    const unsigned __int128 n = static_cast<unsigned __int128>(now_ns) * fm::Chip::kRateHz;
    return static_cast<std::uint64_t>(n / 1'000'000'000u);
  }

  // The earliest time t with target_sample(t) > rendered_: ceil((rendered_ + 1) x 10^9 / rate),
  // less the lead.
  std::uint64_t next_sample_due_ns() const {
    const unsigned __int128 n = static_cast<unsigned __int128>(rendered_ + 1) * 1'000'000'000u;
    const auto due = static_cast<std::uint64_t>((n + fm::Chip::kRateHz - 1) / fm::Chip::kRateHz);
    const std::uint64_t lead = machine_.config().interactive ? SoundDriver::kLeadNs : 0;
    return due > lead ? due - lead : 0;
  }

  void render_to(std::uint64_t target) {
    while (rendered_ < target) {
      std::uint64_t n = sequencer_.prepare(target - rendered_);
      n = std::min<std::uint64_t>(n, ChipThread::kBlock - buffered_);
      chip_.generate(n);
      buffered_ += n;
      rendered_ += n;
      sequencer_.advance(n);
      if (buffered_ == ChipThread::kBlock) hand_over(false);
    }
  }

  // Hands the rendered samples to the Output in blocks of ChipThread::kBlock (about 10 ms) and
  // a last shorter one: the blocks the chip has finished (with `all`: every block so far).
  void hand_over(bool all) {
    if (buffered_ > 0) chip_.end_block();
    buffered_ = 0;
    chip_.collect(all, take_);
  }

  void write_register(std::uint8_t reg, std::uint8_t value) {
    chip_.write(reg, value);
    if (output_ != nullptr) output_->chip_write(rendered_, reg, value);
  }

  // The count the program reads at data:06C2h; never written once Function::release has
  // detached the driver, whose memory is about to be released.
  void publish_count() {
    if (sequencer_.detached()) return;
    machine_.write32(image_.count_address(), sequencer_.count());
  }

  // A word of the caller's memory; the offset wraps within its segment, as on the PC.
  std::uint16_t read_word(std::uint16_t seg, std::uint16_t off) const {
    const std::uint8_t lo = machine_.read8(pc::linear_address(seg, off));
    const std::uint8_t hi =
        machine_.read8(pc::linear_address(seg, static_cast<std::uint16_t>(off + 1)));
    return static_cast<std::uint16_t>(lo | hi << 8);
  }

  pc::Machine& machine_;
  ResidentImage image_;
  Output* output_ = nullptr;
  std::size_t buffered_ = 0;  // samples in the chip's current block
  std::uint64_t rendered_ = 0;
  ChipThread chip_;  // started in headless runs
  ChipThread::Take take_ = [this](const std::int16_t* samples, std::size_t count) {
    if (output_ != nullptr) output_->chip_samples(samples, count);
  };
  Sequencer sequencer_;  // after the chip and the sample count: it writes the chip at once
  WordReader read_word_;
};

SoundDriver::SoundDriver(std::shared_ptr<Core> core) : core_(std::move(core)) {}

SoundDriver::~SoundDriver() {
  if (core_) core_->disconnect();
}

void SoundDriver::flush() {
  core_->flush();
}
bool SoundDriver::chip_silent() {
  return core_->chip_silent();
}
std::uint64_t SoundDriver::samples_rendered() const {
  return core_->rendered();
}
std::uint16_t SoundDriver::program_segment() const {
  return core_->image().program_seg;
}
std::uint16_t SoundDriver::environment_segment() const {
  return core_->image().environment_seg;
}
std::uint16_t SoundDriver::data_segment() const {
  return core_->image().data_seg;
}
std::uint16_t SoundDriver::entry_offset() const {
  return ResidentImage::kEntryOffset;
}

std::unique_ptr<SoundDriver> install(pc::Machine& machine, Options options) {
  ResidentImage image;
  if (!write_resident_image(machine, image)) return nullptr;
  auto core = std::make_shared<Core>(machine, image, options);
  machine.set_routine(image.entry(), [core](pc::Regs& regs) { core->serve(regs); });
  machine.add_due_time_listener([core](std::uint64_t now_ns) { return core->on_time(now_ns); });
  machine.set_vector(kInterrupt, image.entry());
  return std::make_unique<SoundDriver>(core);
}

}  // namespace driver
