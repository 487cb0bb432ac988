#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The operating system's print spooler: the installed printers, raw documents
// and one-page raster documents. Plain C++17: no Qt in this layer.
// Windows: winspool + GDI. Linux: CUPS (the queues of the local cupsd, or of
// the server named by CUPS_SERVER).
namespace platform {

// A one-bit picture: rows of `stride` bytes, the leftmost pixel in the most
// significant bit, a set bit meaning white and a clear bit black (the layout of
// a 1-bit Windows DIB with the palette {black, white}).
struct MonoBitmap {
    int width = 0;
    int height = 0;
    int stride = 0;             // bytes per row, at least (width + 7) / 8
    const std::uint8_t* bits = nullptr;
    int dpi = 0;                // resolution the picture was drawn for (0 = the printer's own)
};

// Result of a spooler operation: ok, or the system's reason in `error` (UTF-8).
struct SpoolResult {
    bool ok = false;
    std::string error;
    int job_id = 0;  // the spooler's job for the document (0 when it gave none)
};

// How long one spooler call may take, and a switch that abandons it. A print
// system that takes the connection and never answers would otherwise hold the
// caller for minutes; a call that runs out of time or is abandoned returns
// within a fraction of a second with that as its reason (a job it had
// created is cancelled where the spooler still listens).
constexpr int kSpoolerCallTimeoutMs = 15000;
struct SpoolerCall {
    int timeout_ms = kSpoolerCallTimeoutMs;
    const std::atomic<bool>* abandon = nullptr;  // when it turns true the call gives up
};

// True where this system has a printing interface the program can use.
bool printing_available();

// Names of the locally installed printers (UTF-8), in the spooler's order.
// On failure the list is empty and `error` (when given) says why.
std::vector<std::string> local_printers(std::string* error = nullptr, const SpoolerCall& call = {});

// Sends `size` bytes unchanged as one raw spooler document named `document_name`.
SpoolResult send_raw_document(const std::string& printer, const std::string& document_name, const void* data,
                              std::size_t size, const SpoolerCall& call = {});

// Horizontal resolution of the printer in dots per inch (Windows: LOGPIXELSX of
// a printer device context; CUPS: the queue's printer-resolution-default, else
// the first printer-resolution-supported). `ok` false when it cannot be read.
struct ResolutionResult {
    bool ok = false;
    int dpi = 0;
    std::string error;
};
ResolutionResult printer_resolution(const std::string& printer, const SpoolerCall& call = {});

// Why `bitmap` cannot be printed ("" when it can): it needs a size, pixels
// and rows of at least (width + 7) / 8 bytes.
std::string mono_bitmap_problem(const MonoBitmap& bitmap);

// The bitmap's rows repacked to `row_bytes` bytes each (at least
// (width + 7) / 8): longer rows are cut, shorter ones padded with white.
std::vector<std::uint8_t> packed_mono_rows(const MonoBitmap& bitmap, std::size_t row_bytes);

// Prints `bitmap` as one page of a document named `document_name`, pixel for
// pixel from the page's top-left corner, without scaling to the printable area.
SpoolResult print_mono_page(const std::string& printer, const std::string& document_name, const MonoBitmap& bitmap,
                            const SpoolerCall& call = {});

// Where a spooler job stands. Pending, Held and Processing may still change;
// the other phases are final. Stopped: the job waits on a printer that was
// stopped (CUPS) or paused/in error (Windows). Gone: the spooler no longer
// knows the job (Windows removes printed jobs unless it is told to keep them).
enum class JobPhase { Pending, Held, Processing, Stopped, Canceled, Aborted, Completed, Gone };

struct JobStatus {
    bool ok = false;          // false: the spooler could not be asked (`error` says why)
    JobPhase phase = JobPhase::Pending;
    // IPP keywords of the job's and its printer's state reasons ("media-empty-error",
    // "offline-report", "job-canceled-by-user", ...), "none" left out. Windows
    // status bits are given as the IPP keyword of the same meaning.
    std::vector<std::string> reasons;
    std::string message;      // the printer's or the job's own status text (UTF-8), may be empty
    std::string error;
};

// The state of job `job_id` of `printer` (CUPS: Get-Job-Attributes and the
// printer's state; Windows: GetJob level 2 and the printer's status).
JobStatus query_job(const std::string& printer, int job_id, const SpoolerCall& call = {});

}  // namespace platform
