// The print spooler on Linux: CUPS through libcups.
//
// Raw documents go as CUPS_FORMAT_RAW, so the queue hands the bytes to the
// device unchanged. A raster page goes as a one-page PDF whose page is exactly
// the picture at its resolution (a 1-bit image drawn over the whole page), sent
// with print-scaling "none": every CUPS queue takes PDF (cups-filters turns it
// into the device's own format), and a page of the label's size keeps the
// picture at its own pixel size from the top-left corner, as GDI does.
#include "platform/spooler.h"

#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// The IPP statuses up to ok-conflicting are successes, some with a remark, so only higher ones
// count as failure. libcups keeps just the last status, so ask before making another request.
bool cups_failed() { return cupsLastError() > IPP_STATUS_OK_CONFLICTING; }

// One spooler call: its own connection to the print system, whose every wait
// ends after a quarter of a second to ask whether the call is out of time or
// abandoned. (The shared default connection waits for minutes on a print
// system that takes the connection and never answers.)
class Connection {
public:
    // The deadline is fixed before connecting, so connecting and all later requests on this object
    // share one budget. A timeout of zero or less becomes 1 ms.
    explicit Connection(const SpoolerCall& call)
        : call_(call), deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(call.timeout_ms, 1))) {
        // A switch already on means no connection is tried; http() stays null and error() names
        // the abandonment.
        if (abandoned()) {
            abandoned_ = true;
            return;
        }
        const char* server = cupsServer();
        server_ = server ? server : "";
        int cancel = 0;
        http_ = httpConnect2(server_.c_str(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, remaining_ms(), &cancel);
        if (!http_) {
            // Copied at once, because later calls may change errno.
            connect_error_ = std::strerror(errno);
            return;
        }
        // From here on keep_waiting gets `this` as its data, so the object has to stay at its
        // address while the connection is open.
        httpSetTimeout(http_, 0.25, &Connection::keep_waiting, this);
    }
    ~Connection() {
        if (http_) httpClose(http_);
    }
    // A copy would close the same http_t twice, and the timeout callback would still point at the
    // first object.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Null when connecting failed or was never tried; callers check this first and then take
    // error().
    http_t* http() const { return http_; }

    // Why the call failed: the deadline, the stop, or the print system's own
    // word, never a stale system error text.
    std::string error() const {
        // The two flags come first because libcups only sees a wait that ended, not which of the
        // two reasons ended it. The seconds are rounded up: 1500 ms gives (1500 + 999) / 1000 = 2.
        if (abandoned_) return "the spooler call was abandoned (the program is stopping)";
        if (timed_out_)
            return "the print system did not answer within " + std::to_string((call_.timeout_ms + 999) / 1000) + " s";
        if (!http_) return "cannot connect to the print system (" + server_ + "): " + connect_error_;
        std::string text;
        if (const char* last = cupsLastErrorString()) text = last;
        const int http_errno = httpError(http_);
        // The text for errno 0 only says that nothing went wrong, which is no use as a reason, so
        // the name of the IPP status takes its place, with the connection's own error added if
        // there is one.
        if (text.empty() || text == std::strerror(0)) {
            text = ippErrorString(cupsLastError());
            if (http_errno != 0) text += std::string(": ") + std::strerror(http_errno);
        }
        return text;
    }

private:
    bool abandoned() const { return call_.abandon && call_.abandon->load(); }
    int remaining_ms() const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        // At least 1 even after the deadline, so the connect call gets a positive limit.
        return static_cast<int>(std::max<long long>(1, left.count()));
    }
    // libcups asks this after every quarter second without an answer: 1 waits on.
    static int keep_waiting(http_t*, void* data) {
        // Static because libcups takes a plain C callback; the object comes back through `data`.
        // Each path that returns 0 first sets the flag from which error() later explains the
        // failure.
        auto* self = static_cast<Connection*>(data);
        if (self->abandoned()) {
            self->abandoned_ = true;
            return 0;
        }
        if (std::chrono::steady_clock::now() >= self->deadline_) {
            self->timed_out_ = true;
            return 0;
        }
        return 1;
    }

    // Held by reference, so the caller's SpoolerCall has to outlive the connection. Here it is a
    // parameter of the function that owns the Connection.
    const SpoolerCall& call_;
    std::chrono::steady_clock::time_point deadline_;
    std::string server_;
    std::string connect_error_;
    http_t* http_ = nullptr;
    bool abandoned_ = false;
    bool timed_out_ = false;
};

// PDF RunLengthDecode encoding (PackBits): long white runs shrink to 2 bytes.
void run_length_encode(const std::uint8_t* in, std::size_t n, std::string& out) {
    // Each pass writes either a run (2 to 128 equal bytes) or a literal stretch (1 to 128 bytes).
    // FF FF FF 0A becomes FE FF for the run, 00 0A for the single byte, then 80 as the end mark.
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
        if (run >= 2) {
            // A run's length byte is 257 minus its length: 2 gives 255 and 128 gives 129, so it
            // cannot be mistaken for a literal length (0 to 127) or the end mark 128.
            out.push_back(static_cast<char>(257 - run));
            out.push_back(static_cast<char>(in[i]));
            i += run;
            continue;
        }
        // Literal stretch: up to the next pair of equal bytes.
        std::size_t start = i;
        std::size_t len = 0;
        while (i < n && len < 128) {
            // This cannot fire on the first byte, since a pair there would have been taken as a
            // run above. So `len` is at least 1, `len - 1` stays within 0 to 127 and the outer
            // loop moves on.
            if (i + 1 < n && in[i + 1] == in[i]) break;
            ++i;
            ++len;
        }
        out.push_back(static_cast<char>(len - 1));
        out.append(reinterpret_cast<const char*>(in + start), len);
    }
    out.push_back(static_cast<char>(128));  // end of data
}

std::string format_points(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

// One page, one DeviceGray 1-bit image covering it. In DeviceGray a 0 sample is
// black and a 1 white, which is the bitmap's own bit meaning.
std::string build_page_pdf(const MonoBitmap& bmp, int dpi) {
    // PDF image rows are whole bytes with no further padding, so any extra stride is cut off: a
    // width of 812 gives (812 + 7) / 8 = 102 bytes a row.
    const std::vector<std::uint8_t> packed = packed_mono_rows(bmp, static_cast<std::size_t>((bmp.width + 7) / 8));
    std::string image;
    image.reserve(packed.size() / 4 + 64);
    run_length_encode(packed.data(), packed.size(), image);

    // A PDF point is 1/72 inch, so 812 pixels at 203 dpi give 812 * 72 / 203 = 288.0000 points.
    // `dpi` has to be positive; print_mono_page sees to that.
    const std::string w = format_points(bmp.width * 72.0 / dpi);
    const std::string h = format_points(bmp.height * 72.0 / dpi);
    // An image is drawn into a square of side 1, so the matrix stretches it to the page's full
    // width and height.
    const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n";

    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    // The offset is noted before the object is appended, and the object's number is the count so
    // far. The bodies refer to each other by fixed numbers (2 0 R to 5 0 R), so reordering these
    // calls would break the links.
    auto object = [&](const std::string& body) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
           "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>");
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    // /Length counts the encoded bytes only, with the end mark but without the newline before
    // endstream.
    object("<< /Type /XObject /Subtype /Image /Width " + std::to_string(bmp.width) + " /Height " +
           std::to_string(bmp.height) +
           " /ColorSpace /DeviceGray /BitsPerComponent 1 /Interpolate false /Filter /RunLengthDecode /Length " +
           std::to_string(image.size()) + " >>\nstream\n" + image + "\nendstream");
    const std::size_t xref = pdf.size();
    // The table has one entry more than there are objects, for the free entry 0: five objects give
    // "0 6".
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char line[32];
        // Readers find entries by position, so each has to be exactly 20 bytes: 10 digits, a
        // space, 5 digits, a space, the letter, a space and a newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Creates a job, sends one document of the given format and closes the job.
SpoolResult send_document(const std::string& printer, const std::string& title, const char* format,
                          const void* data, std::size_t size, int num_options, cups_option_t* options,
                          const SpoolerCall& call) {
    SpoolResult result;
    Connection connection(call);
    http_t* http = connection.http();
    if (!http) {
        result.error = connection.error();
        return result;
    }
    // Job ids are positive; 0 means that none was created, so there is nothing to cancel.
    const int job = cupsCreateJob(http, printer.c_str(), title.c_str(), num_options, options);
    if (job <= 0) {
        result.error = connection.error();
        return result;
    }
    // The final 1 marks this as the job's last document, so the job needs no separate closing
    // request. CONTINUE means the server is ready for the data.
    if (cupsStartDocument(http, printer.c_str(), job, title.c_str(), format, 1) != HTTP_STATUS_CONTINUE) {
        // The reason is read before the cancel, whose own request would replace the last libcups
        // error.
        result.error = connection.error();
        cupsCancelJob2(http, printer.c_str(), job, 0);
        return result;
    }
    // An empty document skips the write but is still finished below.
    const bool written =
        size == 0 || cupsWriteRequestData(http, static_cast<const char*>(data), size) == HTTP_STATUS_CONTINUE;
    // Saved now because finishing the document overwrites the last error.
    std::string write_error = written ? std::string() : connection.error();
    // The document is closed in every case, so the server never waits for more data.
    const ipp_status_t finished = cupsFinishDocument(http, printer.c_str());
    // After a failed write the job is cancelled even if finishing went well, so that a cut-off
    // document is not left to print.
    if (!written || finished > IPP_STATUS_OK_CONFLICTING) {
        result.error = !written ? (write_error.empty() ? "write failed" : write_error) : connection.error();
        cupsCancelJob2(http, printer.c_str(), job, 0);
        return result;
    }
    result.ok = true;
    result.job_id = job;
    return result;
}

// Only the first value and its horizontal part are used. Per-centimetre values are converted: 80
// per cm is 80 * 2.54 = 203.2, rounded to 203. A result of 0 means unknown.
int resolution_to_dpi(ipp_attribute_t* attr) {
    if (!attr) return 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    int yres = 0;
    const int xres = ippGetResolution(attr, 0, &yres, &units);
    if (xres <= 0) return 0;
    return units == IPP_RES_PER_CM ? static_cast<int>(std::lround(xres * 2.54)) : xres;
}


// `uri` is a reference to an array so that `sizeof` gives the real buffer size. Special characters
// in the name are percent-encoded, and a name too long for the buffer gives false.
bool printer_uri(const std::string& printer, char (&uri)[HTTP_MAX_URI]) {
    return httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                            printer.c_str()) == HTTP_URI_STATUS_OK;
}

// Every keyword value of a keyword attribute, "none" left out.
void add_keywords(ipp_t* response, const char* name, std::vector<std::string>& out) {
    // Values are appended, which lets query_job collect job and printer reasons in one list. A
    // missing attribute adds nothing.
    ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_KEYWORD);
    if (!attr) return;
    for (int i = 0; i < ippGetCount(attr); ++i) {
        const char* value = ippGetString(attr, i, nullptr);
        if (value && std::strcmp(value, "none") != 0) out.emplace_back(value);
    }
}

std::string text_of(ipp_t* response, const char* name) {
    ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_TEXT);
    const char* value = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    // Returned as a std::string copy, so it stays valid after the caller deletes the response.
    return value ? value : "";
}

}  // namespace

JobStatus query_job(const std::string& printer, int job_id, const SpoolerCall& call) {
    JobStatus status;
    char uri[HTTP_MAX_URI];
    // Checked before connecting, so bad arguments cost no request.
    if (job_id <= 0 || !printer_uri(printer, uri)) {
        status.error = "invalid printer name or job id";
        return status;
    }
    Connection connection(call);
    if (!connection.http()) {
        status.error = connection.error();
        return status;
    }
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
    static const char* const job_wanted[] = {"job-state", "job-state-reasons", "job-printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, job_wanted);
    // cupsDoRequest frees the request itself; only the response is left to delete.
    ipp_t* job = cupsDoRequest(connection.http(), request, "/");
    // "Not found" is a valid answer here, so it yields ok with Gone. It has to be tested before
    // cups_failed(), which would count it as an error.
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
        ippDelete(job);
        status.ok = true;
        status.phase = JobPhase::Gone;
        return status;
    }
    if (!job || cups_failed()) {
        status.error = connection.error();
        ippDelete(job);
        return status;
    }
    ipp_attribute_t* state_attr = ippFindAttribute(job, "job-state", IPP_TAG_ENUM);
    // 0 is no IPP job state, so a response without one ends in the default case below.
    const int job_state = state_attr ? ippGetInteger(state_attr, 0) : 0;
    add_keywords(job, "job-state-reasons", status.reasons);
    status.message = text_of(job, "job-printer-state-message");
    ippDelete(job);

    // A job that waits is stopped when its printer is; the printer's reasons say
    // why a job waits, stopped or was given up.
    int printer_state = 0;
    // A completed job needs no printer state, which saves the second request.
    if (job_state != IPP_JSTATE_COMPLETED) {
        request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        static const char* const printer_wanted[] = {"printer-state", "printer-state-reasons", "printer-state-message"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, printer_wanted);
        ipp_t* queue = cupsDoRequest(connection.http(), request, "/");
        if (!queue || cups_failed()) {
            // Without the printer's state a waiting job cannot be told from a stopped one, so the
            // whole query fails, even though the job itself answered.
            status.error = connection.error();
            ippDelete(queue);
            return status;
        }
        ipp_attribute_t* attr = ippFindAttribute(queue, "printer-state", IPP_TAG_ENUM);
        printer_state = attr ? ippGetInteger(attr, 0) : 0;
        add_keywords(queue, "printer-state-reasons", status.reasons);
        const std::string printer_message = text_of(queue, "printer-state-message");
        // The printer's text replaces the job's only when there is one.
        if (!printer_message.empty()) status.message = printer_message;
        ippDelete(queue);
    }

    switch (job_state) {
        case IPP_JSTATE_PENDING:
            // A pending job behind a stopped printer is reported as Stopped, and so is a
            // processing one below. Held and the final states stand whatever the printer does.
            status.phase = printer_state == IPP_PSTATE_STOPPED ? JobPhase::Stopped : JobPhase::Pending;
            break;
        case IPP_JSTATE_HELD: status.phase = JobPhase::Held; break;
        case IPP_JSTATE_PROCESSING:
            status.phase = printer_state == IPP_PSTATE_STOPPED ? JobPhase::Stopped : JobPhase::Processing;
            break;
        case IPP_JSTATE_STOPPED: status.phase = JobPhase::Stopped; break;
        case IPP_JSTATE_CANCELED: status.phase = JobPhase::Canceled; break;
        case IPP_JSTATE_ABORTED: status.phase = JobPhase::Aborted; break;
        case IPP_JSTATE_COMPLETED: status.phase = JobPhase::Completed; break;
        default:
            // `ok` is still false here, so the caller does not take the default Pending phase for
            // an answer.
            status.error = "the spooler gave no job state";
            return status;
    }
    status.ok = true;
    return status;
}

bool printing_available() { return true; }

std::vector<std::string> local_printers(std::string* error, const SpoolerCall& call) {
    std::vector<std::string> names;
    Connection connection(call);
    if (!connection.http()) {
        if (error) *error = connection.error();
        return names;
    }
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(connection.http(), &dests);
    // A count of 0 without a failure just means that there are no queues; `error` is then left as
    // it was.
    if (count == 0 && cups_failed() && error) *error = connection.error();
    for (int i = 0; i < count; ++i) {
        if (dests[i].instance) continue;  // an lpoptions instance is the same queue again
        names.emplace_back(dests[i].name);
    }
    cupsFreeDests(count, dests);
    std::sort(names.begin(), names.end());  // byte order of UTF-8 = character code order
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

SpoolResult send_raw_document(const std::string& printer, const std::string& document_name, const void* data,
                              std::size_t size, const SpoolerCall& call) {
    return send_document(printer, document_name, CUPS_FORMAT_RAW, data, size, 0, nullptr, call);
}

ResolutionResult printer_resolution(const std::string& printer, const SpoolerCall& call) {
    ResolutionResult result;
    char uri[HTTP_MAX_URI];
    if (!printer_uri(printer, uri)) {
        result.error = "invalid printer name";
        return result;
    }
    Connection connection(call);
    if (!connection.http()) {
        result.error = connection.error();
        return result;
    }
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    static const char* const wanted[] = {"printer-resolution-default", "printer-resolution-supported"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
    ipp_t* response = cupsDoRequest(connection.http(), request, "/");
    if (!response || cups_failed()) {
        result.error = connection.error();
        ippDelete(response);
        return result;
    }
    // A missing default gives 0, which leads to the supported list, whose first value is taken.
    int dpi = resolution_to_dpi(ippFindAttribute(response, "printer-resolution-default", IPP_TAG_RESOLUTION));
    if (dpi <= 0) dpi = resolution_to_dpi(ippFindAttribute(response, "printer-resolution-supported", IPP_TAG_RESOLUTION));
    ippDelete(response);
    if (dpi <= 0) {
        result.error = "the printer does not report its resolution";
        return result;
    }
    result.ok = true;
    result.dpi = dpi;
    return result;
}

SpoolResult print_mono_page(const std::string& printer, const std::string& document_name, const MonoBitmap& bitmap,
                            const SpoolerCall& call) {
    SpoolResult result;
    result.error = mono_bitmap_problem(bitmap);
    // This check comes first because packing the rows relies on its promises: positive sizes,
    // pixels present and rows long enough.
    if (!result.error.empty()) return result;
    int dpi = bitmap.dpi;
    if (dpi <= 0) {
        // The query opens and closes its own connection before send_document opens another. If it
        // fails, nothing is sent, since the page size depends on the resolution.
        const ResolutionResult res = printer_resolution(printer, call);
        if (!res.ok) {
            result.error = res.error;
            return result;
        }
        dpi = res.dpi;
    }
    const std::string pdf = build_page_pdf(bitmap, dpi);
    cups_option_t* options = nullptr;
    // cupsAddOption may move the array and returns the new count, so both are carried from one
    // call to the next.
    int num_options = cupsAddOption("print-scaling", "none", 0, &options);
    num_options = cupsAddOption("position", "top-left", num_options, &options);
    result = send_document(printer, document_name, CUPS_FORMAT_PDF, pdf.data(), pdf.size(), num_options, options, call);
    // send_document only borrows the options, so they are freed here whether it succeeded or not.
    cupsFreeOptions(num_options, options);
    return result;
}

}  // namespace platform
