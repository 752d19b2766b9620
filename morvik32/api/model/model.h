#pragma once
// The record framework of the service's replies: the record base, the parser
// base, the generic payload shapes and the reply envelope.
//
// Reading never throws to the caller: a missing key or a value of another
// JSON type gives the member's zero value (0, false, "", default record).
#include "api/json/json.h"

#include <limits>
#include <string>
#include <vector>

namespace web::korrin::model {

using json_value = ::korrin::json::Json;

class base
{
public:
    base() = default;
    base(const base&) = default;
    base(base&&) = default;
    base& operator=(const base&) = default;
    base& operator=(base&&) = default;

    virtual bool is_valid() const = 0;
    virtual ~base() = default;
};

// Parser of one record type; every record T nests a T::my_parser derived
// from it. Parsers hold no state.
template <class T>
class paser
{
public:
    virtual T parse(const json_value& value) const = 0;
    virtual ~paser() = default;
};

namespace json {

// A bare JSON string.
class str : public base
{
public:
    std::string text;

    bool is_valid() const override { return !text.empty(); }

    class my_parser : private paser<str>
    {
    public:
        str parse(const json_value& value) const override
        {
            str r;
            r.text = value.string_value();
            return r;
        }
    };
};

// A JSON array of T, in array order. Elements are not checked.
template <class T>
class arr : public base
{
public:
    std::vector<T> items;

    bool is_valid() const override { return true; }

    class my_parser : private paser<arr<T>>
    {
    public:
        arr<T> parse(const json_value& value) const override
        {
            arr<T> r;
            if (!value.is_array())
                return r;
            const typename T::my_parser element;
            const json_value::array items = value.array_items();
            r.items.reserve(items.size());
            for (const json_value& item : items)
                r.items.push_back(element.parse(item));
            return r;
        }
    };
};

} // namespace json

// A JSON object whose member "list" is an array of T.
template <class T, class = void>
class list : public base
{
public:
    json::arr<T> array;

    const std::vector<T>& items() const { return array.items; }
    bool is_valid() const override { return array.is_valid(); }

    class my_parser : private paser<list>
    {
    public:
        list parse(const json_value& value) const override
        {
            list r;
            r.array = typename json::arr<T>::my_parser().parse(value["list"]);
            return r;
        }
    };
};

// The message of the failed reply: "网络请求错误" in GBK, as the reply
// texts of this client have always been.
inline const std::string& failure_message()
{
    static const std::string text("\xCD\xF8\xC2\xE7\xC7\xEB\xC7\xF3\xB4\xED\xCE\xF3", 12);
    return text;
}

inline constexpr int kFailureCode = std::numeric_limits<int>::min(); // 0x80000000

// The reply envelope {"code": int, "message": str, "data": T}. Default
// constructed it is the reply of a failed transfer.
template <class T>
class response
{
public:
    int code = kFailureCode;
    std::string message = failure_message();
    T data;

    // Fills the envelope from a (de-scrambled) body. "data" is read only when
    // "code" is 0. A body that is not JSON at all (an error page of a proxy,
    // a cut-off reply, nothing) leaves the failed reply and returns false.
    bool parse(const std::string& body)
    {
        code = kFailureCode;
        message.clear();
        data = T();
        try {
            std::string error;
            const json_value root = json_value::parse(body, error);
            if (!error.empty()) {
                message = failure_message();
                return false;
            }
            code = root["code"].int_value();
            message = root["message"].string_value();
            if (code == 0)
                data = typename T::my_parser().parse(root["data"]);
            return true;
        } catch (...) {
            // Kept as far as it was filled, but never reported as a success.
            return false;
        }
    }
};

} // namespace web::korrin::model
