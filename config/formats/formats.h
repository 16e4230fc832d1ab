#pragma once
// The formats a configuration file may have: one table of extensions and
// their readers, in the order in which a search tries the extensions, and
// the choice of a reader by extension.
#include <string_view>

#include "config/formats/reader.h"

namespace config::formats {

struct Format {
    std::string_view extension;
    Reader reader;
};

inline constexpr Format kFormats[] = {
    {"json", readJson},
    {"toml", readToml},
    {"yaml", readYaml},
    {"yml", readYaml},
    {"properties", readProperties},
    {"props", readProperties},
    {"prop", readProperties},
    {"hcl", readHcl},
    {"dotenv", readDotenv},
    {"env", readDotenv},
    {"ini", readIni},
};

// The reader for an extension, compared exactly, letter case included;
// null when no format has it.
constexpr Reader readerFor(std::string_view extension) {
    for (const Format& f : kFormats)
        if (f.extension == extension) return f.reader;
    return nullptr;
}

}  // namespace config::formats
