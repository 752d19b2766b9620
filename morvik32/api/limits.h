#pragma once
// What one transfer of the API client may hold, from service.ini: API
// replies ("transfer/max_api_body", bytes) and pictures
// ("transfer/max_picture_body", bytes). A missing, unreadable or zero value
// gives the default; values above the transport's limit are held at it.
#include "api/http/transport.h"

#include <cstddef>

namespace web::korrin::api {

inline constexpr std::size_t kDefaultMaxApiBody = std::size_t(8) << 20;
inline constexpr std::size_t kDefaultMaxPictureBody = std::size_t(16) << 20;

inline constexpr const char* kMaxApiBodyKey = "transfer/max_api_body";
inline constexpr const char* kMaxPictureBodyKey = "transfer/max_picture_body";

// Options of an API request and of a picture download.
web::http::options api_transfer();
web::http::options picture_transfer();

} // namespace web::korrin::api
