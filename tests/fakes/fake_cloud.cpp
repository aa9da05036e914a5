// fake_cloud: a stand-in for the Tavrel cloud service, for browser and end-to-end tests.
//
// Start:   build/fakes/fake_cloud [--port N] [options]
//          Listens on 127.0.0.1 (port 0, the default, picks a free one) and prints the port
//          number alone on the first line of stdout once it accepts connections. Runs until
//          killed (SIGTERM/SIGINT end it at once, exit status 0). Point the program at it with
//          TAVREL_API_URL=http://127.0.0.1:PORT.
//
// Endpoints (JSON bodies; accounts live in memory only):
//   GET  /health                   200 (see --health)
//   POST /v1/auth/sign-up          {email,password[,displayName]} -> {user,tokens}; 409 when the e-mail exists
//   POST /v1/auth/sign-in          {appVersion,deviceId,email,password,platform} -> {user,tokens,subscription,phoneVerified}
//                                  401 {"message":"Invalid email or password"} for a wrong address or password
//   POST /v1/auth/refresh          {deviceId,refreshToken} -> {tokens}; 401 for an unknown refresh token (tokens rotate)
//   POST /v1/auth/verify-email     {code,email}          200, or 400 {"message":"Invalid verification code"}
//   POST /v1/auth/send-phone-code  {email,phone}         200 (the phone is remembered), 404 for an unknown e-mail
//   POST /v1/auth/verify-phone     {code,email,phone}    200, or 400 {"message":"Invalid verification code"}
//   POST /v1/auth/resend-code      {email}               200, 404 for an unknown e-mail
//   GET  /v1/plans                 four plans: free, individual, pro, team
//   GET  /v1/subscription          Bearer access token -> {subscription:{planId,planName,tier,status,currentPeriodEnd}}; 401 otherwise
//   POST /v1/subscription/change   Bearer access token, {planId} -> {subscription}; 400 {"message":"Unknown plan"}
//   GET  /v1/models/registry       two models, each with a downloadUrl served by /files/
//   GET  /v1/skills/registry       two skill packs without downloads
//   GET  /files/NAME               --file-bytes bytes of a GGUF file (at least its 24-byte header)
//
// Every verification code is 123456 (or --code). Accounts created with --account start
// with verified e-mail and phone.
//
// Options (each also as an environment variable, shown in brackets):
//   --port N                       [FAKE_CLOUD_PORT]
//   --health STATUS                status of /health, 503 makes the program offline [FAKE_CLOUD_HEALTH]
//   --fail PATH=STATUS[:MESSAGE]   answer PATH with STATUS and {"message":MESSAGE} (an empty body
//                                  without MESSAGE); repeatable [FAKE_CLOUD_FAIL, entries separated by ';']
//   --delay-ms N                   wait before every answer [FAKE_CLOUD_DELAY_MS]
//   --expires-in N                 token lifetime in seconds, default 3600 [FAKE_CLOUD_EXPIRES_IN]
//   --code CODE                    the verification code [FAKE_CLOUD_CODE]
//   --account EMAIL:PASSWORD       an account that exists from the start; repeatable [FAKE_CLOUD_ACCOUNTS, ';']
//   --file-bytes N                 size of the files under /files/, default 4096 [FAKE_CLOUD_FILE_BYTES]
//   --files-url URL                the models' downloadUrl is URL + id + ".gguf" instead of this
//                                  server's /files/ (a download server of the test's own) [FAKE_CLOUD_FILES_URL]
//   --log                          one line per request on stderr (never bodies, so no passwords)
//
// For `make demo` (the program against this stand-in, to try it without the cloud service):
//   --builtin-models               the registry lists the program's three built-in models, without a
//                                  downloadUrl, so the program downloads them from their fixed
//                                  locations, in place of the two fake ones
//   --tiny-model PATH              the registry also lists the GGUF file PATH as "tiny-random-test",
//                                  served at /files/tiny-random-test.gguf
//   --print-codes                  each verification code sent is printed on stdout, a line each

#include "models/model_catalog.hpp"
#include "models/registry_model.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using nlohmann::ordered_json;

namespace {

// One forced answer. The optional keeps two cases apart: without a message the body stays empty,
// while a message that is set but empty still produces a JSON body.
struct Forced {
    int status = 500;
    std::optional<std::string> message;
};

// Settings for the whole run. FakeCloud keeps its own copy and only reads it once requests arrive,
// which is why the delay, the log and the forced answers can use it without holding the store
// mutex.
struct Options {
    int port = 0;
    int health = 200;
    std::map<std::string, Forced> failures;
    int delay_ms = 0;
    std::uint64_t expires_in = 3600;
    std::string code = "123456";
    std::vector<std::pair<std::string, std::string>> accounts;
    std::size_t file_bytes = 4096;
    // Empty selects this server's own files route as the download prefix.
    std::string files_url;
    bool log = false;
    bool builtin_models = false;
    // Empty means that no such model is listed or served.
    std::string tiny_model;
    bool print_codes = false;
};

// Used for the registry entry, its download URL and the comparison in the files route. They must
// agree, or a download would get the generated filler instead of the real file.
char const tiny_model_id[] = "tiny-random-test";

// Store::add fills the first five fields by position, so a field inserted among them, or a change
// of their order, needs the same change there. The remaining fields take the defaults given here.
struct Account {
    std::string id;
    std::string email;
    std::string password;
    std::optional<std::string> display_name;
    std::optional<std::string> phone;
    bool email_verified = false;
    bool phone_verified = false;
    std::string plan = "free";
};

struct Plan {
    char const* id;
    char const* name;
    unsigned price;
};
// The id doubles as the tier in the answers. A price of 0 is what makes the plan list report basic
// model access. New accounts start on "free", so that row supplies their plan name.
Plan const plans[]
    = { { "free", "Free", 0 }, { "individual", "Individual", 999 }, { "pro", "Pro", 3999 }, { "team", "Team", 14999 } };

// Holds the accounts and tokens that all requests share. Its methods do not lock: the wrappers
// made by FakeCloud::post and FakeCloud::get hold the mutex around each handler, and the
// constructor adds accounts before the server listens. Tokens map to an e-mail, which is then
// looked up in accounts.
class Store {
public:
    std::mutex mutex;
    std::map<std::string, Account> accounts;          // by e-mail
    std::map<std::string, std::string> access_tokens; // token -> e-mail
    // Unlike an access token, an entry here is erased when it is used, so each refresh token works
    // once.
    std::map<std::string, std::string> refresh_tokens;

    // The returned reference points into the map and stays valid while other accounts are added,
    // because std::map does not move its elements. An account already stored under this e-mail is
    // overwritten, so sign-up looks for one first.
    Account& add(std::string email, std::string password, std::optional<std::string> display_name)
    {
        // The size is read before the insertion, so in an empty store the first account becomes
        // "user-1" and the next new one "user-2". The e-mail is copied, not moved, because it is
        // needed again as the key.
        Account account { "user-" + std::to_string(accounts.size() + 1), email, std::move(password),
            std::move(display_name), std::nullopt };
        return accounts[email] = std::move(account);
    }

    // Adds a new pair and leaves earlier tokens of the account in place, so several sign-ins can
    // be active side by side. expires_in is only reported to the client; no expiry time is stored
    // with the tokens.
    ordered_json issue_tokens(std::string const& email, std::uint64_t expires_in)
    {
        std::string access = "acc-" + random_hex(), refresh = "ref-" + random_hex();
        access_tokens[access] = email;
        refresh_tokens[refresh] = email;
        return { { "access", access }, { "refresh", refresh }, { "expiresIn", expires_in } };
    }

    // Returns the account behind the request's access token, or null when the header is absent,
    // lacks the exact prefix "Bearer " or carries an unknown token. The pointer leads into the
    // store, so use it only while the mutex is held.
    Account* by_bearer(httplib::Request const& req)
    {
        auto header = req.get_header_value("Authorization");
        if (!header.starts_with("Bearer "))
            return nullptr;
        // The prefix is 7 characters long, so substr(7) leaves the bare token. Indexing accounts
        // adds no entry here, since tokens are issued only for stored accounts and no account is
        // removed.
        auto it = access_tokens.find(header.substr(7));
        return it == access_tokens.end() ? nullptr : &accounts[it->second];
    }

private:
    // Formats one 64-bit random value as 16 hex digits, padded with leading zeros: a value of 255
    // would give "00000000000000ff".
    std::string random_hex()
    {
        // Seeded on the first call and then kept. Each draw changes the generator's state, so
        // parallel requests rely on the store mutex here too.
        static std::mt19937_64 random { std::random_device {}() };
        // Room for 16 digits and the terminating null.
        char buf[17];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(random()));
        return buf;
    }
};

// A missing display name or phone is sent as null, not left out. Both arms of each conditional are
// wrapped in ordered_json because they need a common type.
ordered_json user_json(Account const& a)
{
    return { { "id", a.id }, { "email", a.email },
        { "displayName", a.display_name ? ordered_json(*a.display_name) : ordered_json(nullptr) },
        { "phone", a.phone ? ordered_json(*a.phone) : ordered_json(nullptr) } };
}

ordered_json subscription_json(Account const& a)
{
    // Starts as the plan id and is replaced by the display name when the table has that id, so
    // "pro" becomes "Pro". An id outside the table would be shown as it is.
    std::string name = a.plan;
    for (auto const& p : plans)
        if (a.plan == p.id)
            name = p.name;
    return { { "planId", a.plan }, { "planName", name }, { "tier", a.plan }, { "status", "active" },
        { "currentPeriodEnd", "2099-01-01T00:00:00Z" } };
}

// The ordered_json type keeps keys in the order they were inserted, so a body is written in the
// order its handler lists it.
void send(httplib::Response& res, int status, ordered_json const& body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Uses the same {"message": ...} shape as a forced answer with a message, so clients see one error
// format.
void refuse(httplib::Response& res, int status, std::string const& message)
{
    send(res, status, { { "message", message } });
}

// Returns an empty string both for a missing key and for a value that is not a string. Handlers
// can therefore test or compare the result without checking types, and a number sent as the code
// never matches.
std::string text(nlohmann::json const& body, char const* key)
{
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

using Handler = std::function<void(nlohmann::json const&, httplib::Request const&, httplib::Response&)>;

// Serves the API through an httplib server. A request first meets the pre-routing handler, which
// delays and logs it, then the wrapper made by post or get, which returns a forced answer if there
// is one, and only then the route's own handler, under the store mutex. The callbacks capture
// this, so the object must stay alive and in place while the server runs.
class FakeCloud {
public:
    // Accounts go in before anything can connect, so no lock is taken. They count as verified from
    // the start but are on the default plan like any other.
    explicit FakeCloud(Options options)
        : m_options(std::move(options))
    {
        for (auto const& [email, password] : m_options.accounts) {
            auto& account = m_store.add(email, password, std::nullopt);
            account.email_verified = account.phone_verified = true;
        }
        routes();
    }

    httplib::Server& server() { return m_server; }

private:
    // Registers a handler that receives a parsed JSON object and runs with the store locked. The
    // mutex is not recursive, so a handler must not lock it again.
    void post(std::string const& path, Handler handler)
    {
        m_server.Post(path, [this, path, handler](httplib::Request const& req, httplib::Response& res) {
            if (forced(path, res))
                return;
            // With exceptions turned off, a body that does not parse, an empty one included,
            // yields a discarded value. That is not an object either, so the next check turns it
            // into a 400, as it does for arrays and plain numbers.
            auto body = nlohmann::json::parse(req.body, nullptr, false);
            if (!body.is_object())
                return refuse(res, 400, "Request body must be a JSON object");
            // Held until the handler returns, because handlers keep pointers and iterators into
            // the store while they build the answer.
            std::lock_guard lock(m_store.mutex);
            handler(body, req, res);
        });
    }

    // The counterpart of post for requests without a body: the same forced answer first, then the
    // handler under the lock.
    void get(std::string const& path, std::function<void(httplib::Request const&, httplib::Response&)> handler)
    {
        m_server.Get(path, [this, path, handler](httplib::Request const& req, httplib::Response& res) {
            if (forced(path, res))
                return;
            std::lock_guard lock(m_store.mutex);
            handler(req, res);
        });
    }

    // Writes the configured failure for a route and returns true when there is one, in which case
    // the caller must stop. It runs before the body is parsed and before the lock, so even a
    // malformed request gets the forced status.
    bool forced(std::string const& path, httplib::Response& res)
    {
        // The key is the string the route was registered with, not the path of the request.
        auto it = m_options.failures.find(path);
        if (it == m_options.failures.end())
            return false;
        res.status = it->second.status;
        if (it->second.message)
            res.set_content(ordered_json { { "message", *it->second.message } }.dump(), "application/json");
        return true;
    }

    void routes()
    {
        // Runs for every request ahead of the routes. The wait takes place before any handler
        // locks the store, so delayed requests do not queue behind each other's sleep on the
        // mutex.
        m_server.set_pre_routing_handler([this](httplib::Request const& req, httplib::Response&) {
            if (m_options.delay_ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_options.delay_ms));
            if (m_options.log)
                std::cerr << req.method << " " << req.path << std::endl;
            // Tells httplib to go on to the matching route; Handled would end the request here.
            return httplib::Server::HandlerResponse::Unhandled;
        });
        get("/health", [this](httplib::Request const&, httplib::Response& res) {
            // Only the status follows the option; the body says "ok" even with 503. A forced
            // failure for this path takes precedence, since get checks it first.
            send(res, m_options.health, { { "status", "ok" } });
        });
        auth_routes();
        verification_routes();
        subscription_routes();
        registry_routes();
    }

    void auth_routes()
    {
        post("/v1/auth/sign-up", [this](nlohmann::json const& body, httplib::Request const&, httplib::Response& res) {
            // text returns an empty string for a missing field, so this one check covers absent,
            // empty and wrongly typed values.
            auto email = text(body, "email"), password = text(body, "password");
            if (email.empty() || password.empty())
                return refuse(res, 400, "Email and password are required");
            if (m_store.accounts.contains(email))
                return refuse(res, 409, "An account with this email already exists");
            // Stays unset unless the field holds a string, so a null or a number does not fail the
            // sign-up and comes back as null in the user object.
            std::optional<std::string> display_name;
            if (body.contains("displayName") && body["displayName"].is_string())
                display_name = body["displayName"].get<std::string>();
            auto& account = m_store.add(email, password, display_name);
            code_sent(email);
            send(res, 200,
                { { "user", user_json(account) }, { "tokens", m_store.issue_tokens(email, m_options.expires_in) } });
        });
        post("/v1/auth/sign-in", [this](nlohmann::json const& body, httplib::Request const&, httplib::Response& res) {
            auto it = m_store.accounts.find(text(body, "email"));
            // An unknown address and a wrong password share one answer, so the client cannot tell
            // which of them was wrong.
            if (it == m_store.accounts.end() || it->second.password != text(body, "password"))
                return refuse(res, 401, "Invalid email or password");
            auto& account = it->second;
            // The subscription here is a short form with only the plan id and status; the full one
            // comes from subscription_json in the subscription routes.
            send(res, 200,
                { { "user", user_json(account) },
                    { "tokens", m_store.issue_tokens(account.email, m_options.expires_in) },
                    { "subscription", { { "planId", account.plan }, { "status", "active" } } },
                    { "phoneVerified", account.phone_verified } });
        });
        post("/v1/auth/refresh", [this](nlohmann::json const& body, httplib::Request const&, httplib::Response& res) {
            auto it = m_store.refresh_tokens.find(text(body, "refreshToken"));
            if (it == m_store.refresh_tokens.end())
                return refuse(res, 401, "Refresh token is not valid");
            // Copied before the erase, which destroys the entry the iterator points to. Erasing
            // the old token before issuing a new pair is what makes refresh tokens rotate: a
            // second request with the same token gets 401.
            std::string email = it->second;
            m_store.refresh_tokens.erase(it);
            send(res, 200, { { "tokens", m_store.issue_tokens(email, m_options.expires_in) } });
        });
    }

    // Sends nothing anywhere; with the print option it writes the code to stdout. The port number
    // still comes first there, because main prints it before any request is served.
    void code_sent(std::string const& to)
    {
        if (m_options.print_codes)
            std::cout << "Verification code for " << to << ": " << m_options.code << std::endl;
    }

    // Finds the account by the body's e-mail, or returns null. Unlike by_bearer it asks for no
    // token, so the verification routes work without signing in.
    Account* account_of(nlohmann::json const& body)
    {
        auto it = m_store.accounts.find(text(body, "email"));
        return it == m_store.accounts.end() ? nullptr : &it->second;
    }

    void verification_routes()
    {
        post("/v1/auth/verify-email",
            [this](nlohmann::json const& body, httplib::Request const&, httplib::Response& res) {
                Account* account = account_of(body);
                // The account is tested first, so an unknown e-mail gets the same 400 as a wrong
                // code and the pointer is not used when null.
                if (!account || text(body, "code") != m_options.code)
                    return refuse(res, 400, "Invalid verification code");
                account->email_verified = true;
                send(res, 200, { { "verified", true } });
            });
        post("/v1/auth/send-phone-code",
            [this](nlohmann::json const& body, httplib::Request const&, httplib::Response& res) {
                Account* account = account_of(body);
                if (!account)
                    return refuse(res, 404, "Account not found");
                // The number is stored at once, before it is verified; phone_verified is left as
                // it was.
                account->phone = text(body, "phone");
                code_sent(*account->phone);
                send(res, 200, { { "sent", true } });
            });
        post("/v1/auth/verify-phone",
            [this](nlohmann::json const& body, httplib::Request const&, httplib::Response& res) {
                Account* account = account_of(body);
                if (!account || text(body, "code") != m_options.code)
                    return refuse(res, 400, "Invalid verification code");
                // The number in this request replaces the one remembered when the code was sent,
                // so the two are not compared.
                account->phone = text(body, "phone");
                account->phone_verified = true;
                send(res, 200, { { "verified", true } });
            });
        post("/v1/auth/resend-code",
            [this](nlohmann::json const& body, httplib::Request const&, httplib::Response& res) {
                if (!account_of(body))
                    return refuse(res, 404, "Account not found");
                code_sent(text(body, "email"));
                send(res, 200, { { "sent", true } });
            });
    }

    void subscription_routes()
    {
        get("/v1/plans", [](httplib::Request const&, httplib::Response& res) {
            // Sent as a bare array, not wrapped in an object. The limits are explicit nulls, so
            // the keys are present for every plan.
            ordered_json list = ordered_json::array();
            for (auto const& p : plans)
                list.push_back({ { "id", p.id }, { "name", p.name }, { "tier", p.id }, { "price", p.price },
                    { "features", { std::string(p.name) + " plan from the cloud", "Cloud sync" } },
                    { "modelAccess", p.price == 0 ? "basic" : "all" }, { "extensionAccess", nullptr },
                    { "maxModels", nullptr }, { "maxMessages", nullptr }, { "maxStorageGb", nullptr } });
            send(res, 200, list);
        });
        get("/v1/subscription", [this](httplib::Request const& req, httplib::Response& res) {
            Account* account = m_store.by_bearer(req);
            if (!account)
                return refuse(res, 401, "Not authorised");
            send(res, 200, { { "subscription", subscription_json(*account) } });
        });
        post("/v1/subscription/change",
            [this](nlohmann::json const& body, httplib::Request const& req, httplib::Response& res) {
                Account* account = m_store.by_bearer(req);
                if (!account)
                    return refuse(res, 401, "Not authorised");
                // The token has been checked by now, so a bad plan is reported only to a signed-in
                // caller. A missing planId becomes an empty string, matches no row and ends in the
                // 400 below.
                std::string plan = text(body, "planId");
                bool known = false;
                for (auto const& p : plans)
                    known = known || plan == p.id;
                if (!known)
                    return refuse(res, 400, "Unknown plan");
                account->plan = plan;
                send(res, 200, { { "subscription", subscription_json(*account) } });
            });
    }

    void registry_routes()
    {
        get("/v1/models/registry", [this](httplib::Request const& req, httplib::Response& res) {
            // The Host header repeats the address and port the client used, so the links work even
            // when the port was picked at random. A configured prefix is joined to the id as it
            // stands and must bring its own trailing slash: "files/" and "fake-tiny" give
            // "files/fake-tiny.gguf".
            std::string files = m_options.files_url.empty() ? "http://" + req.get_header_value("Host") + "/files/"
                                                            : m_options.files_url;
            // Builds one fake entry. The size it states comes from the same option that sets the
            // length of the generated file.
            auto model = [&](char const* id, char const* name, char const* capability) {
                return ordered_json { { "id", id }, { "name", name }, { "version", "1.0.0" },
                    { "sizeBytes", m_options.file_bytes },
                    { "description", std::string(name) + " from the fake cloud." },
                    { "capabilities", { "text-generation", capability } },
                    { "hardwareRequirements",
                        { { "minRamGb", 1 }, { "minDiskGb", 1 }, { "minCpuCores", 1 }, { "gpuRequired", false },
                            { "minVramGb", nullptr } } },
                    { "releaseDate", "2026-05-01T00:00:00Z" }, { "downloadUrl", files + id + ".gguf" } };
            };
            // Starts as an empty array so that a list to which nothing is added is still sent as
            // [] and not as null.
            ordered_json list = ordered_json::array();
            if (m_options.builtin_models)
                for (auto const& builtin : tavrel::builtin_model_catalog())
                    list.push_back(registry_entry(builtin));
            else
                list = { model("fake-tiny", "Fake Tiny", "reasoning"),
                    model("fake-coder", "Fake Coder", "code-generation") };
            // Added after either list, so it can be combined with the built-in models.
            if (!m_options.tiny_model.empty())
                list.push_back(tiny_model_entry(files));
            // Lets browser pages from another origin read this answer.
            res.set_header("Access-Control-Allow-Origin", "*");
            send(res, 200, list);
        });
        get("/v1/skills/registry", [](httplib::Request const&, httplib::Response& res) {
            auto pack = [](char const* id, char const* name, char const* type, std::vector<std::string> keywords) {
                return ordered_json { { "id", id }, { "name", name }, { "version", "1.0.0" }, { "type", type },
                    { "keywords", keywords }, { "systemPrompt", std::string("You are an expert in ") + name + "." },
                    { "rules", "Answer briefly." }, { "description", std::string(name) + " skill pack." } };
            };
            res.set_header("Access-Control-Allow-Origin", "*");
            send(res, 200,
                ordered_json::array({ pack("python", "Python", "language", { "python", "pip", "django" }),
                    pack("writing", "Writing", "domain", { "essay", "grammar" }) }));
        });
        get(R"(/files/([A-Za-z0-9._-]+))", [this](httplib::Request const& req, httplib::Response& res) {
            // The requested name is only compared, never used to open a file, so the one file read
            // from disk is the configured one. Other names that fit the pattern get generated
            // bytes, not a 404.
            if (!m_options.tiny_model.empty() && req.matches[1] == std::string(tiny_model_id) + ".gguf")
                return send_file(m_options.tiny_model, res);
            // A GGUF header of version 3 with no entries and no tensors, then zeros.
            std::string data = std::string("GGUF\x03", 5);
            // Magic and version take 4 bytes each and the two counts 8 each, 24 in all, so a
            // smaller setting is raised to that. With 4096, the 5 bytes above are followed by 4091
            // zeros, which also complete the version and set both counts to 0.
            data.resize(std::max<std::size_t>(m_options.file_bytes, 24), '\0');
            res.set_content(data, "application/octet-stream");
        });
    }

    // A built-in model as the registry lists it: no downloadUrl, so the program takes the
    // model's fixed download location.
    static ordered_json registry_entry(tavrel::RegistryModel const& model)
    {
        // The program's own JSON form is reused, and only the key "size" is renamed to
        // "sizeBytes". Other keys pass through in their order, so a field added to to_json appears
        // here as well.
        ordered_json const listed = tavrel::to_json(model);
        ordered_json entry = ordered_json::object();
        for (auto it = listed.begin(); it != listed.end(); ++it)
            entry[it.key() == "size" ? "sizeBytes" : it.key()] = it.value();
        return entry;
    }

    ordered_json tiny_model_entry(std::string const& files) const
    {
        std::error_code ec;
        // The error_code overload does not throw. On failure it returns the largest value of the
        // type, so the entry below lists 0 instead. The size is read for each registry request, so
        // a changed file is picked up without a restart.
        auto size = std::filesystem::file_size(m_options.tiny_model, ec);
        return { { "id", tiny_model_id }, { "name", "Tiny test model (random weights)" }, { "version", "1.0.0" },
            { "sizeBytes", ec ? std::uintmax_t(0) : size },
            { "description",
                "The tests' generated model: its weights are random, so its replies are nonsense. It is small and "
                "comes from the stand-in, so installing it, activating it and chatting work without a network." },
            { "capabilities", { "text-generation" } },
            { "hardwareRequirements",
                { { "minRamGb", 1 }, { "minDiskGb", 1 }, { "minCpuCores", 1 }, { "gpuRequired", false },
                    { "minVramGb", nullptr } } },
            { "releaseDate", "2026-05-01T00:00:00Z" }, { "downloadUrl", files + tiny_model_id + ".gguf" } };
    }

    static void send_file(std::string const& path, httplib::Response& res)
    {
        // The iterators read the stream's buffer directly and leave its state flags alone, so the
        // check below mainly catches a file that could not be opened. The whole file is held in
        // memory before it is sent.
        std::ifstream in(path, std::ios::binary);
        std::string data { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
        if (!in.good() && !in.eof())
            return refuse(res, 500, "Cannot read " + path);
        res.set_content(data, "application/octet-stream");
    }

    // Members are destroyed in reverse order, so the server, whose callbacks use the options and
    // the store, goes first.
    Options m_options;
    Store m_store;
    httplib::Server m_server;
};

// Splits PATH=STATUS[:MESSAGE] at the first "=" and then at the first ":" after it, so the message
// may contain both characters. "/health=503:Down: later" gives the path "/health", the status 503
// and the message "Down: later". Without "=" it returns nothing and leaves path unchanged.
std::optional<Forced> parse_forced(std::string const& spec, std::string& path)
{
    auto eq = spec.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    path = spec.substr(0, eq);
    std::string rest = spec.substr(eq + 1);
    auto colon = rest.find(':');
    // When there is no colon, substr takes the whole rest as the status.
    Forced forced { std::atoi(rest.substr(0, colon).c_str()), std::nullopt };
    if (colon != std::string::npos)
        forced.message = rest.substr(colon + 1);
    return forced;
}

// Sets one option that takes a value and returns false for an unknown name, a --fail without "="
// or an --account without ":". The environment and the command line both go through here, so their
// values are read alike.
bool apply(Options& o, std::string const& name, std::string const& value)
{
    if (name == "--port")
        o.port = std::atoi(value.c_str());
    else if (name == "--health")
        o.health = std::atoi(value.c_str());
    else if (name == "--delay-ms")
        o.delay_ms = std::atoi(value.c_str());
    else if (name == "--expires-in")
        o.expires_in = std::strtoull(value.c_str(), nullptr, 10);
    else if (name == "--code")
        o.code = value;
    else if (name == "--file-bytes")
        o.file_bytes = std::strtoull(value.c_str(), nullptr, 10);
    else if (name == "--files-url")
        o.files_url = value;
    else if (name == "--tiny-model")
        o.tiny_model = value;
    else if (name == "--fail") {
        std::string path;
        auto forced = parse_forced(value, path);
        if (!forced)
            return false;
        // A later entry for the same path replaces the earlier one, so the command line can
        // override a failure set in the environment.
        o.failures[path] = *forced;
    } else if (name == "--account") {
        // Only the first colon separates, so "user:x:y" means the password "x:y".
        auto colon = value.find(':');
        if (colon == std::string::npos)
            return false;
        o.accounts.emplace_back(value.substr(0, colon), value.substr(colon + 1));
    } else
        return false;
    return true;
}

// Applies an option once for each item of a list separated by ";", so an item cannot contain that
// character. The result of apply is ignored, so a malformed item is skipped, whereas on the
// command line it ends the program.
void apply_list(Options& o, std::string const& name, char const* list)
{
    std::string all = list;
    // The start may equal the size, which happens after a trailing ";": for "a;" the second round
    // begins at 2, finds an empty item, skips it and stops.
    for (std::size_t start = 0; start <= all.size();) {
        auto end = all.find(';', start);
        std::string item = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!item.empty())
            apply(o, name, item);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

// Reads the environment first and the command line second, so an argument replaces a single value
// from the environment, while accounts from both are collected.
Options read_options(int argc, char** argv)
{
    Options o;
    std::pair<char const*, char const*> const env[] = { { "FAKE_CLOUD_PORT", "--port" },
        { "FAKE_CLOUD_HEALTH", "--health" }, { "FAKE_CLOUD_DELAY_MS", "--delay-ms" },
        { "FAKE_CLOUD_EXPIRES_IN", "--expires-in" }, { "FAKE_CLOUD_CODE", "--code" },
        { "FAKE_CLOUD_FILE_BYTES", "--file-bytes" }, { "FAKE_CLOUD_FILES_URL", "--files-url" } };
    for (auto [variable, option] : env)
        if (char const* value = std::getenv(variable))
            apply(o, option, value);
    if (char const* list = std::getenv("FAKE_CLOUD_FAIL"))
        apply_list(o, "--fail", list);
    if (char const* list = std::getenv("FAKE_CLOUD_ACCOUNTS"))
        apply_list(o, "--account", list);
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        // Options without a value are matched to their bool here; for any other name the pointer
        // is null and the next argument is taken as the value.
        bool* flag = name == "--log"     ? &o.log
            : name == "--builtin-models" ? &o.builtin_models
            : name == "--print-codes"    ? &o.print_codes
                                         : nullptr;
        if (flag) {
            *flag = true;
            continue;
        }
        // The bounds test comes first, so an option at the very end without its value is refused
        // before argv is read past the arguments.
        if (i + 1 >= argc || !apply(o, name, argv[i + 1])) {
            std::cerr << "fake_cloud: bad option " << name << std::endl;
            std::exit(2);
        }
        // Steps over the value just used, so that it is not read as an option name.
        ++i;
    }
    return o;
}

}

int main(int argc, char** argv)
{
    Options options = read_options(argc, argv);
    // Takes a copy, so options.port can still be read below.
    FakeCloud cloud(options);
    // Nothing to save: end at once rather than wait for idle keep-alive connections.
    std::signal(SIGTERM, [](int) { _exit(0); });
    std::signal(SIGINT, [](int) { _exit(0); });
    // By default, writing to a connection the client has closed would raise SIGPIPE and end the
    // process. Ignored, it makes the write fail with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    int port = 0;
    // The two calls report differently: bind_to_port returns success or failure, bind_to_any_port
    // the chosen port or a negative number. Both are reduced to one port value, where zero or less
    // means failure.
    if (options.port > 0)
        port = cloud.server().bind_to_port("127.0.0.1", options.port) ? options.port : -1;
    else
        port = cloud.server().bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::cerr << "fake_cloud: cannot listen" << std::endl;
        return 1;
    }
    // Printed only after binding, when the number is final. std::endl flushes, so a test reading
    // through a pipe gets the line at once, although the next call blocks.
    std::cout << port << std::endl;
    cloud.server().listen_after_bind();
    return 0;
}
