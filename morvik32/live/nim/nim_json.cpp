/*
 * Converts between jsoncpp values and the texts and string lists the wrapper exchanges with the
 * library. Outgoing values become compact text through GetJsonStringWithNoStyled. Incoming text
 * goes through ParseJsonValue, then member and the to_* readers, which test the value's type
 * before calling jsoncpp's as* conversions so that a mistyped member gives 0, false or "" instead
 * of an exception.
 */
#include "nim_json.h"

#include <cmath>
#include <limits>
#include <memory>

namespace nim {

std::string GetJsonStringWithNoStyled(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    // An empty indentation puts the whole value on one line; with the appended newline, {"a":1}
    // comes out as "{\"a\":1}\n".
    builder["indentation"] = "";
    return Json::writeString(builder, value) + "\n";
}

bool ParseJsonValue(const std::string& text, Json::Value& value)
{
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    Json::Value parsed;
    try {
        // A parse failure and any exception both give false. The caller's value is only swapped in
        // on success, so a failed parse leaves it untouched.
        if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    value.swap(parsed);
    return true;
}

bool StrListToJsonString(const std::list<std::string>& list, std::string& out)
{
    Json::Value array;
    for (const auto& item : list)
        array.append(item);
    out = GetJsonStringWithNoStyled(array);
    return true;
}

bool JsonArrayStringToList(const Json::Value& array, std::list<std::string>& out)
{
    if (!array.isArray())
        return false;
    // Elements are appended after whatever out already holds; an element with no text form, such
    // as an object, is added as "".
    for (Json::ArrayIndex i = 0; i < array.size(); ++i)
        out.push_back(json::to_string(array[i]));
    return true;
}

bool JsonStrArrayToList(const std::string& text, std::list<std::string>& out)
{
    Json::Value value;
    if (!ParseJsonValue(text, value))
        return false;
    return JsonArrayStringToList(value, out);
}

std::string PCharToString(const char* text)
{
    return text ? std::string(text) : std::string();
}

namespace json {

const Json::Value& member(const Json::Value& object, const char* key)
{
    // Returned by reference, so the shared static gives callers a null that outlives any call.
    static const Json::Value null;
    if (!object.isObject())
        return null;
    const Json::Value* found = object.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : null;
}

int to_int(const Json::Value& v)
{
    return v.isConvertibleTo(Json::intValue) ? v.asInt() : 0;
}

unsigned to_uint(const Json::Value& v)
{
    return v.isConvertibleTo(Json::uintValue) ? v.asUInt() : 0u;
}

int64_t to_int64(const Json::Value& v)
{
    if (v.isNull() || v.isBool() || v.isInt64())
        return v.asInt64();
    if (v.isDouble()) {
        const double d = v.asDouble();
        // The bounds are -2^63 and 2^63, the upper one excluded because it does not fit in
        // int64_t; e.g. 12.9 reads 12 and 1e19 reads 0. An unsigned value above the int64_t range
        // is not Int64 and not a double, so it also reads 0.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return v.asInt64();
    }
    return 0;
}

uint64_t to_uint64(const Json::Value& v)
{
    if (v.isNull() || v.isBool() || v.isUInt64())
        return v.asUInt64();
    if (v.isDouble()) {
        const double d = v.asDouble();
        // Negative doubles and values of 2^64 or more read 0; a negative integer is not UInt64 and
        // reads 0 as well.
        if (d >= 0.0 && d < 18446744073709551616.0)
            return v.asUInt64();
    }
    return 0;
}

bool to_bool(const Json::Value& v)
{
    return v.isConvertibleTo(Json::booleanValue) ? v.asBool() : false;
}

std::string to_string(const Json::Value& v)
{
    return v.isConvertibleTo(Json::stringValue) ? v.asString() : std::string();
}

} // namespace json
} // namespace nim
