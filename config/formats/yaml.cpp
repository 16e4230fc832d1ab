#include "config/formats/reader.h"

namespace config::formats {

ReadResult readYaml(std::string_view, Table&, const Environment&) { return "not supported yet"; }

}  // namespace config::formats
