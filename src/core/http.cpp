/*
 * Runs HTTP exchanges through libcurl, either buffering the reply body (send) or handing it to
 * callbacks piece by piece (stream). Both put a Transfer on the stack and pass it to perform,
 * which configures an easy handle, drives it on a multi handle of its own and turns the outcome
 * into a response or an HttpError. Meanwhile libcurl calls on_header, on_body and on_progress with
 * that Transfer. They note in its flags why they ended an exchange, and perform consults those
 * flags before the bare CURLcode.
 */
#include "core/http.hpp"

#include "util/ascii_case.hpp"
#include "util/cancel_flag.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <mutex>

namespace tavrel {

namespace {

// libcurl's global set-up has to come before its other calls. A function-local static of this type
// in HttpClient's constructor runs it once, even when several threads build clients.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

using Clock = std::chrono::steady_clock;

// The state of one exchange, which libcurl's callbacks reach through their user pointer, so it
// must outlive run_transfer. The callbacks run on the thread that drives the transfer, so these
// fields need no lock; another thread reaches the transfer only through `cancel` and `exiting`.
struct Transfer {
    HttpResponse head;
    HttpStreamHandlers const* handlers = nullptr;
    bool head_sent = false;
    bool stopped = false;
    bool buffer_body = false;
    bool follow_redirects = false;
    // The request's own origin, and whether it carries a body or a credential: those never
    // go to another origin.
    std::string origin_url;
    bool carries_secret = false;
    bool refused_redirect = false;
    CURL* curl = nullptr;
    // The stall guard and the body cap.
    std::chrono::milliseconds stall_timeout { 0 };
    // Starts at construction, so time spent connecting or waiting for the first header counts
    // towards the stall limit too.
    Clock::time_point last_arrival = Clock::now();
    bool stalled = false;
    std::uint64_t max_body_bytes = 0;
    std::uint64_t body_bytes = 0;
    bool too_large = false;
    CancelFlag* cancel = nullptr;
    bool cancelled = false;
};

// Does its work on the first call only; head_sent lets the header, body and completion paths all
// call it without on_head seeing a head twice. False means the transfer must end. With a cap of
// 100, a Content-Length of 101 is refused here and 100 passes; a missing length counts as 0, which
// leaves the cap to the byte count in on_body.
bool deliver_head(Transfer& t)
{
    if (t.head_sent)
        return !t.stopped;
    t.head_sent = true;
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    t.head.status = status;
    if (t.handlers && t.handlers->on_head && !t.handlers->on_head(status, t.head))
        t.stopped = true;
    else if (t.max_body_bytes > 0 && t.head.content_length().value_or(0) > t.max_body_bytes)
        t.too_large = true; // told by its length, refused before its body
    return !t.stopped && !t.too_large;
}

struct Origin {
    std::string scheme, host, port;
    bool operator==(Origin const&) const = default;
};

// The origin of `url`, resolved against `base` when it is relative; none when it is not an
// http or https address.
std::optional<Origin> origin_of(std::string const& base, std::string const& url)
{
    CURLU* u = curl_url();
    if (!u)
        return std::nullopt;
    // Setting a URL on a handle that already holds one resolves a relative reference against it,
    // which is how a bare path in a Location header gets its host.
    bool ok = (base.empty() || curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK)
        && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    std::optional<Origin> origin;
    char* parts[3] = { nullptr, nullptr, nullptr };
    // CURLU_DEFAULT_PORT fills in the scheme's port when the URL names none, so an https URL
    // without a port yields 443 and equals one that spells out 443.
    if (ok && curl_url_get(u, CURLUPART_SCHEME, &parts[0], 0) == CURLUE_OK
        && curl_url_get(u, CURLUPART_HOST, &parts[1], 0) == CURLUE_OK
        && curl_url_get(u, CURLUPART_PORT, &parts[2], CURLU_DEFAULT_PORT) == CURLUE_OK) {
        origin = Origin { parts[0], parts[1], parts[2] };
        for (auto* text : { &origin->scheme, &origin->host })
            *text = ascii_lower(*text);
        if (origin->scheme != "http" && origin->scheme != "https")
            origin.reset();
    }
    // Parts that were not fetched are still null, which curl_free ignores.
    for (char* part : parts)
        curl_free(part);
    curl_url_cleanup(u);
    return origin;
}

// The blank line after a response's headers: the head is delivered now, unless this was
// an interim (1xx) response or a redirect that will be followed.
bool end_of_headers(Transfer& t)
{
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200)
        return true;
    // A 3xx reply without a Location, as a 304 usually is, goes on to the caller as an ordinary
    // reply. The plain comparison works because on_header stores names in lower case.
    bool has_location = std::any_of(t.head.headers.begin(), t.head.headers.end(),
        [](auto const& header) { return header.first == "location"; });
    if (t.follow_redirects && status >= 300 && status < 400 && has_location) {
        char* current = nullptr;
        curl_easy_getinfo(t.curl, CURLINFO_EFFECTIVE_URL, &current);
        std::string from = current ? current : "";
        auto location = t.head.header("location").value_or("");
        // libcurl itself refuses a scheme other than http and https (a failed exchange).
        if (!origin_of(from, location) || redirect_allowed(t.origin_url, from, location, t.carries_secret))
            return true;
        // Not followed: the redirect itself is the reply, and the transfer ends here.
        t.refused_redirect = true;
        // Delivered while `head` still holds the redirect's own headers. The false below makes
        // on_header return 0, which libcurl reports as a write error; perform therefore looks at
        // refused_redirect before the code.
        deliver_head(t);
        return false;
    }
    return deliver_head(t);
}

// libcurl passes one complete header line per call, without a terminating null. Returning anything
// but size * count ends the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    t.last_arrival = Clock::now();
    std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n")
        return end_of_headers(t) ? size * count : 0;
    if (line.starts_with("HTTP/")) {
        // A new response (after a redirect or a 100): start its headers afresh.
        t.head.headers.clear();
        return size * count;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return size * count;
    // "Content-Type: text/html" with its line ending is stored as "content-type" and "text/html".
    std::string name = ascii_lower(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
    t.head.headers.emplace_back(std::move(name), std::string(value));
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    t.last_arrival = Clock::now();
    if (!deliver_head(t))
        return CURL_WRITEFUNC_ERROR;
    // Counted before the piece is stored or passed on, so the piece that crosses the cap reaches
    // nobody. With a cap of 10 and pieces of 6 and 5 bytes, the second brings the count to 11 and
    // ends the transfer.
    t.body_bytes += n;
    if (t.max_body_bytes > 0 && t.body_bytes > t.max_body_bytes) {
        t.too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (t.buffer_body) {
        t.head.body.append(data, n);
        return n;
    }
    if (t.handlers && t.handlers->on_data && !t.handlers->on_data(std::string_view(data, n))) {
        t.stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// Set once, at the program's exit: every transfer ends at its next progress call and no
// new one starts.
std::atomic<bool> exiting { false };

// libcurl calls this often while bytes flow and about once a second while none do.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // No flag is set in the Transfer here: perform falls through to classify, which turns the
    // callback abort into Aborted.
    if (exiting)
        return 1;
    auto& t = *static_cast<Transfer*>(user);
    if (t.cancel && t.cancel->cancelled()) {
        t.cancelled = true;
        return 1;
    }
    // A limit of zero turns the guard off. Only received headers and body bytes renew
    // last_arrival, so the limit must also leave room for sending a long request body.
    if (t.stall_timeout.count() <= 0 || Clock::now() - t.last_arrival < t.stall_timeout)
        return 0;
    t.stalled = true;
    return 1;
}

// Picks the largest unit that divides evenly: 120000 ms gives "2 min", 90000 ms gives "90 s" and
// 1500 ms gives "1500 ms".
std::string duration_text(std::chrono::milliseconds d)
{
    if (d.count() % 60'000 == 0)
        return std::to_string(d.count() / 60'000) + " min";
    if (d.count() % 1000 == 0)
        return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

// How long the transfer may wait for its sockets before it looks at its deadlines again.
int poll_wait_ms(Transfer const& t)
{
    // abort_all_for_exit wakes nobody, so this ceiling bounds how long a silent transfer sleeps
    // before on_progress can notice the exit.
    constexpr int longest = 1000;
    if (t.stall_timeout.count() <= 0)
        return longest;
    // Rounded up so that the poll does not end just short of the deadline: 0.4 ms left waits 1 ms.
    // A deadline already passed also waits 1 ms, and 30 s left waits the full 1000 ms.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(t.last_arrival + t.stall_timeout - Clock::now());
    return int(std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, longest));
}

// The multi handle carries a single easy handle, so the first DONE message holds its result. It
// has to be read before the handle is removed, which discards the message.
CURLcode finished_code(CURLM* multi)
{
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE)
            return message->data.result;
    return CURLE_OK;
}

// curl_easy_perform's own loop, with a wake-up that a cancel from another thread calls, so
// that a cancelled transfer ends at once even while it waits for bytes.
CURLcode run_transfer(CURL* curl, Transfer& t)
{
    CURLM* multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, curl);
    // A false from set_wake is taken as a cancel that came first. The loop is then skipped and
    // `code` keeps its initial abort value, which sends perform to the `cancelled` flag.
    bool watched = !t.cancel || t.cancel->set_wake([multi] { curl_multi_wakeup(multi); });
    CURLcode code = CURLE_ABORTED_BY_CALLBACK;
    t.cancelled = !watched;
    for (int running = 1; watched;) {
        if (CURLMcode failed = curl_multi_perform(multi, &running); failed != CURLM_OK) {
            code = failed == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
            break;
        }
        if (!running) {
            code = finished_code(multi);
            break;
        }
        // Tested after completion, so a transfer that finished in this pass keeps its result even
        // if a cancel arrives now.
        if (t.cancel && t.cancel->cancelled()) {
            t.cancelled = true;
            break;
        }
        // A wake-up sent when nobody is polling makes the next poll return at once, so a cancel
        // that lands between the test above and this call is not lost.
        curl_multi_poll(multi, nullptr, 0, poll_wait_ms(t), nullptr);
    }
    // The wake-up function holds `multi`, so it must be withdrawn before the clean-up below; a
    // later cancel would otherwise use a freed handle.
    if (t.cancel && watched)
        t.cancel->clear_wake();
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return code;
}

// Names the failures that no Transfer flag explains. Codes not listed, TLS failures among them,
// become Protocol.
HttpErrorKind classify(CURLcode code)
{
    switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpErrorKind::InvalidUrl;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT: return HttpErrorKind::Timeout;
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK: return HttpErrorKind::Aborted;
    default: return HttpErrorKind::Protocol;
    }
}

}

// The share handle with one mutex for each kind of shared data, so that a DNS look-up does not
// wait for the TLS session cache.
struct HttpClient::Impl {
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];

    // The access mode is ignored: a shared read takes the same exclusive lock as a write.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<Impl*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Impl*>(user)->locks[data].unlock(); }
};

HttpClient::HttpClient()
    : m_impl(new Impl)
{
    static CurlGlobal global;
    m_impl->share = curl_share_init();
    curl_share_setopt(m_impl->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(m_impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(m_impl->share, CURLSHOPT_USERDATA, m_impl);
    curl_share_setopt(m_impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(m_impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(m_impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HttpClient::~HttpClient()
{
    // Comes before the delete because libcurl still calls the lock functions, which use m_impl,
    // during this clean-up. No send or stream may be running on this client by then, as their easy
    // handles are attached to the share.
    curl_share_cleanup(m_impl->share);
    delete m_impl;
}

HttpClient& HttpClient::shared()
{
    static HttpClient client;
    return client;
}

// Returns without waiting for running transfers. The flag covers every HttpClient and is not
// cleared again, so later calls fail on entry to perform.
void HttpClient::abort_all_for_exit()
{
    exiting = true;
}

// Shared body of send and stream. The caller passes a fresh Transfer with its delivery mode
// already set, either buffer_body or handlers; the rest is filled in here from the request.
static tl::expected<HttpResponse, HttpError> perform(void* share, HttpRequest const& req, Transfer& t)
{
    if (exiting)
        return tl::unexpected(HttpError { HttpErrorKind::Aborted, "the program is exiting" });
    CURL* curl = curl_easy_init();
    if (!curl)
        return tl::unexpected(HttpError { HttpErrorKind::Other, "could not create an HTTP handle" });
    t.curl = curl;
    t.follow_redirects = req.follow_redirects;
    t.origin_url = req.url;
    t.carries_secret = req.body.has_value() || std::any_of(req.headers.begin(), req.headers.end(), [](auto const& h) {
        return is_credential_header(h.first);
    });
    t.stall_timeout = req.stall_timeout;
    t.max_body_bytes = req.max_body_bytes;
    t.cancel = req.cancel;
    curl_slist* headers = nullptr;
    // libcurl copies each line, so the temporary string may go. The list itself is not copied by
    // CURLOPT_HTTPHEADER and is freed only after the transfer.
    for (auto const& [name, value] : req.headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());

    curl_easy_setopt(curl, CURLOPT_SHARE, share);
    curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, req.follow_redirects ? 1L : 0L);
    // libcurl follows redirects itself, and end_of_headers can only veto one. An eleventh redirect
    // fails the exchange, which classify reports as Protocol.
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Otherwise a proxy's answer to CONNECT would pass through on_header and could be taken for
    // the server's own head.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, req.tcp_nodelay ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Neither Accept-Encoding nor decoding: a body is stored and parsed as sent, so a
    // small compressed reply can never unfold into a huge one.
    curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // The asterisk matches every host, so a proxy named in the environment is bypassed as well.
    if (req.bypass_proxy)
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Zero keeps libcurl's default, which is no limit on the whole exchange.
    if (req.timeout.count() > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
    if (req.connect_timeout.count() > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));
    if (req.receive_buffer_bytes > 0)
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, req.receive_buffer_bytes);
    // HEAD needs NOBODY: with just a custom method name libcurl would wait for a body that never
    // comes. A GET with a body is named explicitly because POSTFIELDS below would otherwise turn
    // it into a POST.
    if (req.method == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (req.method != "GET" || req.body)
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (req.body) {
        // libcurl keeps this pointer without copying, so the request must stay unchanged until the
        // transfer ends. The explicit size lets the body contain null bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, req.body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    }
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // Progress calls are off by default; without this line on_progress would not run, and the
    // stall guard would have no effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    CURLcode code = run_transfer(curl, t);
    if (code == CURLE_OK)
        deliver_head(t); // an empty body never reached on_body
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (t.refused_redirect)
        return std::move(t.head);
    // The flags come before the code because libcurl reports these endings merely as write or
    // callback errors, which would lose the reason.
    if (code != CURLE_OK) {
        if (t.cancelled)
            return tl::unexpected(HttpError { HttpErrorKind::Cancelled, "cancelled" });
        if (t.stalled)
            return tl::unexpected(
                HttpError { HttpErrorKind::Timeout, "no data arrived for " + duration_text(t.stall_timeout) });
        if (t.too_large)
            return tl::unexpected(HttpError { HttpErrorKind::TooLarge,
                "the reply is larger than " + std::to_string(t.max_body_bytes) + " bytes" });
        if (t.stopped)
            return tl::unexpected(HttpError { HttpErrorKind::Aborted, "stopped by the receiver" });
        if (code == CURLE_OPERATION_TIMEDOUT && req.timeout.count() > 0)
            return tl::unexpected(
                HttpError { HttpErrorKind::Timeout, "the exchange took longer than " + duration_text(req.timeout) });
        return tl::unexpected(HttpError { classify(code), curl_easy_strerror(code) });
    }
    return std::move(t.head);
}

tl::expected<HttpResponse, HttpError> HttpClient::send(HttpRequest const& req) const
{
    Transfer t;
    t.buffer_body = true;
    return perform(m_impl->share, req, t);
}

// The handlers are called on the calling thread and only until this returns, so they need not live
// longer. The returned response has the status and headers but an empty body, as the data went to
// on_data.
tl::expected<HttpResponse, HttpError> HttpClient::stream(HttpRequest const& req,
    HttpStreamHandlers const& handlers) const
{
    Transfer t;
    t.handlers = &handlers;
    return perform(m_impl->share, req, t);
}

// Returns the first match when a name occurs more than once. The size test must precede
// std::equal, which reads as many characters of `name` as `key` has, and the casts keep
// std::tolower defined for bytes above 127.
std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    for (auto const& [key, value] : headers) {
        if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
            }))
            return value;
    }
    return std::nullopt;
}

// None unless the whole value is one number that fits 64 bits: "42" gives 42, while "42, 42", "-1"
// and an overflowing number give none.
std::optional<std::uint64_t> HttpResponse::content_length() const
{
    auto value = header("content-length");
    std::uint64_t length = 0;
    if (!value || value->empty())
        return std::nullopt;
    auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
    if (ec != std::errc() || end != value->data() + value->size())
        return std::nullopt;
    return length;
}

// An empty result marks a code that is not listed; status_text relies on that.
std::string_view reason_phrase(long status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
    }
}

// 404 gives "404 Not Found"; 599, which has no phrase, gets the unknown-status wording after its
// number.
std::string status_text(long status)
{
    auto reason = reason_phrase(status);
    if (reason.empty())
        return std::to_string(status) + " <unknown status code>";
    return std::to_string(status) + " " + std::string(reason);
}

// Any further header that carries a credential has to be added here, or a request with it and no
// body may be redirected to another origin.
bool is_credential_header(std::string_view name)
{
    auto lower = ascii_lower(name);
    return lower == "authorization" || lower == "cookie" || lower == "proxy-authorization";
}

// `current_url` is the hop that answered with the redirect, while `request_url` is where the
// exchange began. A step from https down to http is refused even without a secret. A step from
// http up to https changes the scheme, hence the origin, so it is allowed only when nothing secret
// is carried.
bool redirect_allowed(std::string const& request_url, std::string const& current_url, std::string const& location,
    bool carries_secret)
{
    auto from = origin_of("", current_url);
    auto to = origin_of(current_url, location);
    if (!from || !to)
        return false;
    if (from->scheme == "https" && to->scheme == "http")
        return false;
    // Compared with the first origin, not the current hop. If request_url has no usable origin the
    // comparison is false, so a request with a secret stays put.
    return !carries_secret || origin_of("", request_url) == to;
}

}
