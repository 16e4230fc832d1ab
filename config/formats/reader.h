#pragma once
// One signature for every format's reader: the file's whole content in, the
// table filled or a message out. A reader reads nothing but its input and,
// for the formats with references, the environment it is given.
#include <optional>
#include <string>
#include <string_view>

#include "os/environment.h"
#include "config/value.h"

namespace config::formats {

// `out` is empty on entry. On rejection the message comes back and the
// caller discards `out`.
using ReadResult = std::optional<std::string>;
using Reader = ReadResult (*)(std::string_view content, Table& out, const os::Environment& env);

ReadResult readJson(std::string_view content, Table& out, const os::Environment& env);
ReadResult readYaml(std::string_view content, Table& out, const os::Environment& env);
ReadResult readToml(std::string_view content, Table& out, const os::Environment& env);
ReadResult readHcl(std::string_view content, Table& out, const os::Environment& env);
ReadResult readProperties(std::string_view content, Table& out, const os::Environment& env);
ReadResult readDotenv(std::string_view content, Table& out, const os::Environment& env);
ReadResult readIni(std::string_view content, Table& out, const os::Environment& env);

}  // namespace config::formats
