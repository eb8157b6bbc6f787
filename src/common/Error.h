#pragma once
// The project's exception types. Every failure the launcher raises derives from vorn::Error and
// carries its user-facing message as what().
#include <stdexcept>
#include <string>

namespace vorn {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that should hold a number (hexadecimal pairs of an enciphered text, a colour, an
// integer setting) does not.
class ConvertError : public Error {
public:
    using Error::Error;
};

// A failure whose what() is already a short line of the player's language table, shown as it is
// (the details went to the event log).
class PlayerError : public Error {
public:
    using Error::Error;
};

// A file or folder could not be opened, read, created or written.
class IoError : public Error {
public:
    using Error::Error;
};

// A write refused before it would leave the disk too little free space.
class DiskSpaceError : public IoError {
public:
    using IoError::IoError;
};

// A file of the launcher's that holds something else than its format.
class DamagedFileError : public ConvertError {
public:
    using ConvertError::ConvertError;
};

// A JSON text is valid but its value is not of the expected kind (object, array).
class InvalidTypeError : public Error {
public:
    using Error::Error;
};

// A transfer over the network failed (no connection, TLS, time-out, broken transfer).
class TransportError : public Error {
public:
    using Error::Error;
};

// The server answered with a status outside 2xx where content was expected.
class HttpStatusError : public TransportError {
public:
    explicit HttpStatusError(long status)
        : TransportError("The server answered with HTTP status " + std::to_string(status)), m_status(status) {}
    long status() const { return m_status; }

private:
    long m_status;
};

}  // namespace vorn
