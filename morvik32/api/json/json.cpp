/*
 * Wraps nlohmann::json trees in a read-only Json value that holds a shared pointer to the tree's
 * root and a pointer to one node inside it, so subscripts and item lists share the parsed tree
 * instead of copying it. Parsing runs prepare() first, which refuses raw NUL bytes and nesting
 * past kMaxDepth and marks ill-formed UTF-8 bytes as private characters. The text then goes to
 * nlohmann's parser, and restore_node turns the marks back into the raw bytes. Values built from
 * C++ scalars, arrays or objects become fresh trees through to_njson, and dump writes its own text
 * form with ", " and ": " separators.
 */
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

// string_value returns a reference, so a non-string needs a static empty string that outlives
// every call.
const std::string& empty_string()
{
    static const std::string s;
    return s;
}

// Length of the well-formed UTF-8 sequence at p (at most n bytes), 0 when
// the bytes there are ill-formed.
std::size_t utf8_length(const unsigned char* p, std::size_t n)
{
    // Lead bytes C0, C1 and F5..FF are never valid. E0 and F0 raise the second byte's floor to
    // reject overlong forms, ED caps it at 9F to reject surrogates, and F4 caps it at 8F so
    // nothing passes U+10FFFF. For example, E2 80 A8 gives 3, while ED A0 80 gives 0.
    const unsigned char c = p[0];
    // True when byte i lies inside the n available bytes and within [lo, hi], which defaults to
    // the plain continuation range.
    auto trail = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < n && p[i] >= lo && p[i] <= hi;
    };
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        return trail(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
        return trail(1, lo, hi) && trail(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
        return trail(1, lo, hi) && trail(2) && trail(3) ? 4 : 0;
    }
    return 0;
}

// The parser below refuses ill-formed UTF-8, while the replies' JSON library
// always passed such bytes through (one cut name must not cost the whole
// room list). So a byte b of 0x80..0xFF travels through it as the private
// character U+10FF00 + b and is put back afterwards. Characters of that range
// that were really sent, raw or escaped, travel byte by byte the same way.
void append_mark(std::string& out, unsigned char b)
{
    // U+10FF00 + b encodes as F4 8F, then BE for b 0x80..0xBF or BF for 0xC0..0xFF, then 0x80 | (b
    // & 0x3F). For example, b = 0xC3 gives F4 8F BF 83.
    out += '\xF4';
    out += '\x8F';
    out += static_cast<char>(b >= 0xC0 ? 0xBF : 0xBE);
    out += static_cast<char>(0x80 | (b & 0x3F));
}

bool is_mark(const unsigned char* p, std::size_t n)
{
    // Matches exactly the four-byte form append_mark writes; fewer than four bytes left is never a
    // mark.
    return n >= 4 && p[0] == 0xF4 && p[1] == 0x8F && (p[2] == 0xBE || p[2] == 0xBF) && p[3] >= 0x80 && p[3] <= 0xBF;
}

int hex4(const std::string& in, std::size_t at)
{
    // The value of four hex digits of either case at `at`, or -1 when they run past the end or one
    // is not a hex digit. For example, "DBFF" gives 0xDBFF.
    if (at + 4 > in.size())
        return -1;
    int v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = in[i];
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= c - '0';
        else if (c >= 'a' && c <= 'f')
            v |= c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v |= c - 'A' + 10;
        else
            return -1;
    }
    return v;
}

void restore_text(std::string& s)
{
    // Works in place: each four-byte mark shrinks to one byte, so the write position w never
    // passes the read position r. For example, F4 8F BF 83 becomes 0xC0 | 0x03 = 0xC3.
    std::size_t w = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t r = 0, n = s.size(); r < n;) {
        if (p[r] == 0xF4 && is_mark(p + r, n - r)) {
            s[w++] = static_cast<char>((p[r + 2] == 0xBF ? 0xC0 : 0x80) | (p[r + 3] & 0x3F));
            r += 4;
        } else {
            s[w++] = s[r++];
        }
    }
    s.resize(w);
}

void restore_node(njson& node)
{
    // Keys cannot be changed in place, so an object is rebuilt with restored keys. If two keys
    // restore to the same text, the one iterated later wins.
    if (node.is_string()) {
        restore_text(node.get_ref<njson::string_t&>());
    } else if (node.is_array()) {
        for (njson& item : node)
            restore_node(item);
    } else if (node.is_object()) {
        njson rebuilt = njson::object();
        for (auto it = node.begin(); it != node.end(); ++it) {
            std::string key = it.key();
            restore_text(key);
            restore_node(it.value());
            rebuilt[key] = std::move(it.value());
        }
        node = std::move(rebuilt);
    }
}

// One pass over the text: what the parser below would take differently from
// the replies' JSON library (nesting deeper than the limit, a raw NUL byte,
// which ends the input for the parser below) gives an error; ill-formed
// UTF-8 inside texts is marked as above into `marked` (left empty when the
// text needs no change).
const char* prepare(const std::string& in, std::string& marked)
{
    int depth = 0;
    bool in_string = false;
    std::size_t copied = 0; // in[0, copied) is already in `marked`
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    // Copies the untouched input since `copied`, then the marks for `count` bytes standing for
    // input [from, to). `marked` stays empty until the first call, which is how the caller knows
    // nothing changed.
    auto replace = [&](std::size_t from, std::size_t to, const unsigned char* bytes, std::size_t count) {
        if (marked.empty())
            marked.reserve(n + 64);
        marked.append(in, copied, from - copied);
        for (std::size_t k = 0; k < count; ++k)
            append_mark(marked, bytes[k]);
        copied = to;
    };
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        // A NUL is refused inside strings as well as outside them.
        if (c == '\0')
            return "unexpected null byte";
        if (!in_string) {
            if (c == '"') {
                in_string = true;
            } else if (c == '[' || c == '{') {
                if (++depth > kMaxDepth)
                    return "exceeded maximum nesting depth";
            } else if (c == ']' || c == '}') {
                // Depth can go below zero on stray closers; the parser itself rejects those.
                --depth;
            }
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = false;
            ++i;
        } else if (c == '\\') {
            // An escaped pair for U+10FF80..U+10FFFF would read back as marks.
            if (i + 1 < n && in[i + 1] == 'u' && hex4(in, i + 2) == 0xDBFF && i + 7 < n && in[i + 6] == '\\' &&
                in[i + 7] == 'u') {
                const int low = hex4(in, i + 8);
                if (low >= 0xDF80 && low <= 0xDFFF) {
                    const unsigned char bytes[4] = {0xF4, 0x8F, static_cast<unsigned char>(0x80 | ((low >> 6) & 0x3F)),
                                                    static_cast<unsigned char>(0x80 | (low & 0x3F))};
                    replace(i, i + 12, bytes, 4);
                    i += 12;
                    continue;
                }
            }
            // Any other escape skips the backslash and the next character, so an escaped quote
            // does not end the string.
            i += 2;
        } else if (c < 0x80) {
            ++i;
        } else {
            const std::size_t len = utf8_length(p + i, n - i);
            if (len == 0) {
                // Only the first bad byte is marked; the next byte is examined again as a possible
                // lead.
                replace(i, i + 1, p + i, 1);
                i += 1;
            } else {
                // A raw, well-formed character in the mark range is marked byte by byte too, or
                // restoring would shrink it to one byte.
                if (is_mark(p + i, len))
                    replace(i, i + len, p + i, len);
                i += len;
            }
        }
    }
    // Appends the tail after the last replacement, so `marked` is the whole text.
    if (!marked.empty())
        marked.append(in, copied, std::string::npos);
    return nullptr;
}

// NaN gives 0, values beyond int saturate, and the rest truncate. For example, -2.7 gives -2 and
// 3e10 gives INT_MAX.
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

// %.17g prints enough digits for the double to read back identically; for example, 0.1 becomes
// 0.10000000000000001. Infinity and NaN have no JSON form and become null.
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

// Integers outside int's range are printed as doubles. For example, 2^40 prints as 1099511627776,
// while 2^63 loses its low digits.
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

// A null node, and any type without a case here, is written as null. Recursion depth is bounded by
// kMaxDepth for parsed trees.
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

// Declared ahead because the array and object constructors below convert their elements with it.
njson to_njson(const Json& j);

} // namespace

Json::Json() noexcept = default;
Json::Json(std::nullptr_t) noexcept {}

// `node` must point into the tree owned by `root`; the shared root keeps it alive.
Json::Json(std::shared_ptr<const nlohmann::json> root, const nlohmann::json* node) noexcept
    : root_(std::move(root)), node_(node)
{
}

// Each scalar constructor makes its own one-node tree and points node_ at its root.
Json::Json(double value) : root_(std::make_shared<const njson>(value)), node_(root_.get()) {}
Json::Json(int value) : root_(std::make_shared<const njson>(value)), node_(root_.get()) {}
Json::Json(bool value) : root_(std::make_shared<const njson>(value)), node_(root_.get()) {}
Json::Json(const std::string& value) : root_(std::make_shared<const njson>(value)), node_(root_.get()) {}
Json::Json(std::string&& value) : root_(std::make_shared<const njson>(std::move(value))), node_(root_.get()) {}
// A null pointer becomes an empty string rather than NUL.
Json::Json(const char* value) : Json(std::string(value ? value : "")) {}

// Each element is converted into the new tree, so the result shares nothing with the given values.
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
// For example, 3.0 becomes integer 3 and 3.5 stays a float. 2147483648.0 stays a float because it
// is outside int.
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

// All three number kinds report NUMBER; an empty Json, or a null node, is NUL.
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

// Floats are truncated and clamped through to_int; integers are clamped. Non-numbers give 0.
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

// Only a real boolean true gives true; numbers and strings give false.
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

// Each item shares root_, so items stay valid after this Json is gone.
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

// Keys arrive in the tree's iteration order and are placed with a hint at the end of the result.
Json::object Json::object_items() const
{
    object items;
    if (node_ && node_->is_object())
        for (auto it = node_->begin(); it != node_->end(); ++it)
            items.emplace_hint(items.end(), it.key(), Json(root_, &it.value()));
    return items;
}

// A non-array or an index past the end gives a NUL Json, never an exception.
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

// err is cleared first. Every failure returns a NUL Json with err set, and exceptions from the
// parser are caught here.
Json Json::parse(const std::string& in, std::string& err, JsonParse)
{
    err.clear();
    std::string marked;
    if (const char* why = prepare(in, marked)) {
        err = why;
        return Json();
    }
    try {
        // The marked text is parsed only when prepare changed something, and only then does the
        // tree need restoring.
        auto tree = std::make_shared<njson>(njson::parse(marked.empty() ? in : marked));
        if (!marked.empty())
            restore_node(*tree);
        // Stored as const, so no Json can change a tree that others share.
        std::shared_ptr<const njson> root = std::move(tree);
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

// A missing key reads as NUL, so it fails unless NUL is the expected type. err includes the whole
// dump of this value.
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

// Numbers compare as doubles, so integer 3 equals float 3.0. Two NUL values are equal whether or
// not a node is present. Other types compare the trees directly.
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
