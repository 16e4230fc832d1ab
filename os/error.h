#pragma once
// The system layer's error, and the system's descriptions of errors and
// signals in the lower-case form that messages print ("no such file or
// directory", "killed").
#include <string>
#include <string_view>

namespace os {

// A failure of the system layer: the errno where there is one (0 where the
// failure has none), and the message to report.
struct Error {
    int code = 0;
    std::string message;
};

// The description of an errno value.
std::string errorDescription(int errnum);

// The description of a signal number.
std::string signalDescription(int signum);

// The failure of an operation: "OP: description".
Error callError(std::string_view op, int errnum);

// The failure of an operation on a path: "OP PATH: description".
Error pathError(std::string_view op, std::string_view path, int errnum);

}  // namespace os
