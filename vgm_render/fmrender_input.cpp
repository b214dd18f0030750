#include "vgm_render/fmrender_input.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace fmrender {
namespace {

bool is_gzip(std::span<const std::uint8_t> b) {
  return b.size() >= 2 && b[0] == 0x1F && b[1] == 0x8B;
}

// The contents of the gzip stream in `in` (one member or several), inflated a block at a time up
// to `max_bytes`.
std::optional<std::vector<std::uint8_t>> gunzip(std::span<const std::uint8_t> in,
                                                std::size_t max_bytes, std::string& error) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    error = "cannot be inflated: out of memory";
    return std::nullopt;
  }
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());  // within kMaxFileBytes
  std::vector<std::uint8_t> out;
  constexpr std::size_t kBlock = 65536;
  int rc = Z_OK;
  while (rc == Z_OK) {
    const std::size_t done = out.size();
    if (done > max_bytes) {
      inflateEnd(&z);
      error = "inflates to more than " + std::to_string(max_bytes) + " bytes";
      return std::nullopt;
    }
    const std::size_t room = std::min(kBlock, max_bytes - done + 1);  // one byte past: too long
    out.resize(done + room);
    z.next_out = out.data() + done;
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(done + room - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // cut short
    // Members one after another (`cat a.gz b.gz`) are read as one, as gzip reads them; zeros
    // after the last are padding.
    if (rc == Z_STREAM_END && is_gzip({z.next_in, z.avail_in})) {
      if (inflateReset(&z) != Z_OK) break;
      rc = Z_OK;
    }
  }
  const bool padded =
      std::all_of(z.next_in, z.next_in + z.avail_in, [](Bytef b) { return b == 0; });
  inflateEnd(&z);
  if (rc == Z_STREAM_END && !padded) {
    error = "damaged gzip data (bytes after its end)";
    return std::nullopt;
  }
  if (rc != Z_STREAM_END) {
    error = "damaged gzip data";
    return std::nullopt;
  }
  if (out.size() > max_bytes) {
    error = "inflates to more than " + std::to_string(max_bytes) + " bytes";
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<fm::VgmLog> read_log(std::span<const std::uint8_t> bytes, std::string& error,
                                   std::size_t max_inflated, std::uint64_t max_samples) {
  if (bytes.empty()) {
    error = "is empty";
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> inflated;
  if (is_gzip(bytes)) {
    inflated = gunzip(bytes, max_inflated, error);
    if (!inflated) return std::nullopt;
    bytes = *inflated;
  }
  fm::VgmReadResult read = fm::read_vgm(bytes, max_samples);
  if (!read.log) {
    error = std::move(read.error);
    return std::nullopt;
  }
  return std::move(read.log);
}

}  // namespace fmrender
