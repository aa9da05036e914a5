#pragma once

#include "gguf_fixture.hpp"
#include "support/archive_writer.hpp"
#include "support/loopback_server.hpp"

#include <archive_entry.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace tavrel::test {

// A deterministic model file of n bytes (a valid GGUF).
inline std::string model_bytes(std::size_t n)
{
    return gguf_model(n);
}

// `bytes` gzip-compressed, as a server sends them under Content-Encoding: gzip.
inline std::string gzip_of(std::string const& bytes)
{
    std::string out;
    archive* a = archive_writer_into(out, true, archive_write_set_format_raw);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_write_header(a, entry);
    archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// Download endpoints of a model-hosting stand-in:
//   /model        the body with a Content-Length, in small pieces
//   /chunked      the body chunked, without a Content-Length
//   /missing      404
//   /cut          announces the whole length, sends half, closes the connection
//   /close-cut    no Content-Length, ends the body by closing the connection after half
//   /html         a 200 HTML page of 18 bytes
//   /gzip         the body gzip-compressed, labelled Content-Encoding: gzip
//   /stall        sends a little, then nothing for stall_for (or until the host closes)
//   /ftp          redirects to an ftp:// address
//   /to-model     redirects to /model
class ModelHost {
public:
    explicit ModelHost(std::string body, std::chrono::milliseconds stall_for = std::chrono::seconds(5))
        : m_body(std::move(body))
        , m_stall_for(stall_for)
    {
        auto& s = m_server.server();
        s.Get("/model", [this](httplib::Request const&, httplib::Response& res) { serve_sized(res, m_body.size()); });
        s.Get("/cut", [this](httplib::Request const&, httplib::Response& res) { serve_sized(res, m_body.size() / 2); });
        s.Get("/chunked", [this](httplib::Request const&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                [this](size_t offset, httplib::DataSink& sink) {
                    if (offset >= m_body.size()) {
                        sink.done();
                        return true;
                    }
                    auto n = std::min<size_t>(piece, m_body.size() - offset);
                    return sink.write(m_body.data() + offset, n);
                });
        });
        s.Get("/close-cut", [this](httplib::Request const&, httplib::Response& res) {
            res.set_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
                auto half = m_body.size() / 2;
                if (offset >= half) {
                    sink.done();
                    return true;
                }
                return sink.write(m_body.data() + offset, std::min<size_t>(piece, half - offset));
            });
        });
        s.Get("/html", [](httplib::Request const&, httplib::Response& res) {
            res.set_content("<html>oops</html>\n", "text/html");
        });
        s.Get("/gzip", [this](httplib::Request const&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gzip_of(m_body), "application/octet-stream");
        });
        s.Get("/missing", [](httplib::Request const&, httplib::Response& res) { res.status = 404; });
        s.Get("/stall", [this](httplib::Request const&, httplib::Response& res) {
            res.set_content_provider(m_body.size(), "application/octet-stream",
                [this](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset == 0)
                        return sink.write(m_body.data(), 100);
                    auto until = std::chrono::steady_clock::now() + m_stall_for;
                    while (!m_closing && std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    return false;
                });
        });
        s.Get("/ftp",
            [](httplib::Request const&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1:1/model.gguf"); });
        s.Get("/to-model", [](httplib::Request const&, httplib::Response& res) { res.set_redirect("/model"); });
        m_server.start();
    }

    ~ModelHost()
    {
        m_closing = true;
        m_server.stop();
    }
    ModelHost(ModelHost const&) = delete;
    ModelHost& operator=(ModelHost const&) = delete;

    std::string url(std::string const& path) const { return m_server.url() + path; }
    std::string const& body() const { return m_body; }
    httplib::Server& server() { return m_server.server(); }
    int requests() const { return m_requests; }

private:
    static constexpr size_t piece = 64 * 1024;

    // Announces the whole body but sends only `sent` bytes before closing.
    void serve_sized(httplib::Response& res, size_t sent)
    {
        ++m_requests;
        res.set_content_provider(m_body.size(), "application/octet-stream",
            [this, sent](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset >= sent)
                    return false;
                auto n = std::min<size_t>(piece, sent - offset);
                return sink.write(m_body.data() + offset, n);
            });
    }

    std::string m_body;
    std::chrono::milliseconds m_stall_for;
    std::atomic<int> m_requests { 0 };
    std::atomic<bool> m_closing { false };
    LoopbackServer m_server;
};

}
