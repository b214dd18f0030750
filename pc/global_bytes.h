// A program module's globals by name with their bytes: each module's *_state() lists them so,
// and a test compares two states (after the reset at start and after a reset after a run).
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

namespace pc {

using GlobalBytes = std::pair<const char*, std::vector<unsigned char>>;

// Appends a global's name and bytes to a module's state.
template <class T>
void add_global(std::vector<GlobalBytes>& state, const char* name, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  // A global that is a pointer is kept as the pointer's own bytes: where it points is its state.
  // NOLINTNEXTLINE(bugprone-sizeof-expression)
  state.emplace_back(name, std::vector<unsigned char>(bytes, bytes + sizeof value));
}

}  // namespace pc
