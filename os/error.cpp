/*
 * Builds error messages from the C library's descriptions, lowering just the first letter so that
 * the text reads on after a prefix.
 */
#include "os/error.h"

#include <cctype>
#include <cstring>

namespace os {

namespace {

std::string lowerFirst(const char* description) {
    std::string s = description ? description : "";
    // tolower takes only EOF and values that fit an unsigned char, so a char that may be negative
    // is converted first.
    if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    return s;
}

}  // namespace

std::string errorDescription(int errnum) { return lowerFirst(std::strerror(errnum)); }

std::string signalDescription(int signum) { return lowerFirst(::strsignal(signum)); }

Error callError(std::string_view op, int errnum) {
    std::string message(op);
    message += ": ";
    message += errorDescription(errnum);
    return Error{errnum, std::move(message)};
}

Error pathError(std::string_view op, std::string_view path, int errnum) {
    std::string message(op);
    message += ' ';
    message += path;
    message += ": ";
    message += errorDescription(errnum);
    return Error{errnum, std::move(message)};
}

}  // namespace os
