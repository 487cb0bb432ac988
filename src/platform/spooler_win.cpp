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

// Gives "(5) " and the system's text for code 5. When the system has no text for a code, the
// number in parentheses still stands there, so the result is not empty.
std::string system_error(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text itself and the buffer argument takes the
    // address of the pointer, hence the cast; LocalFree() releases it. IGNORE_INSERTS leaves
    // placeholders such as %1 in the text, since no arguments are passed for them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    std::string out = "(" + std::to_string(code) + ") " + to_utf8(text);
    return out;
}

// Call it directly after the failed call: a cleanup call such as ClosePrinter() or DeleteDC() in
// between may replace the thread's last error. That is why the functions below fill in the error
// first and release their handles afterwards.
std::string last_error(const char* step) { return std::string(step) + " failed: " + system_error(GetLastError()); }

// The IPP keyword of each Windows job or printer status bit of the same meaning.
struct StatusKeyword {
    DWORD bit;
    const char* keyword;
};

// Appends in table order and does not clear `out`, so query_job() can collect job and printer
// reasons in one list. Two set bits with the same keyword add it twice: blocked queue plus error
// gives "other-error" two times.
void add_status_keywords(DWORD status, const StatusKeyword* table, std::size_t count, std::vector<std::string>& out) {
    for (std::size_t i = 0; i < count; ++i)
        if (status & table[i].bit) out.emplace_back(table[i].keyword);
}

// Bits without an entry here, such as JOB_STATUS_DELETED, add no reason; query_job() still uses
// them to choose the phase.
const StatusKeyword kJobStatus[] = {
    {JOB_STATUS_PAPEROUT, "media-empty-error"},
    {JOB_STATUS_OFFLINE, "offline-report"},
    {JOB_STATUS_USER_INTERVENTION, "other-error"},
    {JOB_STATUS_BLOCKED_DEVQ, "other-error"},
    {JOB_STATUS_ERROR, "other-error"},
    {JOB_STATUS_PAUSED, "job-hold-until-specified"},
    {JOB_STATUS_DELETING, "job-canceled-by-user"},
};

// Holds the same bits as printer_fault in query_job(). A bit added to one belongs in the other
// too, or a job would stop without a reason or show a reason without stopping.
const StatusKeyword kPrinterStatus[] = {
    {PRINTER_STATUS_PAPER_OUT, "media-empty-error"},
    {PRINTER_STATUS_PAPER_JAM, "media-jam-error"},
    {PRINTER_STATUS_PAPER_PROBLEM, "media-needed-error"},
    {PRINTER_STATUS_DOOR_OPEN, "door-open-error"},
    {PRINTER_STATUS_OFFLINE, "offline-report"},
    {PRINTER_STATUS_NOT_AVAILABLE, "offline-report"},
    {PRINTER_STATUS_NO_TONER, "marker-supply-empty-error"},
    {PRINTER_STATUS_PAUSED, "paused"},
    {PRINTER_STATUS_USER_INTERVENTION, "other-error"},
    {PRINTER_STATUS_ERROR, "other-error"},
};

// A 1-bit DIB header with the palette {black, white}, rows top-down.
struct MonoBitmapInfo {
    // BITMAPINFO itself declares room for one colour. Here two follow the header directly, the
    // layout StretchDIBits() reads through the cast.
    BITMAPINFOHEADER header;
    RGBQUAD colors[2];
};

// The local spooler service answers its calls itself (a printer that does not
// answer holds the spooler's own port monitor, not the caller), so a call here
// has no wait of its own to cut short: an abandoned call is refused before it
// starts.
bool abandoned(const SpoolerCall& call) { return call.abandon && call.abandon->load(); }
const char* const kAbandoned = "the spooler call was abandoned (the program is stopping)";

}  // namespace

bool printing_available() { return true; }

// An empty list can mean no printers or a failure; the text in `error` tells them apart. `error`
// may be null.
std::vector<std::string> local_printers(std::string* error, const SpoolerCall& call) {
    std::vector<std::string> names;
    if (abandoned(call)) {
        if (error) *error = kAbandoned;
        return names;
    }
    DWORD needed = 0;
    DWORD returned = 0;
    // The first call passes no buffer and is expected to fail; it is made for the size it leaves
    // in `needed`.
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &returned);
    // No bytes needed means that there is nothing to list or that the call failed for another
    // reason. A missing error code or the usual "buffer too small" is not reported as a failure.
    if (needed == 0) {
        const DWORD code = GetLastError();
        if (code != ERROR_SUCCESS && code != ERROR_INSUFFICIENT_BUFFER && error) *error = system_error(code);
        return names;
    }
    // The buffer holds the records and also the strings their pName pointers refer to, so the
    // names are converted while it is alive.
    std::vector<BYTE> buffer(needed);
    // This can still fail after a good first call, for instance when a printer was added in
    // between and the size no longer suffices.
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, buffer.data(), needed, &needed, &returned)) {
        if (error) *error = last_error("EnumPrinters");
        return names;
    }
    const auto* info = reinterpret_cast<const PRINTER_INFO_1W*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i)
        if (info[i].pName) names.push_back(to_utf8(info[i].pName));
    return names;
}

// Opens the printer, starts a document, writes the bytes unchanged and closes both again. The
// result is ok, with a job id, when every step succeeded. A size of 0 skips the write loop and
// sends an empty document.
SpoolResult send_raw_document(const std::string& printer, const std::string& document_name, const void* data,
                              std::size_t size, const SpoolerCall& call) {
    SpoolResult result;
    if (abandoned(call)) {
        result.error = kAbandoned;
        return result;
    }
    std::wstring wname = to_wide(printer);
    std::wstring wdoc = to_wide(document_name);
    // A writable array, because pDatatype is a pointer to non-const characters; `wname` and `wdoc`
    // are non-const for the same reason.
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
    // Level 1 matches DOC_INFO_1W. The return value is the job id, and 0 means failure.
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
        // WritePrinter() counts in a DWORD, which a size_t may exceed, so large data goes out in
        // pieces of at most 1 GiB: 2.5 GiB becomes 1, 1 and 0.5 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD written = 0;
        // The cast is needed because the parameter is not const. A short write counts as a
        // failure, too.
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
    // The call stands before `&& ok`, so it runs after a failure as well; the test of `ok` keeps
    // the first error from being replaced by a later one.
    if (!ClosePrinter(handle) && ok) {
        result.error = last_error("ClosePrinter");
        ok = false;
    }
    result.ok = ok;
    if (ok) result.job_id = static_cast<int>(job);
    return result;
}

// Reports the horizontal resolution of the printer's default settings, as no DEVMODE is passed to
// CreateDCW().
ResolutionResult printer_resolution(const std::string& printer, const SpoolerCall& call) {
    ResolutionResult result;
    if (abandoned(call)) {
        result.error = kAbandoned;
        return result;
    }
    const std::wstring wname = to_wide(printer);
    HDC dc = CreateDCW(L"WINSPOOL", wname.c_str(), nullptr, nullptr);
    if (!dc) {
        result.error = last_error("CreateDC");
        return result;
    }
    // The value is read before the context is deleted and judged afterwards, so both outcomes
    // release it.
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

// Prints the bitmap as a one-page document from the top left corner of the printable area, one
// bitmap pixel to one device pixel. A failure once the document has started aborts it instead of
// ending it.
SpoolResult print_mono_page(const std::string& printer, const std::string& document_name, const MonoBitmap& bitmap,
                            const SpoolerCall& call) {
    SpoolResult result;
    if (abandoned(call)) {
        result.error = kAbandoned;
        return result;
    }
    // An empty text means the bitmap can be used, and it also leaves result.error empty for the
    // success path.
    result.error = mono_bitmap_problem(bitmap);
    if (!result.error.empty()) return result;
    // A DIB row is padded to 4 bytes.
    const std::vector<std::uint8_t> rows =
        packed_mono_rows(bitmap, static_cast<std::size_t>(((bitmap.width + 31) / 32) * 4));
    // A row of 100 pixels fills 13 bytes, and (100 + 31) / 32 * 4 pads it to 16. `rows` owns the
    // memory and has to live until StretchDIBits() has read it.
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
    const int job = StartDocW(dc, &doc);  // the spooler's job id
    if (job <= 0) {
        result.error = last_error("StartDoc");
        DeleteDC(dc);
        return result;
    }
    if (StartPage(dc) <= 0) {
        result.error = last_error("StartPage");
        // AbortDoc() drops the job that StartDocW() opened; EndDoc() would hand it over for
        // printing.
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
    // Matches the two entries of info.colors: a 0 bit takes the first, a 1 bit the second.
    info.header.biClrUsed = 2;
    info.colors[0] = RGBQUAD{0, 0, 0, 0};
    info.colors[1] = RGBQUAD{255, 255, 255, 0};
    // Source and target have the same size, so no pixel is scaled. The return value is the number
    // of lines copied.
    const int lines = StretchDIBits(dc, 0, 0, bitmap.width, bitmap.height, 0, 0, bitmap.width, bitmap.height, bits,
                                    reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
    bool ok = true;
    if (lines == 0 || lines == static_cast<int>(GDI_ERROR)) {
        result.error = last_error("StretchDIBits");
        ok = false;
    }
    // Runs even when the drawing failed, so the page that was started is ended before the document
    // is ended or aborted.
    if (EndPage(dc) <= 0 && ok) {
        result.error = last_error("EndPage");
        ok = false;
    }
    if (ok) {
        result.job_id = job;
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

// Asks for the job, then for the printer, and merges both into reasons and one phase. A job the
// spooler no longer knows is a valid answer (ok with phase Gone), not an error.
JobStatus query_job(const std::string& printer, int job_id, const SpoolerCall& call) {
    JobStatus status;
    if (abandoned(call)) {
        status.error = kAbandoned;
        return status;
    }
    // Checked before the cast to DWORD, which would turn -1 into 4294967295.
    if (job_id <= 0) {
        status.error = "invalid job id";
        return status;
    }
    std::wstring wname = to_wide(printer);
    HANDLE handle = nullptr;
    if (!OpenPrinterW(wname.data(), &handle, nullptr)) {
        status.error = last_error("OpenPrinter");
        return status;
    }
    DWORD needed = 0;
    GetJobW(handle, static_cast<DWORD>(job_id), 2, nullptr, 0, &needed);
    if (needed == 0) {
        // Saved before ClosePrinter(), which may change the last error; the message below is built
        // from this copy.
        const DWORD code = GetLastError();
        ClosePrinter(handle);
        // The spooler removed the job: it was printed (or deleted) and is not kept.
        if (code == ERROR_INVALID_PARAMETER) {
            status.ok = true;
            status.phase = JobPhase::Gone;
        } else {
            status.error = "GetJob failed: " + system_error(code);
        }
        return status;
    }
    std::vector<BYTE> buffer(needed);
    if (!GetJobW(handle, static_cast<DWORD>(job_id), 2, buffer.data(), needed, &needed)) {
        status.error = last_error("GetJob");
        ClosePrinter(handle);
        return status;
    }
    // pStatus points into `buffer`, so its text is copied out while the buffer exists.
    const auto* job = reinterpret_cast<const JOB_INFO_2W*>(buffer.data());
    const DWORD job_status = job->Status;
    add_status_keywords(job_status, kJobStatus, sizeof kJobStatus / sizeof kJobStatus[0], status.reasons);
    if (job->pStatus) status.message = to_utf8(job->pStatus);

    // The printer's own state says why a job waits (door open, paper out).
    DWORD printer_status = 0;
    // A failure here does not fail the query: printer_status stays 0, and the job's own bits
    // decide alone.
    DWORD printer_needed = 0;
    GetPrinterW(handle, 2, nullptr, 0, &printer_needed);
    if (printer_needed > 0) {
        std::vector<BYTE> info(printer_needed);
        if (GetPrinterW(handle, 2, info.data(), printer_needed, &printer_needed))
            printer_status = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->Status;
    }
    ClosePrinter(handle);
    add_status_keywords(printer_status, kPrinterStatus, sizeof kPrinterStatus / sizeof kPrinterStatus[0],
                        status.reasons);

    const DWORD printer_fault = PRINTER_STATUS_PAUSED | PRINTER_STATUS_ERROR | PRINTER_STATUS_PAPER_OUT |
                                PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_PAPER_PROBLEM | PRINTER_STATUS_OFFLINE |
                                PRINTER_STATUS_DOOR_OPEN | PRINTER_STATUS_NO_TONER |
                                PRINTER_STATUS_USER_INTERVENTION | PRINTER_STATUS_NOT_AVAILABLE;
    // Several bits can be set at once, so the order decides. A finished job stays Completed even
    // if the printer is offline by now, while a job that is printing on a printer without paper
    // becomes Stopped, with "media-empty-error" as a reason.
    if (job_status & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE))
        status.phase = JobPhase::Completed;
    else if (job_status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED))
        status.phase = JobPhase::Canceled;
    else if (job_status & JOB_STATUS_PAUSED)
        status.phase = JobPhase::Held;
    else if (job_status & (JOB_STATUS_ERROR | JOB_STATUS_PAPEROUT | JOB_STATUS_OFFLINE | JOB_STATUS_USER_INTERVENTION |
                           JOB_STATUS_BLOCKED_DEVQ) ||
             (printer_status & printer_fault))
        status.phase = JobPhase::Stopped;
    else if (job_status & JOB_STATUS_PRINTING)
        status.phase = JobPhase::Processing;
    else
        status.phase = JobPhase::Pending;
    status.ok = true;
    return status;
}

}  // namespace platform
