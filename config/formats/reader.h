#pragma once
// One signature for every format's reader: the file's whole content in, its
// table or the reason for rejecting it out. A reader reads nothing but its
// input and, for the formats with references, the environment it is given.
#include <expected>
#include <string>
#include <string_view>

#include "config/value.h"
#include "os/environment.h"

namespace config::formats {

// Why a reader rejected a file, in the format's own words.
struct ParseError {
    std::string message;
};

using ReadResult = std::expected<Table, ParseError>;
using Reader = ReadResult (*)(std::string_view content, const os::Environment& env);

inline std::unexpected<ParseError> reject(std::string message) {
    return std::unexpected(ParseError{std::move(message)});
}

ReadResult readJson(std::string_view content, const os::Environment& env);
ReadResult readYaml(std::string_view content, const os::Environment& env);
ReadResult readToml(std::string_view content, const os::Environment& env);
ReadResult readHcl(std::string_view content, const os::Environment& env);
ReadResult readProperties(std::string_view content, const os::Environment& env);
ReadResult readDotenv(std::string_view content, const os::Environment& env);
ReadResult readIni(std::string_view content, const os::Environment& env);

}  // namespace config::formats
