// Fuzzes fmrender's reading of a register log (VGM, or gzipped as VGZ) and the renderer: the
// writes in order inside the length, and a block at a time giving what one block gives, and
// with the skipping of quiet channels off what it gives on.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fm/vgm.h"
#include "vgm_render/fmrender_input.h"

namespace {

constexpr std::size_t kMaxInflatedBytes = std::size_t{1} << 20;  // a fast run per input
constexpr std::uint64_t kRenderedSamples = 3000;                 // of the log's start

// The first kRenderedSamples of `log` rendered whole and in blocks of `block` must agree.
void check_blocks(const fm::VgmLog& log, std::size_t block) {
  const auto count = static_cast<std::size_t>(std::min(log.length_samples(), kRenderedSamples));
  fm::Renderer whole(log);
  std::vector<std::int16_t> a(count);
  if (whole.render(a) != count) std::abort();
  fm::Renderer blocks(log);
  std::vector<std::int16_t> b(count);
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(block, count - done);
    if (blocks.render(std::span(b.data() + done, n)) != n) std::abort();
    done += n;
  }
  if (a != b) std::abort();
  // Skipping the channels that cannot be heard changes no sample and no state.
  fm::Renderer plain(log);
  plain.chip().set_skip_silent(false);
  std::vector<std::int16_t> c(count);
  if (plain.render(c) != count || c != a) std::abort();
  plain.chip().set_skip_silent(true);
  if (!(plain.chip() == whole.chip())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  const auto log = fmrender::read_log(std::span(data, size), error, kMaxInflatedBytes);
  if (!log) {
    if (error.empty()) std::abort();
    return 0;
  }
  const std::uint64_t length = log->length_samples();
  if (length > fm::kMaxLengthSamples || log->writes.empty()) std::abort();
  for (std::size_t i = 0; i < log->writes.size(); ++i) {
    const fm::VgmWrite& w = log->writes[i];
    if (w.sample > log->end_sample) std::abort();
    if (i > 0 && w.sample < log->writes[i - 1].sample) std::abort();
  }
  // The log's start as it is, then the whole log squeezed into the samples rendered, so every
  // write reaches the chip.
  const std::size_t block = 1 + data[size / 2] % 700;
  check_blocks(*log, block);
  fm::VgmLog squeezed = *log;
  for (fm::VgmWrite& w : squeezed.writes) w.sample = w.sample * kRenderedSamples / (length + 1);
  squeezed.end_sample = std::min(squeezed.end_sample, kRenderedSamples);
  check_blocks(squeezed, block);
  return 0;
}
