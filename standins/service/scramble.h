#pragma once
#include <string>

namespace standin {

// Scrambles a reply body the way the service does for some replies: each
// plain byte is XORed with the previous scrambled byte (0xA6 for the first)
// and rotated left by 3 bits. The client undoes it byte by byte.
std::string scramble(const std::string& plain);

// Lower-case hex MD5 of the text (used for the device signature check and the
// installer digest).
std::string md5_hex(const std::string& data);

} // namespace standin
