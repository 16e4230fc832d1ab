#pragma once
// Tables of configuration files and the greeting that `kiv add --config`
// prints for each, shared by the formats that read one file of one name.
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "e2e/kiv.h"

namespace e2e {

struct GreetingFile {
    const char* what;
    std::string content;
    std::vector<std::string> env;
    std::string greeting;  // empty: the file is rejected, and the built-in words are printed
};

// Each file in turn as `fileName` in a fresh home.
inline void expectGreetings(const std::string& fileName, std::span<const GreetingFile> files) {
    for (const GreetingFile& f : files) {
        SCOPED_TRACE(f.what);
        const bool read = !f.greeting.empty();
        expectGreetingFrom(fileName, f.content, read, read ? f.greeting : "Hello World", f.env);
    }
}

// The same content found in the home as .kiv.EXT, for each extension.
inline void expectFoundUnderEachExtension(std::initializer_list<const char*> extensions, const std::string& content,
                                          const std::string& greeting) {
    for (const char* ext : extensions) {
        SCOPED_TRACE(ext);
        TempDir home;
        const std::string path = home.write(std::string(".kiv.") + ext, content);
        expectRun(run({"add"}, {.env = baseEnv(home.path())}),
                  {"Using config file: " + path + "\n" + greeting + "\n", "", 0});
    }
}

}  // namespace e2e
