// Whether this build runs slowed by a sanitizer: real-time promises (no audio underruns) are
// checked only in builds that run at speed.
#pragma once

namespace test_build {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSlowedBySanitizer = true;
#else
inline constexpr bool kSlowedBySanitizer = false;
#endif
#else
inline constexpr bool kSlowedBySanitizer = false;
#endif

}  // namespace test_build
