/*
 * Translates route outcomes into httplib responses and answers small questions about requests. An
 * event stream outlives the call that sets it up: httplib keeps the callbacks, and these share
 * ownership of the channel.
 */
#include "api/http_reply.hpp"

#include "api/event_channel.hpp"

namespace tavrel {

namespace {

void write_event_stream(std::shared_ptr<EventChannel> channel, httplib::Response& res)
{
    res.status = 200;
    replace_header(res, "cache-control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream",
        [channel](size_t, httplib::DataSink& sink) {
            auto event = channel->receive_ready();
            if (!event) {
                sink.done();
                return true;
            }
            return sink.write(event->data(), event->size());
        },
        [channel](bool) { channel->close_receiver(); });
}

}

void write_outcome(RouteOutcome outcome, httplib::Response& res)
{
    if (auto* json = std::get_if<JsonReply>(&outcome)) {
        res.status = 200;
        res.set_content(json->text, "application/json");
    } else if (auto* stream = std::get_if<EventStreamReply>(&outcome)) {
        write_event_stream(std::move(stream->channel), res);
    } else {
        // The only alternative left, so the get cannot throw for a type mismatch.
        auto& rejection = std::get<Rejection>(outcome);
        res.status = rejection.status;
        res.set_content(rejection.text, "text/plain; charset=utf-8");
    }
}

void write_empty(int status, httplib::Response& res)
{
    res.status = status;
    res.body.clear();
}

void replace_header(httplib::Response& res, std::string const& name, std::string const& value)
{
    // httplib keeps headers in a multimap and set_header adds to it, so without the erase both
    // values would be sent.
    res.headers.erase(name);
    res.set_header(name.c_str(), value);
}

bool request_has_body(httplib::Request const& req)
{
    // A chunked body carries no length, so this header alone counts as a body.
    if (req.has_header("Transfer-Encoding"))
        return true;
    auto length = req.get_header_value("Content-Length");
    return !length.empty() && length != "0";
}

}
