/*
 * Runs download_to_file against the endpoints of a local model host and compares the file on disk,
 * the announced length, the reported byte counts and the error text with what the host sent.
 * Fixture::get makes the request and records what the handlers are told, so a test calls it first
 * and then looks at the fields. The last tests need no server: they check the wording of status
 * codes and the arithmetic that turns byte counts into progress figures.
 */
#include "model_fakes.hpp"
#include "models/model_download.hpp"
#include "models/model_progress.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

struct Fixture {
    test::TempHome home;
    // 307217 bytes: the host's pieces of 64 KiB give four full ones and a short last one of 45073
    // bytes.
    test::ModelHost host { test::model_bytes(300 * 1024 + 17) };
    fs::path file = home.path() / "m.gguf.partial";
    // Stays empty when the reply has no Content-Length, as with /chunked.
    std::optional<std::uint64_t> announced;
    // Running totals, not piece sizes, so the last entry equals the body size.
    std::vector<std::uint64_t> written;

    Result<std::uint64_t> get(std::string const& path)
    {
        HttpRequest req;
        req.url = host.url(path);
        // Shorter than the 5 s for which the host stalls, so the client gives up first and the
        // error names 1 s.
        req.stall_timeout = std::chrono::seconds(1);
        DownloadHandlers handlers { [&](auto length) { announced = length; }, [&](auto n) { written.push_back(n); } };
        return download_to_file(req, file, handlers);
    }
};

}

TEST(ModelDownload, WritesExactlyTheServedBytes)
{
    for (auto path : { "/model", "/chunked", "/to-model" }) {
        Fixture f;
        auto n = f.get(path);
        ASSERT_TRUE(n) << path << ": " << n.error().message();
        EXPECT_EQ(*n, f.host.body().size()) << path;
        EXPECT_EQ(test::read_file(f.file), f.host.body()) << path;
        EXPECT_FALSE(f.written.empty()) << path;
        EXPECT_EQ(f.written.back(), f.host.body().size()) << path;
        if (std::string(path) == "/chunked")
            EXPECT_FALSE(f.announced) << path;
        else
            EXPECT_EQ(f.announced, f.host.body().size()) << path;
    }
}

TEST(ModelDownload, EmptiesALeftoverFileFirst)
{
    // The longer leftover has 409600 bytes. Were the file overwritten without being emptied,
    // 102383 bytes of x would remain behind the body.
    for (auto leftover : { std::string(), std::string(400 * 1024, 'x') }) {
        Fixture f;
        test::write_file(f.file, leftover);
        auto n = f.get("/model");
        ASSERT_TRUE(n) << n.error().message();
        EXPECT_EQ(test::read_file(f.file), f.host.body()) << "leftover of " << leftover.size() << " bytes";
    }
}

TEST(ModelDownload, EncodedBodyIsStoredAsSent)
{
    Fixture f;
    auto n = f.get("/gzip");
    ASSERT_TRUE(n) << n.error().message();
    EXPECT_EQ(test::read_file(f.file), test::gzip_of(f.host.body())) << "never inflated";
}

TEST(ModelDownload, FailuresNameTheirCause)
{
    // file_created tells how far the download got: a bad status or an unusable redirect fails
    // before the file is opened, a broken body afterwards.
    struct Case {
        char const* path;
        char const* message_start;
        bool file_created;
    } cases[] = {
        { "/missing", "Network error: Download returned status 404 Not Found", false },
        { "/ftp", "Network error: Download failed: ", false },
        { "/cut", "Network error: Download stream error: ", true },
        { "/stall", "Network error: Download stream error: no data arrived for 1 s", true },
    };
    for (auto const& c : cases) {
        Fixture f;
        auto n = f.get(c.path);
        ASSERT_FALSE(n) << c.path;
        EXPECT_EQ(n.error().kind(), ErrorKind::NetworkError) << c.path;
        EXPECT_TRUE(n.error().message().starts_with(c.message_start)) << c.path << ": " << n.error().message();
        EXPECT_EQ(fs::exists(f.file), c.file_created) << c.path;
    }
    // Half of 307217 is 153608 bytes. The download leaves them on disk; clearing them away is up
    // to the installation.
    Fixture cut;
    ASSERT_FALSE(cut.get("/cut"));
    EXPECT_EQ(test::read_file(cut.file), cut.host.body().substr(0, cut.host.body().size() / 2))
        << "the partial file keeps what arrived";
    Fixture refused;
    refused.host.server().stop();
    auto n = refused.get("/model");
    ASSERT_FALSE(n);
    EXPECT_TRUE(n.error().message().starts_with("Network error: Download failed: ")) << n.error().message();
}

TEST(StatusText, NamesUnknownCodes)
{
    EXPECT_EQ(status_text(404), "404 Not Found");
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(DownloadProgress, RisesByWholePercentAndStopsAt99)
{
    DownloadProgress p(1000);
    // 5 of 1000 is still 0 percent, so nothing is reported. 1000 gives 100, which is above the
    // previous 99 and is reported capped at 99; 1004 gives 100 again and is silent; 1010 gives 101
    // and is reported. The comparison thus uses the uncapped figure.
    EXPECT_EQ(p.advance(5), std::nullopt);
    EXPECT_EQ(p.advance(10), 1u);
    EXPECT_EQ(p.advance(19), std::nullopt);
    EXPECT_EQ(p.advance(500), 50u);
    EXPECT_EQ(p.advance(995), 99u);
    EXPECT_EQ(p.advance(1000), 99u);
    EXPECT_EQ(p.advance(1004), std::nullopt);
    EXPECT_EQ(p.advance(1010), 99u) << "past the expected total each rise still reports 99";

    // With an expected total of 0 the first byte already yields the largest 32-bit figure, shown
    // as 99, and further bytes cannot raise it.
    DownloadProgress unknown(0);
    EXPECT_EQ(unknown.advance(0), std::nullopt);
    EXPECT_EQ(unknown.advance(1), 99u);
    EXPECT_EQ(unknown.advance(1u << 30), std::nullopt);

    EXPECT_EQ(whole_percent(1, 3), 33u);
    EXPECT_EQ(whole_percent(0, 0), 0u);
    EXPECT_EQ(whole_percent(1, 0), 4294967295u);
}
