#pragma once
// The one form of an expected refusal: an operation whose input may rightly be refused (a damaged
// archive, a name that leaves its folder, a download the server did not complete, a signature that
// does not match) returns a Result, holding its value or the reason as text. Failures nobody
// should meet in normal work (a disk that cannot be written, a broken invariant) stay exceptions.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vorn {

// Why an operation refused; what the Result of a refusal is made from.
struct Refusal {
    std::string reason;
};

inline Refusal refuse(std::string reason) { return Refusal{std::move(reason)}; }

template <typename T = std::monostate>
class [[nodiscard]] Result {
public:
    Result() requires std::is_same_v<T, std::monostate> : m_value(T{}) {}
    Result(T value) : m_value(std::move(value)) {}  // NOLINT(google-explicit-constructor): a value is a success
    Result(Refusal refusal) : m_reason(std::move(refusal.reason)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    // The value; only after ok().
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }
    // Why it was refused; empty for a success.
    const std::string& reason() const { return m_reason; }

private:
    std::optional<T> m_value;
    std::string m_reason;
};

// A Result that carries no value: done, or refused with its reason.
using Status = Result<>;

}  // namespace vorn
