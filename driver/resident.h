// The driver's resident image in the machine's memory, laid out as a TSR's:
//
//   environment block   "COMSPEC=C:\COMMAND.COM", an empty string, a count of 1 and the
//                       driver's own file name, "C:\FMDRV.COM"
//   program block       kProgramParagraphs, its segment P the driver's program segment prefix
//     P:002Ch           the environment's segment
//     P:0211h           the data segment, P + kDataParagraph
//     P:0218h           version word 0100h              (entry - 24)
//     P:021Ah           the 19 signature bytes          (entry - 22)
//     P:0230h           the interrupt 65h entry (an IRET byte behind the native routine)
//     data:06C2h        the running count, 32 bits
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace driver {

struct ResidentImage {
  static constexpr std::uint16_t kProgramParagraphs = 0xA0;
  static constexpr std::uint16_t kEnvironmentParagraphs = 0x04;
  static constexpr std::uint16_t kDataParagraph = 0x30;
  static constexpr std::uint16_t kEntryOffset = 0x0230;
  static constexpr std::uint16_t kDataSegWord = 0x0211;
  static constexpr std::uint16_t kEnvSegWord = 0x002C;
  static constexpr std::uint16_t kCountOffset = 0x06C2;
  static constexpr std::uint16_t kVersion = 0x0100;

  std::uint16_t program_seg = 0;
  std::uint16_t environment_seg = 0;
  std::uint16_t data_seg = 0;

  pc::far_ptr<void> entry() const { return {program_seg, kEntryOffset}; }
  std::uint32_t count_address() const { return pc::linear_address(data_seg, kCountOffset); }
};

// Allocates the two blocks and writes the image; false (nothing left allocated) when the
// arena has no room.
bool write_resident_image(pc::Machine& machine, ResidentImage& image);

}  // namespace driver
