/*
 * Builds the memory picture of a loaded resident program: an environment block and a program block
 * with its prefix, version, signature, entry byte and count. Both blocks are allocated first, then
 * the segments are stored in the image, and only then do the writers run, since they take their
 * addresses from it.
 */
#include "driver/resident.h"

#include <string_view>

#include "driver/driver.h"

namespace driver {

namespace {

constexpr std::uint8_t kIret = 0xCF;

void write_bytes(pc::Machine& m, std::uint16_t seg, std::uint16_t off, const std::uint8_t* bytes,
                 std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    m.write8(pc::linear_address(seg, static_cast<std::uint16_t>(off + i)), bytes[i]);
  }
}

// Moves off past the text and its closing zero, so successive calls lay strings end to end.
void write_text(pc::Machine& m, std::uint16_t seg, std::uint16_t& off, std::string_view text) {
  write_bytes(m, seg, off, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  off = static_cast<std::uint16_t>(off + text.size());
  m.write8(pc::linear_address(seg, off++), 0);
}

// Uses 39 bytes (23 + 1 + 2 + 13) of the 64 in the block; longer strings need a larger
// kEnvironmentParagraphs.
void write_environment(pc::Machine& m, std::uint16_t env) {
  std::uint16_t off = 0;
  write_text(m, env, off, "COMSPEC=C:\\COMMAND.COM");
  m.write8(pc::linear_address(env, off++), 0);  // end of the strings
  m.write16(pc::linear_address(env, off), 1);   // one more string: the program's name
  off = static_cast<std::uint16_t>(off + 2);
  write_text(m, env, off, "C:\\FMDRV.COM");
}

void write_program(pc::Machine& m, const ResidentImage& image) {
  const std::uint16_t p = image.program_seg;
  const std::uint8_t int20[2] = {0xCD, 0x20};  // a PSP begins with INT 20h
  write_bytes(m, p, 0x0000, int20, 2);
  m.write16(pc::linear_address(p, ResidentImage::kEnvSegWord), image.environment_seg);
  m.write16(pc::linear_address(p, ResidentImage::kDataSegWord), image.data_seg);
  m.write16(pc::linear_address(p, ResidentImage::kEntryOffset - 24), ResidentImage::kVersion);
  write_bytes(m, p, ResidentImage::kEntryOffset - 22, kSignature.data(), kSignature.size());
  m.write8(pc::linear_address(p, ResidentImage::kEntryOffset), kIret);
  m.write32(image.count_address(), 0);
}

}  // namespace

bool write_resident_image(pc::Machine& machine, ResidentImage& image) {
  const std::uint16_t env = machine.dos_allocate(ResidentImage::kEnvironmentParagraphs, 0);
  if (env == 0) return false;
  const std::uint16_t program = machine.dos_allocate(ResidentImage::kProgramParagraphs, 0);
  // The first block is given back here, so a failure leaves nothing allocated and the image
  // untouched.
  if (program == 0) {
    machine.dos_free(env);
    return false;
  }
  // As DOS keeps it: the environment belongs to the program it was made for.
  machine.write16(pc::linear_address(static_cast<std::uint16_t>(env - 1), 1), program);
  image.environment_seg = env;
  image.program_seg = program;
  // The data segment lies inside the program block: the count sits at 300h + 6C2h = 9C2h, below
  // the block's A00h bytes.
  image.data_seg = static_cast<std::uint16_t>(program + ResidentImage::kDataParagraph);
  write_environment(machine, env);
  write_program(machine, image);
  return true;
}

}  // namespace driver
