#pragma once
// JSON conventions shared by the IM wrapper: compact text towards the
// library, lenient parsing of what comes back, and conversions that check
// the member's type first so that a surprising text from the library never
// throws on its callback thread.
#include <json/json.h>

#include <cstdint>
#include <list>
#include <string>

namespace nim {

// Compact form: no spaces, sorted keys, one trailing newline.
std::string GetJsonStringWithNoStyled(const Json::Value& value);
// Parses with comments allowed; false when the text is not JSON.
bool ParseJsonValue(const std::string& text, Json::Value& value);

// A JSON array of the texts in list order (an empty list gives "null\n").
bool StrListToJsonString(const std::list<std::string>& list, std::string& out);
// False unless the value is an array; each element appended as text.
bool JsonArrayStringToList(const Json::Value& array, std::list<std::string>& out);
bool JsonStrArrayToList(const std::string& text, std::list<std::string>& out);

// A null text becomes "", anything else is copied.
std::string PCharToString(const char* text);

namespace json {

// The member of an object, or null when the value is not an object or lacks it.
const Json::Value& member(const Json::Value& object, const char* key);

// Type-checked readers: a value of a type the conversion cannot take (an
// array read as a number, a negative number read as unsigned, ...) reads as
// null would: 0, false or "".
int to_int(const Json::Value& v);
unsigned to_uint(const Json::Value& v);
int64_t to_int64(const Json::Value& v);
uint64_t to_uint64(const Json::Value& v);
bool to_bool(const Json::Value& v);
std::string to_string(const Json::Value& v);

} // namespace json
} // namespace nim
