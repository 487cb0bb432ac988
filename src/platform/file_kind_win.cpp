#include "platform/file_kind.h"

#include "platform/win_strings.h"

#include <windows.h>

namespace platform {

FileInfo inspect_file(const std::string& path) {
    FileInfo info;
    const std::wstring wide = to_wide(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return info;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        info.kind = FileKind::Directory;
        return info;
    }
    // Open without reading (no access rights asked), following a link, and ask
    // what the handle leads to: a link to a device or a pipe is no file.
    HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        info.kind = FileKind::Regular;  // held or unreadable: the reader says why
        info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        return info;
    }
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK: {
            info.kind = FileKind::Regular;
            LARGE_INTEGER size{};
            info.size = GetFileSizeEx(handle, &size)
                            ? static_cast<std::uint64_t>(size.QuadPart)
                            : ((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
            break;
        }
        case FILE_TYPE_PIPE:
            info.kind = FileKind::Pipe;
            break;
        case FILE_TYPE_CHAR:
            info.kind = FileKind::Device;
            break;
        default:
            info.kind = FileKind::Other;
            break;
    }
    CloseHandle(handle);
    return info;
}

}  // namespace platform
