// The little JSON that kiwel writes for scripts and reads back: objects, arrays, strings, numbers,
// true, false and null.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace json {

// A string with its quotes and escapes, UTF-8 passed through.
std::string quote(const std::string& text);

struct Value;
using Object = std::map<std::string, Value>;
using Array = std::vector<Value>;

struct Value {
    std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<Array>, std::shared_ptr<Object>> data;

    const Object* object() const;
    const std::string* string() const;
    std::optional<double> number() const;
};

// Parses one JSON document; nothing when it is no valid JSON.
std::optional<Value> parse(const std::string& text);

}  // namespace json
