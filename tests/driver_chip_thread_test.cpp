// The chip on a thread of its own, and the chip thread not started (rendering each block as it
// is ended), give the samples the chip gives on the caller's thread, in the same blocks,
// whether the blocks are taken back as they are finished or all at the end (past the queue's
// limit, where the caller waits for room).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "driver/chip_thread.h"
#include "fm/chip.h"

namespace {

struct Taken {
  std::vector<std::int16_t> samples;
  std::vector<std::size_t> blocks;  // the length of each block handed on
};

TEST(ChipThread, GivesTheChipsOwnSamplesInTheSameBlocks) {
  constexpr std::size_t kBlock = driver::ChipThread::kBlock;
  constexpr int kBlocks = static_cast<int>(driver::ChipThread::kMaxQueued) * 3;
  for (const auto& mode : {std::pair{true, true}, std::pair{true, false}, std::pair{false, true},
                           std::pair{false, false}}) {
    const bool started = mode.first;
    const bool take_as_finished = mode.second;
    SCOPED_TRACE(std::string(started ? "started, " : "not started, ") +
                 (take_as_finished ? "taken as finished" : "taken at the end"));
    fm::Chip chip;
    driver::ChipThread thread(started);
    EXPECT_EQ(thread.threaded(), started);
    Taken want, got;
    const driver::ChipThread::Take take = [&](const std::int16_t* s, std::size_t n) {
      got.samples.insert(got.samples.end(), s, s + n);
      got.blocks.push_back(n);
    };
    std::array<std::int16_t, kBlock> block{};
    std::size_t in_block = 0;
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return seed >> 8;
    };
    const auto end_block = [&] {
      want.samples.insert(want.samples.end(), block.begin(), block.begin() + in_block);
      want.blocks.push_back(in_block);
      in_block = 0;
      thread.end_block();
      if (take_as_finished) thread.collect(false, take);
    };
    // Every operator loud with a quick attack, then random writes (key-ons among them) between
    // runs of samples of random length, a block ending wherever it fills.
    const auto write = [&](std::uint8_t reg, std::uint8_t value) {
      chip.write(reg, value);
      thread.write(reg, value);
    };
    for (int op = 0; op < 0x16; ++op) {
      write(static_cast<std::uint8_t>(0x40 + op), 0);
      write(static_cast<std::uint8_t>(0x60 + op), 0xF4);
    }
    for (int b = 0; b < kBlocks;) {
      const std::uint32_t r = next();
      if (r % 4 == 0) {
        write(static_cast<std::uint8_t>(0x20 + next() % 0xE0), static_cast<std::uint8_t>(next()));
        continue;
      }
      const std::size_t n = 1 + next() % (kBlock - in_block);
      chip.generate(block.data() + in_block, n);
      thread.generate(n);
      in_block += n;
      if (in_block == kBlock) {
        end_block();
        ++b;
      }
    }
    write(0xB0, 0x31);
    chip.generate(block.data(), 100);
    thread.generate(100);
    in_block = 100;
    end_block();  // a last short block
    end_block();  // an empty one is not handed on
    want.blocks.pop_back();
    thread.collect(true, take);
    EXPECT_EQ(got.blocks, want.blocks);
    ASSERT_EQ(got.samples.size(), want.samples.size());
    EXPECT_TRUE(got.samples == want.samples);
    std::size_t sounding = 0;
    for (const std::int16_t s : want.samples) sounding += s != 0;
    EXPECT_GT(sounding, want.samples.size() / 4);  // the case is not one of silence
    EXPECT_EQ(thread.quiet_channels(), chip.quiet_channels());
  }
}

}  // namespace
