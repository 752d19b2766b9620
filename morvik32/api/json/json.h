#pragma once
// The JSON value of the server replies. Reading never fails: member access on
// a missing key or a non-object gives null, an accessor of another type gives
// 0, false or "", a number read as int truncates toward zero, and text that
// does not parse gives null with the reason in the error text.
#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korrin::json {

enum JsonParse { STANDARD };

class Json final
{
public:
    enum Type { NUL, NUMBER, BOOL, STRING, ARRAY, OBJECT };

    using array = std::vector<Json>;
    using object = std::map<std::string, Json>;
    using shape = std::initializer_list<std::pair<std::string, Type>>;

    Json() noexcept;
    Json(std::nullptr_t) noexcept;
    Json(double value);
    Json(int value);
    Json(bool value);
    Json(const std::string& value);
    Json(std::string&& value);
    Json(const char* value);
    Json(const array& values);
    Json(const object& values);
    // No implicit conversion of other pointers to bool.
    Json(void*) = delete;

    Type type() const;
    bool is_null() const { return type() == NUL; }
    bool is_number() const { return type() == NUMBER; }
    bool is_bool() const { return type() == BOOL; }
    bool is_string() const { return type() == STRING; }
    bool is_array() const { return type() == ARRAY; }
    bool is_object() const { return type() == OBJECT; }

    // Zero values for every other type.
    double number_value() const;
    int int_value() const;
    bool bool_value() const;
    const std::string& string_value() const;
    array array_items() const;
    object object_items() const;

    // Null when out of range, missing or not an array / object.
    Json operator[](std::size_t index) const;
    Json operator[](const std::string& key) const;

    // Compact text: {"k": v, "k2": [1, 2]} with keys in sorted order.
    void dump(std::string& out) const;
    std::string dump() const;

    static Json parse(const std::string& in, std::string& err, JsonParse strategy = STANDARD);
    static Json parse(const char* in, std::string& err, JsonParse strategy = STANDARD);

    // True when this is an object whose members have the given types.
    bool has_shape(const shape& types, std::string& err) const;

    bool operator==(const Json& other) const;
    bool operator!=(const Json& other) const { return !(*this == other); }

private:
    Json(std::shared_ptr<const nlohmann::json> root, const nlohmann::json* node) noexcept;

    // A view into a shared, immutable tree: member access shares the tree.
    std::shared_ptr<const nlohmann::json> root_;
    const nlohmann::json* node_ = nullptr;
};

} // namespace korrin::json
