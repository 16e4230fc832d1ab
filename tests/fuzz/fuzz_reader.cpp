// libFuzzer driver: feeds arbitrary bytes to one reader (KIV_READER).
#include <cstddef>
#include <cstdint>

#include "config/formats/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // References in properties and dotenv files see these variables.
    static const char* const entries[] = {"HOME=/home/u", "NAME=Bob", "A=${A}", nullptr};
    static const os::Environment env(entries);
    (void)config::formats::KIV_READER(std::string_view(reinterpret_cast<const char*>(data), size), env);
    return 0;
}
