// Files opened and made below a directory they must not lead out of. A link the system shows
// as a reparse point is refused by its attribute; one it follows without a word (a POSIX link
// under Wine) shows in the final name of what was opened, which is checked against the final
// name of the directory.
#include "windows_bounded.h"

namespace qwk::windows {
namespace {

// Whether the open file is the entry the name gives and not one a link leads to: a link the
// system shows as a reparse point is refused by its attribute; one it follows without a word
// (a POSIX link under Wine) shows in the file's final name, which must then be the final name
// of the directory and the component as the name gives them.
bool reachedDirectly(HANDLE handle, const SystemName& name) {
    const WideName file = finalName(handle);
    HANDLE directory = sys().CreateFileW(name.directory.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return false;
    const WideName parent = finalName(directory);
    sys().CloseHandle(directory);
    if (file.empty() || parent.empty() || file.size() <= parent.size() + 1) return false;
    if (!isSeparator(file[parent.size()]) || !sameText(file.substr(0, parent.size()), parent)) return false;
    return sameText(file.substr(parent.size() + 1), systemLastComponent(name.path));
}

}  // namespace

uint16_t checkWritable(HANDLE handle, const SystemName& name, bool madeNow) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!describe(handle, info) || isDirectory(info)) return dosError::accessDenied;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return dosError::accessDenied;
    if (!madeNow && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return dosError::accessDenied;
    if (!reachedDirectly(handle, name)) return dosError::accessDenied;
    return dosError::none;
}

WideName rootName(ByteView directory) {
    const SystemName root = systemName(directory);
    if (root.error != 0 || root.wildcard) return WideName();
    HANDLE handle = openForLooking(root.path);
    if (handle == INVALID_HANDLE_VALUE) return WideName();
    const WideName name = finalName(handle);
    sys().CloseHandle(handle);
    return name;
}

bool staysInside(HANDLE handle, const WideName& root, bool rootItself) {
    const WideName name = finalName(handle);
    if (name.empty() || root.empty()) return false;
    return below(name, root) || (rootItself && sameText(name, root));
}

DirectoryBelow directoryBelow(const SystemName& name, const WideName& root) {
    DirectoryBelow result;
    result.made = name.directory;
    HANDLE existing = openForLooking(name.path);
    if (existing != INVALID_HANDLE_VALUE) {
        const bool inside = staysInside(existing, root, false);
        sys().CloseHandle(existing);
        if (!inside) {
            result.outside = true;
            return result;
        }
    }
    HANDLE held = openForLooking(name.directory);
    if (held != INVALID_HANDLE_VALUE) {
        if (!staysInside(held, root, true)) {
            sys().CloseHandle(held);
            result.outside = true;
            return result;
        }
        result.held = held;
        result.made = finalName(held);
        return result;
    }
    // A directory that does not exist yet leads outside where the part of it that exists
    // does; elsewhere the file cannot be made, and says why.
    const WideName leadsTo = finalNameFor(name.directory);
    if (!leadsTo.empty() && !below(leadsTo, root) && !sameText(leadsTo, root)) result.outside = true;
    return result;
}

}  // namespace qwk::windows
