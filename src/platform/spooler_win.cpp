// The print spooler on Windows: winspool for the printer list and raw
// documents, a printer device context (GDI) for raster pages.
#include "platform/spooler.h"

#include "platform/win_strings.h"

#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <vector>

#ifdef _MSC_VER
#pragma comment(lib, "winspool.lib")
#pragma comment(lib, "gdi32.lib")
#endif

namespace platform {

namespace {

std::string system_error(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    std::string out = "(" + std::to_string(code) + ") " + to_utf8(text);
    return out;
}

std::string last_error(const char* step) { return std::string(step) + " failed: " + system_error(GetLastError()); }

// A 1-bit DIB header with the palette {black, white}, rows top-down.
struct MonoBitmapInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colors[2];
};

}  // namespace

bool printing_available() { return true; }

std::vector<std::string> local_printers(std::string* error) {
    std::vector<std::string> names;
    DWORD needed = 0;
    DWORD returned = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &returned);
    if (needed == 0) {
        const DWORD code = GetLastError();
        if (code != ERROR_SUCCESS && code != ERROR_INSUFFICIENT_BUFFER && error) *error = system_error(code);
        return names;
    }
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, buffer.data(), needed, &needed, &returned)) {
        if (error) *error = last_error("EnumPrinters");
        return names;
    }
    const auto* info = reinterpret_cast<const PRINTER_INFO_1W*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i)
        if (info[i].pName) names.push_back(to_utf8(info[i].pName));
    return names;
}

SpoolResult send_raw_document(const std::string& printer, const std::string& document_name, const void* data,
                              std::size_t size) {
    SpoolResult result;
    std::wstring wname = to_wide(printer);
    std::wstring wdoc = to_wide(document_name);
    wchar_t datatype[] = L"RAW";
    HANDLE handle = nullptr;
    if (!OpenPrinterW(wname.data(), &handle, nullptr)) {
        result.error = last_error("OpenPrinter");
        return result;
    }
    DOC_INFO_1W doc{};
    doc.pDocName = wdoc.data();
    doc.pOutputFile = nullptr;
    doc.pDatatype = datatype;
    const DWORD job = StartDocPrinterW(handle, 1, reinterpret_cast<LPBYTE>(&doc));
    if (job == 0) {
        result.error = last_error("StartDocPrinter");
        ClosePrinter(handle);
        return result;
    }
    bool ok = true;
    const auto* bytes = static_cast<const BYTE*>(data);
    std::size_t left = size;
    while (ok && left > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD written = 0;
        if (!WritePrinter(handle, const_cast<BYTE*>(bytes), chunk, &written) || written != chunk) {
            result.error = last_error("WritePrinter");
            ok = false;
            break;
        }
        bytes += chunk;
        left -= chunk;
    }
    // The document is ended and the printer closed whatever happened above.
    if (!EndDocPrinter(handle) && ok) {
        result.error = last_error("EndDocPrinter");
        ok = false;
    }
    if (!ClosePrinter(handle) && ok) {
        result.error = last_error("ClosePrinter");
        ok = false;
    }
    result.ok = ok;
    return result;
}

ResolutionResult printer_resolution(const std::string& printer) {
    ResolutionResult result;
    const std::wstring wname = to_wide(printer);
    HDC dc = CreateDCW(L"WINSPOOL", wname.c_str(), nullptr, nullptr);
    if (!dc) {
        result.error = last_error("CreateDC");
        return result;
    }
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    DeleteDC(dc);
    if (dpi <= 0) {
        result.error = "GetDeviceCaps(LOGPIXELSX) returned " + std::to_string(dpi);
        return result;
    }
    result.ok = true;
    result.dpi = dpi;
    return result;
}

SpoolResult print_mono_page(const std::string& printer, const std::string& document_name, const MonoBitmap& bitmap) {
    SpoolResult result;
    result.error = mono_bitmap_problem(bitmap);
    if (!result.error.empty()) return result;
    // A DIB row is padded to 4 bytes.
    const std::vector<std::uint8_t> rows =
        packed_mono_rows(bitmap, static_cast<std::size_t>(((bitmap.width + 31) / 32) * 4));
    const void* bits = rows.data();

    const std::wstring wname = to_wide(printer);
    std::wstring wdoc = to_wide(document_name);
    HDC dc = CreateDCW(L"WINSPOOL", wname.c_str(), nullptr, nullptr);
    if (!dc) {
        result.error = last_error("CreateDC");
        return result;
    }
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = wdoc.c_str();
    if (StartDocW(dc, &doc) <= 0) {
        result.error = last_error("StartDoc");
        DeleteDC(dc);
        return result;
    }
    if (StartPage(dc) <= 0) {
        result.error = last_error("StartPage");
        AbortDoc(dc);
        DeleteDC(dc);
        return result;
    }
    SetStretchBltMode(dc, COLORONCOLOR);

    MonoBitmapInfo info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = bitmap.width;
    info.header.biHeight = -bitmap.height;  // negative: the first row is the top one
    info.header.biPlanes = 1;
    info.header.biBitCount = 1;
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = 2;
    info.colors[0] = RGBQUAD{0, 0, 0, 0};
    info.colors[1] = RGBQUAD{255, 255, 255, 0};
    const int lines = StretchDIBits(dc, 0, 0, bitmap.width, bitmap.height, 0, 0, bitmap.width, bitmap.height, bits,
                                    reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
    bool ok = true;
    if (lines == 0 || lines == static_cast<int>(GDI_ERROR)) {
        result.error = last_error("StretchDIBits");
        ok = false;
    }
    if (EndPage(dc) <= 0 && ok) {
        result.error = last_error("EndPage");
        ok = false;
    }
    if (ok) {
        if (EndDoc(dc) <= 0) {
            result.error = last_error("EndDoc");
            ok = false;
        }
    } else {
        AbortDoc(dc);
    }
    DeleteDC(dc);
    result.ok = ok;
    return result;
}

}  // namespace platform
