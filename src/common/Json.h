#pragma once
// The one JSON helper: parsing, the "value as text" rule of the launcher's files, and the two
// ways the launcher writes JSON text.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// Member order is part of the formats ("first member", "id before file"), so every JSON value
// keeps insertion order.
using Json = nlohmann::ordered_json;

// Texts nested deeper than this (arrays and objects inside each other) are refused by both
// parsers below: the launcher's JSON comes from outside, and deep nesting would exhaust the
// stack of a recursive parser or writer.
constexpr int kMaxJsonDepth = 256;

// The parsed value, or nothing when the text is not valid JSON or is nested too deeply.
std::optional<Json> tryParseJson(std::string_view text);

// Parses or raises vorn::Error with the parser's message.
Json parseJson(std::string_view text);

// The launcher's reading of a member: a string gives its value, a number or true/false its JSON
// text, anything else (object, array, null) empty text.
std::string jsonValueText(const Json& value);
// The same reading of the member `name` of `object`; empty text when `object` is no object or has
// no such member.
std::string jsonMemberText(const Json& object, const char* name);

// Compact JSON text, characters outside ASCII written as they are.
std::string jsonCompact(const Json& value);

// Compact JSON text in pure ASCII: every character below 32 or above 127 is a \u escape.
std::string jsonCompactAscii(const Json& value);

// One JSON string literal (quotes included) in pure ASCII, as jsonCompactAscii writes strings.
std::string jsonQuoteAscii(std::string_view utf8);

// `arrayText`, a JSON array of objects, with the string member `name` set in the objects that
// `values` has a value for (by position in the array): an object that has the member gets its
// value replaced, any other gets the member added after its last one, laid out like it. Every
// other byte of the text stays as it was. Raises ConvertError when the text is not a JSON array
// of objects.
std::string withStringMembers(std::string_view arrayText, std::string_view name,
                              const std::vector<std::optional<std::string>>& values);

}  // namespace vorn
