// Files opened and made below a directory they must not lead out of. A link the system shows
// as a reparse point is refused by its attribute; one it follows without a word (a POSIX link
// under Wine) shows in the final name of what was opened, which is checked against the final
// name of the directory. A final name the system cannot tell is an error of its own, never a
// name that leads outside.
#include "windows_bounded.h"

namespace qwk::windows {
namespace {

// Whether the open file is the entry the name gives and not one a link leads to: a link the
// system shows as a reparse point is refused by its attribute; one it follows without a word
// (a POSIX link under Wine) shows in the file's final name, which must then be the final name
// of the directory and the component as the name gives them.
bool reachedDirectly(HANDLE handle, const SystemName& name) {
    const WideName file = finalName(handle);
    HANDLE directory = openForLooking(name.directory);
    if (directory == INVALID_HANDLE_VALUE) return false;
    const WideName parent = finalName(directory);
    sys().CloseHandle(directory);
    if (file.empty() || parent.empty()) return false;
    const size_t rest = belowAt(file, parent);
    return rest != WideName::npos && sameText(file.substr(rest), systemLastComponent(name.path));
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

Root rootName(ByteView directory) {
    Root root;
    const SystemName resolved = systemName(directory);
    if (resolved.error != 0 || resolved.wildcard) return root;
    HANDLE handle = openForLooking(resolved.path);
    if (handle == INVALID_HANDLE_VALUE) return root;
    root.exists = true;
    root.name = finalName(handle);
    if (root.name.empty()) root.error = lastError();
    sys().CloseHandle(handle);
    return root;
}

Place placeOf(HANDLE handle, const WideName& root, bool rootItself) {
    const WideName name = finalName(handle);
    if (name.empty()) return Place::unknown;
    return below(name, root) || (rootItself && sameText(name, root)) ? Place::inside : Place::outside;
}

DirectoryBelow directoryBelow(const SystemName& name, const WideName& root) {
    DirectoryBelow result;
    result.made = name.directory;
    HANDLE existing = openForLooking(name.path);
    if (existing != INVALID_HANDLE_VALUE) {
        const Place place = placeOf(existing, root, false);
        if (place == Place::unknown) result.error = lastError();
        sys().CloseHandle(existing);
        result.outside = place == Place::outside;
        if (place != Place::inside) return result;
    }
    // Held with the right to add files as well, which a flush of the directory asks for.
    HANDLE held = sys().CreateFileW(name.directory.c_str(), FILE_READ_ATTRIBUTES | FILE_ADD_FILE, shareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held != INVALID_HANDLE_VALUE) {
        const Place place = placeOf(held, root, true);
        if (place == Place::inside) result.made = finalName(held);
        if (place == Place::inside && !result.made.empty()) {
            result.held = held;
            return result;
        }
        result.error = lastError();
        result.outside = place == Place::outside;
        sys().CloseHandle(held);
        return result;
    }
    // A directory that does not exist yet leads outside where the part of it that exists
    // does; elsewhere the file cannot be made, and says why.
    const WideName leadsTo = finalNameFor(name.directory);
    if (!leadsTo.empty() && !below(leadsTo, root) && !sameText(leadsTo, root)) result.outside = true;
    return result;
}

}  // namespace qwk::windows
