// The bare toml++ parse that kiv's TOML reader builds on: the whole file
// read into memory, then toml::parse of it alone. Exits 1 if toml++ rejects
// the file.
#include <fstream>
#include <iostream>
#include <string>
#include <toml++/toml.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: toml_parse FILE\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    if (!in) {
        std::cerr << argv[1] << ": cannot open\n";
        return 2;
    }
    std::string content(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    try {
        const toml::table table = toml::parse(std::string_view(content));
        (void)table;
        return 0;
    } catch (const toml::parse_error& e) {
        std::cerr << e << "\n";
        return 1;
    }
}
