#include "api/json/json.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <limits>

namespace korrin::json {
namespace {

using njson = nlohmann::json;

// Deeper nesting than this is refused, as the reply parser always did; it
// also keeps recursive walks (dump, compare) off the end of the stack.
constexpr int kMaxDepth = 200;

const std::string& empty_string()
{
    static const std::string s;
    return s;
}

// What the parser below would take differently from the reply parser this
// client always had: nesting deeper than the limit, and a raw NUL byte, which
// is never valid JSON but ends the input for the parser below.
const char* precheck(const std::string& in)
{
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0, n = in.size(); i < n; ++i) {
        const char c = in[i];
        if (c == '\0')
            return "unexpected null byte";
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth)
                return "exceeded maximum nesting depth";
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return nullptr;
}

int to_int(double d)
{
    if (std::isnan(d))
        return 0;
    if (d >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (d <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(d); // truncates toward zero
}

template <class I>
int clamp_int(I v)
{
    if (v > static_cast<I>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if constexpr (std::numeric_limits<I>::is_signed) {
        if (v < static_cast<I>(std::numeric_limits<int>::min()))
            return std::numeric_limits<int>::min();
    }
    return static_cast<int>(v);
}

void dump_string(const std::string& value, std::string& out)
{
    out += '"';
    for (std::size_t i = 0; i < value.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(value[i]);
        switch (ch) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (ch <= 0x1f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", ch);
                out += buf;
            } else if (ch == 0xe2 && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0x80 &&
                       (static_cast<unsigned char>(value[i + 2]) == 0xa8 ||
                        static_cast<unsigned char>(value[i + 2]) == 0xa9)) {
                // U+2028 and U+2029 break JavaScript string literals.
                out += static_cast<unsigned char>(value[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out += static_cast<char>(ch);
            }
        }
    }
    out += '"';
}

void dump_double(double d, std::string& out)
{
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    out += buf;
}

template <class I>
void dump_integer(I v, std::string& out)
{
    if (v > static_cast<I>(std::numeric_limits<int>::max()) ||
        (std::numeric_limits<I>::is_signed && v < static_cast<I>(std::numeric_limits<int>::min()))) {
        dump_double(static_cast<double>(v), out);
        return;
    }
    out += std::to_string(static_cast<int>(v));
}

void dump_node(const njson* node, std::string& out)
{
    if (!node) {
        out += "null";
        return;
    }
    switch (node->type()) {
    case njson::value_t::number_integer: dump_integer(node->get_ref<const njson::number_integer_t&>(), out); break;
    case njson::value_t::number_unsigned: dump_integer(node->get_ref<const njson::number_unsigned_t&>(), out); break;
    case njson::value_t::number_float: dump_double(node->get_ref<const njson::number_float_t&>(), out); break;
    case njson::value_t::boolean: out += node->get_ref<const njson::boolean_t&>() ? "true" : "false"; break;
    case njson::value_t::string: dump_string(node->get_ref<const njson::string_t&>(), out); break;
    case njson::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& item : *node) {
            if (!first)
                out += ", ";
            first = false;
            dump_node(&item, out);
        }
        out += ']';
        break;
    }
    case njson::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = node->begin(); it != node->end(); ++it) {
            if (!first)
                out += ", ";
            first = false;
            dump_string(it.key(), out);
            out += ": ";
            dump_node(&it.value(), out);
        }
        out += '}';
        break;
    }
    default: out += "null"; break;
    }
}

njson to_njson(const Json& j);

} // namespace

Json::Json() noexcept = default;
Json::Json(std::nullptr_t) noexcept {}

Json::Json(std::shared_ptr<const nlohmann::json> root, const nlohmann::json* node) noexcept
    : root_(std::move(root)), node_(node)
{
}

Json::Json(double value) : root_(std::make_shared<const njson>(value)), node_(root_.get()) {}
Json::Json(int value) : root_(std::make_shared<const njson>(value)), node_(root_.get()) {}
Json::Json(bool value) : root_(std::make_shared<const njson>(value)), node_(root_.get()) {}
Json::Json(const std::string& value) : root_(std::make_shared<const njson>(value)), node_(root_.get()) {}
Json::Json(std::string&& value) : root_(std::make_shared<const njson>(std::move(value))), node_(root_.get()) {}
Json::Json(const char* value) : Json(std::string(value ? value : "")) {}

Json::Json(const array& values)
{
    auto node = std::make_shared<njson>(njson::array());
    for (const Json& v : values)
        node->push_back(to_njson(v));
    root_ = std::move(node);
    node_ = root_.get();
}

Json::Json(const object& values)
{
    auto node = std::make_shared<njson>(njson::object());
    for (const auto& [key, v] : values)
        (*node)[key] = to_njson(v);
    root_ = std::move(node);
    node_ = root_.get();
}

namespace {
njson to_njson(const Json& j)
{
    switch (j.type()) {
    case Json::NUMBER: {
        const double d = j.number_value();
        // Keep whole numbers whole so that they dump the same way.
        if (std::trunc(d) == d && d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max())
            return njson(static_cast<int>(d));
        return njson(d);
    }
    case Json::BOOL: return njson(j.bool_value());
    case Json::STRING: return njson(j.string_value());
    case Json::ARRAY: {
        njson a = njson::array();
        for (const Json& v : j.array_items())
            a.push_back(to_njson(v));
        return a;
    }
    case Json::OBJECT: {
        njson o = njson::object();
        for (const auto& [key, v] : j.object_items())
            o[key] = to_njson(v);
        return o;
    }
    default: return njson();
    }
}
} // namespace

Json::Type Json::type() const
{
    if (!node_)
        return NUL;
    switch (node_->type()) {
    case njson::value_t::number_integer:
    case njson::value_t::number_unsigned:
    case njson::value_t::number_float: return NUMBER;
    case njson::value_t::boolean: return BOOL;
    case njson::value_t::string: return STRING;
    case njson::value_t::array: return ARRAY;
    case njson::value_t::object: return OBJECT;
    default: return NUL;
    }
}

double Json::number_value() const
{
    if (!node_)
        return 0;
    switch (node_->type()) {
    case njson::value_t::number_integer: return static_cast<double>(node_->get_ref<const njson::number_integer_t&>());
    case njson::value_t::number_unsigned: return static_cast<double>(node_->get_ref<const njson::number_unsigned_t&>());
    case njson::value_t::number_float: return node_->get_ref<const njson::number_float_t&>();
    default: return 0;
    }
}

int Json::int_value() const
{
    if (!node_)
        return 0;
    switch (node_->type()) {
    case njson::value_t::number_integer: return clamp_int(node_->get_ref<const njson::number_integer_t&>());
    case njson::value_t::number_unsigned: return clamp_int(node_->get_ref<const njson::number_unsigned_t&>());
    case njson::value_t::number_float: return to_int(node_->get_ref<const njson::number_float_t&>());
    default: return 0;
    }
}

bool Json::bool_value() const
{
    return node_ && node_->is_boolean() && node_->get_ref<const njson::boolean_t&>();
}

const std::string& Json::string_value() const
{
    if (node_ && node_->is_string())
        return node_->get_ref<const njson::string_t&>();
    return empty_string();
}

Json::array Json::array_items() const
{
    array items;
    if (node_ && node_->is_array()) {
        items.reserve(node_->size());
        for (const auto& item : *node_)
            items.push_back(Json(root_, &item));
    }
    return items;
}

Json::object Json::object_items() const
{
    object items;
    if (node_ && node_->is_object())
        for (auto it = node_->begin(); it != node_->end(); ++it)
            items.emplace_hint(items.end(), it.key(), Json(root_, &it.value()));
    return items;
}

Json Json::operator[](std::size_t index) const
{
    if (node_ && node_->is_array() && index < node_->size())
        return Json(root_, &(*node_)[index]);
    return Json();
}

Json Json::operator[](const std::string& key) const
{
    if (node_ && node_->is_object()) {
        auto it = node_->find(key);
        if (it != node_->end())
            return Json(root_, &*it);
    }
    return Json();
}

void Json::dump(std::string& out) const { dump_node(node_, out); }

std::string Json::dump() const
{
    std::string out;
    dump(out);
    return out;
}

Json Json::parse(const std::string& in, std::string& err, JsonParse)
{
    err.clear();
    if (const char* why = precheck(in)) {
        err = why;
        return Json();
    }
    try {
        auto root = std::make_shared<const njson>(njson::parse(in));
        const njson* node = root.get();
        return Json(std::move(root), node);
    } catch (const std::exception& e) {
        err = e.what();
        if (err.empty())
            err = "parse error";
    }
    return Json();
}

Json Json::parse(const char* in, std::string& err, JsonParse strategy)
{
    return parse(std::string(in ? in : ""), err, strategy);
}

bool Json::has_shape(const shape& types, std::string& err) const
{
    if (!is_object()) {
        err = "expected JSON object, got " + dump();
        return false;
    }
    for (const auto& [key, type] : types) {
        if ((*this)[key].type() != type) {
            err = "bad type for " + key + " in " + dump();
            return false;
        }
    }
    return true;
}

bool Json::operator==(const Json& other) const
{
    const Type t = type();
    if (t != other.type())
        return false;
    switch (t) {
    case NUL: return true;
    case NUMBER: return number_value() == other.number_value();
    default: return *node_ == *other.node_;
    }
}

} // namespace korrin::json
