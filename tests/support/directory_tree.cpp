/*
 * Walks everything below a directory and hands each entry to a callback, or gathers the entries in
 * a map by relative path. The map is built by the same walk, with a visitor that turns each kind
 * of entry into one string. It passes no error code, so a walk that breaks off throws instead of
 * returning half a tree.
 */
#include "directory_tree.h"

#include <filesystem>

#include "whole_files.h"

namespace qwk::testing {

void walkTree(const std::string& root, const TreeVisit& visit, std::error_code* error) {
    namespace fs = std::filesystem;
    std::error_code failed;
    std::error_code& kept = error != nullptr ? *error : failed;
    kept.clear();
    auto it = fs::recursive_directory_iterator(root, kept);
    for (; !kept && it != fs::recursive_directory_iterator(); it.increment(kept)) {
        const std::string path = it->path().lexically_relative(root).generic_string();
        const std::string full = it->path().string();
        // symlink_status looks at the entry itself; status would follow a link and report its
        // target's kind.
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            visit(path, full, TreeKind::link, fs::read_symlink(it->path()).generic_string());
        } else if (fs::is_directory(status)) {
            visit(path, full, TreeKind::directory, {});
        } else {
            visit(path, full, TreeKind::file, fixture::readFile(full));
        }
    }
    if (kept && error == nullptr) throw fs::filesystem_error("cannot walk the tree", root, kept);
}

std::map<std::string, std::string> directoryTree(const std::string& root) {
    std::map<std::string, std::string> entries;
    walkTree(root, [&](const std::string& path, const std::string&, TreeKind kind, std::string contents) {
        switch (kind) {
            case TreeKind::file: entries[path] = std::move(contents); break;
            case TreeKind::directory: entries[path] = "<dir>"; break;
            case TreeKind::link: entries[path] = "-> " + contents; break;
        }
    });
    return entries;
}

}  // namespace qwk::testing
