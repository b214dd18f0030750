// Fixed addresses and sizes of the modelled PC (docs/machine.md draws the whole map).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

inline constexpr std::size_t kMemoryBytes = 0x100000;  // 1 MiB
inline constexpr std::size_t kGuardBytes = 0x10000;    // beyond 1 MiB: room for one record
inline constexpr std::uint32_t kAddressMask = 0xFFFFF;

// BIOS data area (segment 0040h).
inline constexpr std::uint16_t kBiosSeg = 0x0040;
inline constexpr std::uint16_t kBdaShiftFlags = 0x0017;
inline constexpr std::uint16_t kBdaKbdHead = 0x001A;
inline constexpr std::uint16_t kBdaKbdTail = 0x001C;
inline constexpr std::uint16_t kBdaKbdBuffer = 0x001E;  // 16 words, to 003Dh
inline constexpr std::uint16_t kBdaKbdBufferEnd = 0x003E;
inline constexpr std::uint16_t kBdaVideoMode = 0x0049;
inline constexpr std::uint16_t kBdaColumns = 0x004A;
inline constexpr std::uint16_t kBdaCursor = 0x0050;
inline constexpr std::uint16_t kBdaTick = 0x006C;
inline constexpr std::uint16_t kBdaMidnight = 0x0070;
inline constexpr std::uint16_t kBdaKbdStart = 0x0080;
inline constexpr std::uint16_t kBdaKbdEnd = 0x0082;

// The tick: 1193182 / 65536 Hz, wrapping to 0 at 1800B0h ticks (24 hours).
inline constexpr std::uint64_t kPitHz = 1193182;
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

// DOS arena: memory control blocks from Machine::kArenaStart to kArenaEnd.
inline constexpr std::uint16_t kArenaEnd = 0xA000;
inline constexpr std::uint8_t kMcbMiddle = 0x4D;  // 'M'
inline constexpr std::uint8_t kMcbLast = 0x5A;    // 'Z'

// The program image: one block of kImageParagraphs (64 KiB) taken by run().
//   psp:0000   program segment prefix, 256 bytes
//   code seg   psp + 10h: the program's interrupt routines, 16 bytes apart (kMaxRoutines)
//   data seg   psp + 110h: the library's transfer areas
inline constexpr std::uint16_t kImageParagraphs = 0x1000;
inline constexpr std::uint16_t kCodeSegOffset = 0x0010;
inline constexpr std::uint16_t kDataSegOffset = 0x0110;
inline constexpr int kMaxRoutines = 256;
inline constexpr std::uint16_t kNameArea = 0x0000;  // data:0000, 256 bytes: file names
inline constexpr std::uint16_t kNameAreaBytes = 0x0100;
inline constexpr std::uint16_t kFarDataArea = 0x0100;  // data:0100, 4 KiB: pc::far_data
inline constexpr std::uint16_t kFarDataBytes = 0x1000;
inline constexpr std::uint16_t kTransferArea = 0x1100;  // data:1100, 32 KiB: file and console I/O
inline constexpr std::uint16_t kTransferBytes = 0x8000;

// Video.
inline constexpr std::uint16_t kGraphicsSeg = 0xA000;
inline constexpr std::uint16_t kTextSeg = 0xB800;
inline constexpr std::size_t kGraphicsBytes = 64000;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr std::size_t kTextBytes = kTextColumns * kTextRows * 2;
inline constexpr std::uint16_t kBlankCell = 0x0720;  // a space, light grey on black

// Frame-buffer bandwidth at speed 1: a full redraw of the game's map window (144 tiles of 256
// bytes, plus about 2450 calls at 1 us) then takes about 65 ms.
inline constexpr double kFrameBufferBytesPerSecond = 590000.0;

// The BIOS's and DOS's own routines, F000:xxxx.
inline constexpr std::uint16_t kBiosCodeSeg = 0xF000;
inline constexpr std::uint16_t kDosEntry = 0x0100;
inline constexpr std::uint16_t kTerminateEntry = 0x0110;
inline constexpr std::uint16_t kTimerEntry = 0xFEA5;
inline constexpr std::uint16_t kKeyboardIrqEntry = 0xE987;
inline constexpr std::uint16_t kVideoEntry = 0xF065;
inline constexpr std::uint16_t kSystemEntry = 0xF859;
inline constexpr std::uint16_t kKeyboardEntry = 0xE82E;
inline constexpr std::uint16_t kTimeEntry = 0xFE6E;

// DOS file handles: 0-4 are the standard devices.
inline constexpr int kHandleCount = 20;

// A key wait lets this much modelled time pass per step.
inline constexpr std::uint64_t kKeyWaitStepNs = 1'000'000;

}  // namespace pc
