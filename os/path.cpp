#include "os/path.h"

#include <vector>

namespace os::path {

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

}  // namespace os::path
