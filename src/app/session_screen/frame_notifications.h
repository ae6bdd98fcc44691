// Names the session screen posts and observes, and the user-information keys of its
// layout pass. Each name's text is the name itself.
#pragma once

#include "platform/scanner/scanner_names.h"  // the scanner hub's names

namespace bv {

inline constexpr const char* MorWillRedisplayNotification = "MorWillRedisplayNotification";
inline constexpr const char* MorDidRedisplayNotification = "MorDidRedisplayNotification";
inline constexpr const char* kMorRedisplayScrollViewFrame = "kMorRedisplayScrollViewFrame";
inline constexpr const char* kMorRedisplayTeScrollFrame = "kMorRedisplayTeScrollFrame";
inline constexpr const char* kMorRedisplayTeEmulatorFrame = "kMorRedisplayTeEmulatorFrame";
inline constexpr const char* kMorRedisplayMinimumEmulatorFrame = "kMorRedisplayMinimumEmulatorFrame";
inline constexpr const char* kMorRedisplayMaximumEmulatorFrame = "kMorRedisplayMaximumEmulatorFrame";
inline constexpr const char* kMorRedisplayAnimate = "kMorRedisplayAnimate";
inline constexpr const char* kMorRedisplayMinimumZoom = "kMorRedisplayMinimumZoom";
inline constexpr const char* kMorRedisplayMaximumZoom = "kMorRedisplayMaximumZoom";


}  // namespace bv
