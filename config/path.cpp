#include "config/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/log.h"
#include "os/error.h"

namespace config::path {

namespace {

// No empty, "." or ".." element and no trailing "/": cleaning would change
// nothing. Most paths are such, and this costs no allocation.
bool isClean(std::string_view p) {
    if (p == "/") return true;
    std::size_t i = p.front() == '/' ? 1 : 0;
    for (;;) {
        std::size_t end = p.find('/', i);
        if (end == std::string_view::npos) end = p.size();
        const std::string_view elem = p.substr(i, end - i);
        if (elem.empty() || elem == "." || elem == "..") return false;
        if (end == p.size()) return true;
        i = end + 1;
    }
}

}  // namespace

std::string clean(std::string_view p) {
    if (p.empty()) return ".";
    if (isClean(p)) return std::string(p);
    const bool rooted = p.front() == '/';
    std::vector<std::string_view> elems;
    std::size_t i = 0;
    while (i < p.size()) {
        if (p[i] == '/') {
            ++i;
            continue;
        }
        std::size_t end = p.find('/', i);
        if (end == std::string_view::npos) end = p.size();
        const std::string_view elem = p.substr(i, end - i);
        i = end;
        if (elem == ".") continue;
        if (elem == "..") {
            // A leading ".." of a relative path has nothing to remove and
            // stays; above the root there is nothing at all.
            if (!elems.empty() && elems.back() != "..") {
                elems.pop_back();
            } else if (!rooted) {
                elems.push_back(elem);
            }
            continue;
        }
        elems.push_back(elem);
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t k = 0; k < elems.size(); ++k) {
        if (k > 0) out += '/';
        out += elems[k];
    }
    if (out.empty()) return ".";
    return out;
}

std::string join(std::string_view dir, std::string_view name) {
    if (dir.empty()) return clean(name);
    std::string joined(dir);
    joined += '/';
    joined += name;
    return clean(joined);
}

std::string_view fileExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos) return {};
    return base.substr(dot + 1);
}

std::expected<std::string, std::string> workingDirectory(const os::Environment& env) {
    struct stat dot;
    if (::stat(".", &dot) != 0) return std::unexpected("stat .: " + os::errorDescription(errno));
    if (auto pwd = env.get("PWD"); pwd && !pwd->empty() && pwd->front() == '/') {
        const std::string text(*pwd);
        struct stat st;
        if (::stat(text.c_str(), &st) == 0 && st.st_dev == dot.st_dev && st.st_ino == dot.st_ino) return text;
    }
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return std::unexpected("getwd: " + os::errorDescription(errno));
    std::string result(cwd);
    std::free(cwd);
    return result;
}

std::string resolveSearchDir(std::string_view p, const os::Environment& env) {
    std::string s(p);
    if (s == "$HOME" || s.starts_with("$HOME/")) s = std::string(env.get("HOME").value_or("")) + s.substr(5);
    if (s.starts_with("$")) {
        // The name runs to the first "/", taken literally; the value is not
        // expanded again.
        const std::size_t slash = s.find('/');
        const std::size_t nameEnd = slash == std::string::npos ? s.size() : slash;
        const std::string_view name = std::string_view(s).substr(1, nameEnd - 1);
        s = std::string(env.get(name).value_or("")) + s.substr(nameEnd);
    }
    if (s.starts_with("/")) return clean(s);
    auto wd = workingDirectory(env);
    if (!wd) {
        log::error("Couldn't discover absolute path");
        log::error(wd.error());
        return "";
    }
    return join(*wd, s);
}

}  // namespace config::path
