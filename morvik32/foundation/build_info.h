#pragma once
namespace util::build {

inline constexpr int kVersionCode = 17121915;
inline constexpr const char* kVersionName = "1.0.0";
inline constexpr const char* kBranchName = "dorod";
inline constexpr const char* kChannelName = "dorod";
// The source-control commit of this build (40 hexadecimal digits).
const char* commit_id();

} // namespace util::build
