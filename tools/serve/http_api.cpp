/*
 * Wires the configurator's HTTP server. Every request first passes a pre-routing gate that checks
 * the Host header, then the token (cookie or header, except on a first visit carrying ?token),
 * then the Origin for anything but GET and HEAD. The page and assets come from ui_assets, and the
 * JSON handlers are wrapped by api(), which turns the helpers' exceptions into JSON errors.
 * Changing handlers ask for the writer lease only once their input is valid. Transfers answer 202
 * at once and report their outcome later on the event stream, whose slots are counted against
 * kMaxEventStreams.
 */
#include "tools/serve/http_api.h"

#include <httplib.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <memory>

#include "runtime/device_session.h"
#include "runtime/data_set.h"
#include "support/json_depth.h"
#include "tools/serve/assets.h"

namespace ddc::tool::serve {

namespace {

// Per-browser identity used by the writer lease and the event stream; serve_page sets it when
// absent, and an empty value means the browser sent none.
constexpr std::string_view kClientCookie = "ddc_client";
// Cap on names per values or read request, checked after empty entries are dropped.
constexpr std::size_t kMaxNames = 100;
// Deepest JSON nesting accepted in any request body, both for API objects and for uploaded data
// set files.
constexpr std::size_t kMaxNesting = 32;

void reply(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    // Names echoed from a request may be any bytes: invalid UTF-8 is replaced, never thrown.
    res.set_content(json_text(body), "application/json; charset=utf-8");
}

void reply_error(httplib::Response& res, int status, const std::string& message) {
    reply(res, status, Json{{"error", message}});
}

// A missing Cookie header and a missing cookie both give an empty string, which callers treat as
// no cookie.
std::string cookie(const httplib::Request& req, std::string_view name) {
    return cookie_value(req.get_header_value("Cookie"), name).value_or("");
}

// An absent lang means English; any other value outside the four, an empty one included, is a 400
// rather than a fallback.
std::string lang_of(const httplib::Request& req) {
    std::string lang = req.has_param("lang") ? req.get_param_value("lang") : "en";
    if (lang != "en" && lang != "fr" && lang != "de" && lang != "ja")
        throw BadRequest("lang must be en, fr, de or ja");
    return lang;
}

// A parameter that is present but empty counts as given; only an absent one is refused here.
std::string param(const httplib::Request& req, const char* name) {
    if (!req.has_param(name)) throw BadRequest(std::string("missing parameter '") + name + "'");
    return req.get_param_value(name);
}

// Splits the comma list and drops empty pieces: "a,,b," gives [a, b], and "," gives nothing and so
// a 400. After the last piece comma is list.size(), so at becomes size + 1 and the loop ends.
// Duplicates are kept.
std::vector<std::string> names_of(const httplib::Request& req) {
    std::vector<std::string> out;
    std::string list = param(req, "names");
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        if (comma > at) out.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    if (out.empty()) throw BadRequest("names is empty");
    if (out.size() > kMaxNames) throw BadRequest("at most " + std::to_string(kMaxNames) + " names at a time");
    return out;
}

// Refuses, before any parse, a body nested deeper than any request of ours.
void check_nesting(std::string_view body) {
    if (support::json_depth(body) > kMaxNesting)
        throw BadRequest("the request body nests deeper than " + std::to_string(kMaxNesting) + " levels");
}

// The depth check runs before parsing, so a deeply nested body is refused without the parser
// descending into it. Valid JSON that is not an object, such as [1] or 5, is a 400 too.
Json body_object(const httplib::Request& req) {
    check_nesting(req.body);
    Json j;
    try {
        j = Json::parse(req.body);
    } catch (const Json::parse_error& e) {
        throw BadRequest(std::string("the request body is not JSON: ") + e.what());
    }
    if (!j.is_object()) throw BadRequest("the request body must be a JSON object");
    return j;
}

// A missing key and a wrong type give the same 400: {"name": 5} fails just as {} does.
std::string string_field(const Json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) throw BadRequest(std::string("'") + name + "' must be a string");
    return it->get<std::string>();
}

// The whole string must be a decimal int. "12" gives 12, "12x" stops early, and "+3" or
// "99999999999" set an error: all three are a 400. from_chars accepts a leading minus.
int element_number(const std::string& n) {
    int number = 0;
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), number);
    if (n.empty() || ec != std::errc{} || end != n.data() + n.size()) throw BadRequest("n must be an element number");
    return number;
}

// An empty body is refused before the nesting check and the parse. Only SessionError from parsing
// becomes a 400; any other exception reaches api() as a 500.
runtime::DataSet data_set_of(const httplib::Request& req) {
    if (req.body.empty()) throw BadRequest("no data set file in the request");
    check_nesting(req.body);
    try {
        return runtime::parse_data_set(req.body, "uploaded file");
    } catch (const runtime::SessionError& e) {
        throw BadRequest(e.what());
    }
}

// Every API handler answers a failure as JSON with the status that says whose fault it was.
httplib::Server::Handler api(std::function<void(const httplib::Request&, httplib::Response&)> fn) {
    // std::exception is caught last so the types above it keep their own status. A throw after
    // reply() has run overwrites that reply with the error.
    return [fn = std::move(fn)](const httplib::Request& req, httplib::Response& res) {
        try {
            fn(req, res);
        } catch (const BadRequest& e) {
            reply_error(res, 400, e.what());
        } catch (const UsageError& e) {
            reply_error(res, 400, e.what());
        } catch (const Refused& e) {
            reply_error(res, 422, e.what());
        } catch (const Busy& e) {
            reply_error(res, 409, e.what());
        } catch (const std::exception& e) {
            reply_error(res, 500, e.what());
        }
    };
}

// Every caller validates its input first, so a malformed request is refused without asking the
// lease. A refusal text from acquire becomes Busy, which api() answers with 409.
void require_writer(ServeContext& ctx, const httplib::Request& req) {
    if (auto refusal = ctx.lease.acquire(cookie(req, kClientCookie))) throw Busy(*refusal);
}

// The page: hands out the per-browser cookie (which browser writes) and, on a token address,
// turns the printed token into a cookie and drops it from the address bar.
void serve_page(ServeContext& ctx, const httplib::Request& req, httplib::Response& res) {
    // This is only reached with ?token on a first visit, because the pre-routing gate skips its
    // own token check there. When no token is required the parameter is ignored and the page is
    // served.
    if (ctx.access.token_required() && req.has_param("token")) {
        if (!ctx.access.token_ok(req.get_param_value("token"))) {
            res.status = 401;
            res.set_content("Wrong token: open the address ddtool serve printed.\n", "text/plain; charset=utf-8");
            return;
        }
        // The cookie is HttpOnly and SameSite=Strict. The 303 sends the browser back to / without
        // the token in its address.
        res.set_header("Set-Cookie", std::string(AccessPolicy::kTokenCookie) + "=" + ctx.access.token() +
                                         "; Path=/; HttpOnly; SameSite=Strict");
        res.set_redirect("/", 303);
        return;
    }
    // A new browser gets a fresh client cookie; one that already has it keeps it, and so keeps its
    // identity across reloads.
    if (cookie(req, kClientCookie).empty())
        res.set_header("Set-Cookie", std::string(kClientCookie) + "=" + make_token() + "; Path=/; HttpOnly; SameSite=Strict");
    for (const Asset& a : ui_assets())
        if (a.path == "/index.html") res.set_content(std::string(a.body), std::string(a.content_type));
}

// Server-sent events framing: an event name line, one data line and the blank line that ends the
// event.
std::string format_event(const std::string& type, const std::string& data) {
    return "event: " + type + "\ndata: " + data + "\n\n";
}

void serve_events(ServeContext& ctx, const httplib::Request& req, httplib::Response& res, std::function<void()> ended) {
    struct Stream {
        std::uint64_t seq;
        std::string lang, client;
        bool greeted = false;
    };
    // lang_of runs before stream_opened, so a bad lang throws BadRequest before the lease counts
    // the stream. seq starts at the hub's latest, so only later events are sent. Both callbacks
    // below share the Stream, and they outlive this call.
    auto s = std::make_shared<Stream>(Stream{ctx.events.last_seq(), lang_of(req), cookie(req, kClientCookie)});
    ctx.lease.stream_opened(s->client);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [&ctx, s](std::size_t, httplib::DataSink& sink) {
            std::string out;
            // The first call writes, without waiting, the retry delay (2000 ms before a browser
            // reconnects) and a hello carrying the busy flag.
            if (!s->greeted) {
                s->greeted = true;
                out = "retry: 2000\n\n" + format_event("hello", json_text(Json{{"busy", ctx.config.busy()}}));
            } else {
                bool closed = false;
                // Waits up to 15 s for events after seq. seq advances even past an event that
                // fails to render, so that event is not retried.
                for (const Event& e : ctx.events.wait_after(s->seq, std::chrono::seconds(15), closed)) {
                    s->seq = e.seq;
                    try {
                        // values and tank events are rendered afresh in this stream's language;
                        // other types carry their data as published.
                        if (e.type == "values") out += format_event(e.type, json_text(ctx.config.values(e.names, s->lang)));
                        else if (e.type == "tank") out += format_event(e.type, json_text(ctx.config.tank(s->lang, false)));
                        else out += format_event(e.type, e.data);
                    } catch (const std::exception&) {
                        // A value that cannot be shown now is left to the next event.
                    }
                }
                // The hub was closed; finishing the stream lets this worker return.
                if (closed) {
                    sink.done();
                    return true;
                }
                // Lines starting with a colon are comments the browser ignores; writing one after
                // each empty 15 s wait makes a dropped connection show up as a failed write.
                if (out.empty()) out = ": idle\n\n";  // finds closed connections
            }
            // A false return from write ends the stream, and the release callback then runs.
            return sink.write(out.data(), out.size());
        },
        [&ctx, s, ended = std::move(ended)](bool) {
            // Runs when the stream ends for any reason, returning both the lease's stream count
            // and the route's slot.
            ctx.lease.stream_closed(s->client);
            ended();
        });
}

}  // namespace

void install_routes(httplib::Server& server, ServeContext& ctx) {
    // Bodies over kMaxBody (1 MiB) are refused with 413, which the error handler below turns into
    // JSON.
    server.set_payload_max_length(kMaxBody);
    server.set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
        {"Content-Security-Policy",
         "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; connect-src 'self'; "
         "frame-ancestors 'none'; form-action 'none'; base-uri 'none'"},
    });

    // Runs before routing for every path, static assets included. It checks Host, then the token,
    // then Origin; Unhandled lets the route run.
    server.set_pre_routing_handler([&ctx](const httplib::Request& req, httplib::Response& res) {
        using R = httplib::Server::HandlerResponse;
        const std::string host = req.get_header_value("Host");
        if (!ctx.access.host_allowed(host)) {
            reply_error(res, 403, "this configurator does not answer to that host name");
            return R::Handled;
        }
        // A first visit with ?token is let through so that serve_page can check the token and set
        // its cookie.
        const bool first_visit = (req.path == "/" || req.path == "/index.html") && req.has_param("token");
        if (!first_visit) {
            // The cookie is tried first, and the header only when no cookie was sent.
            std::string presented = cookie(req, AccessPolicy::kTokenCookie);
            if (presented.empty()) presented = req.get_header_value(std::string(AccessPolicy::kTokenHeader));
            if (!ctx.access.token_ok(presented)) {
                reply_error(res, 401, "this configurator needs the token ddtool serve printed at start: open the address it printed");
                return R::Handled;
            }
        }
        // Only changing methods must carry an allowed Origin. A request with no Origin at all is
        // refused too, with its own message.
        if (req.method != "GET" && req.method != "HEAD") {
            const std::string origin = req.get_header_value("Origin");
            if (!ctx.access.origin_allowed(origin, host)) {
                reply_error(res, 403, origin.empty() ? "request refused: it names no Origin"
                                                     : "cross-origin request refused: it does not come from this configurator's page");
                return R::Handled;
            }
        }
        return R::Unhandled;
    });
    // Catches what escapes handlers not wrapped by api(), such as the page and event routes, and
    // answers without the exception's text.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        reply_error(res, 500, "internal error");
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // A body already set, such as the JSON from reply_error, is kept; only bare statuses like
        // the library's own 404 or 413 get a JSON error here.
        if (!res.body.empty()) return;
        if (res.status == 413) reply_error(res, 413, "request body too large");
        else if (res.status == 404) reply_error(res, 404, "no such page or API");
        else if (res.status >= 400) reply_error(res, res.status, "request refused");
    });

    server.Get("/", [&ctx](const httplib::Request& req, httplib::Response& res) { serve_page(ctx, req, res); });
    // Every asset but the page is served as stored. /index.html goes through serve_page like /, so
    // both routes hand out cookies and handle ?token.
    for (const Asset& a : ui_assets()) {
        if (a.path == "/index.html") {
            server.Get("/index.html", [&ctx](const httplib::Request& req, httplib::Response& res) { serve_page(ctx, req, res); });
            continue;
        }
        // The asset is captured by value, so each route keeps its own path, body and type.
        server.Get(std::string(a.path), [a](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(a.body), std::string(a.content_type));
        });
    }

    server.Get("/api/info", api([&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string client = cookie(req, kClientCookie);
        // writer.yours compares the lease holder with this browser's client cookie.
        reply(res, 200, Json{{"device", ctx.config.device_name()},
                             {"token_required", ctx.access.token_required()},
                             {"busy", ctx.config.busy()},
                             {"writer", {{"held", ctx.lease.held()}, {"yours", ctx.lease.held_by(client)}}}});
    }));
    server.Get("/api/tree", api([&ctx](const httplib::Request& req, httplib::Response& res) {
        reply(res, 200, ctx.config.tree(param(req, "root"), lang_of(req)));
    }));
    server.Get("/api/menu", api([&ctx](const httplib::Request& req, httplib::Response& res) {
        // Flags count as set only when exactly "1"; "true" or an empty value mean off.
        const bool offline = req.has_param("offline") && req.get_param_value("offline") == "1";
        reply(res, 200, ctx.config.menu(param(req, "name"), offline, lang_of(req)));
    }));
    server.Get("/api/values", api([&ctx](const httplib::Request& req, httplib::Response& res) {
        reply(res, 200, ctx.config.values(names_of(req), lang_of(req)));
    }));
    server.Get("/api/read", api([&ctx](const httplib::Request& req, httplib::Response& res) {
        reply(res, 200, ctx.config.read(names_of(req), lang_of(req)));
    }));
    server.Get("/api/element", api([&ctx](const httplib::Request& req, httplib::Response& res) {
        reply(res, 200, ctx.config.element(element_number(param(req, "n")), lang_of(req)));
    }));
    server.Get("/api/identity", api([&ctx](const httplib::Request& req, httplib::Response& res) {
        reply(res, 200, ctx.config.identity(lang_of(req)));
    }));
    server.Get("/api/tank", api([&ctx](const httplib::Request& req, httplib::Response& res) {
        reply(res, 200, ctx.config.tank(lang_of(req), req.has_param("read") && req.get_param_value("read") == "1"));
    }));
    server.Get("/api/dataset", api([&ctx](const httplib::Request& req, httplib::Response& res) {
        const bool incomplete = req.has_param("incomplete") && req.get_param_value("incomplete") == "1";
        // An empty string means there is no such data set. After a complete upload the incomplete
        // one is empty, and the other way round.
        std::string data = ctx.config.last_data_set(incomplete);
        if (data.empty())
            throw BadRequest(incomplete ? "the last upload missed no entry: save its complete data set"
                                        : "no complete upload has been made yet (an upload that missed entries is saved with "
                                          "?incomplete=1, marked incomplete)");
        res.set_header("Content-Disposition", incomplete ? "attachment; filename=\"device-data-set-incomplete.json\""
                                                         : "attachment; filename=\"device-data-set.json\"");
        res.set_content(data, "application/json; charset=utf-8");
    }));
    // Each open stream holds a connection and its worker for as long as its page is open.
    auto streams = std::make_shared<std::atomic<std::size_t>>(0);
    server.Get("/api/events", [&ctx, streams](const httplib::Request& req, httplib::Response& res) {
        // The count is raised before the check so that concurrent opens cannot both take the last
        // slot. With 16 open, the 17th sees 17, gives its slot back and gets a 503 with
        // Retry-After 10.
        if (++*streams > kMaxEventStreams) {
            --*streams;
            res.set_header("Retry-After", "10");
            return reply_error(res, 503, "too many pages open on this configurator (at most " +
                                             std::to_string(kMaxEventStreams) + "): close one and reload");
        }
        try {
            // On success the slot is returned by the stream's release callback. A BadRequest (a
            // bad lang) means no stream was set up, so the slot is returned here.
            serve_events(ctx, req, res, [streams] { --*streams; });
        } catch (const BadRequest& e) {
            --*streams;
            reply_error(res, 400, e.what());
        }
    });

    // Both fields are checked before the lease is asked for, so a bad body is a 400 even while
    // another browser holds the lease.
    server.Post("/api/write", api([&ctx](const httplib::Request& req, httplib::Response& res) {
        Json body = body_object(req);
        std::string name = string_field(body, "name"), value = string_field(body, "value");
        require_writer(ctx, req);
        reply(res, 200, ctx.config.write(name, value, lang_of(req)));
    }));
    server.Post("/api/unlock", api([&ctx](const httplib::Request& req, httplib::Response& res) {
        Json body = body_object(req);
        std::string code = string_field(body, "code");
        require_writer(ctx, req);
        reply(res, 200, ctx.config.unlock(code));
    }));
    server.Post("/api/element", api([&ctx](const httplib::Request& req, httplib::Response& res) {
        const int number = element_number(string_field(body_object(req), "n"));
        require_writer(ctx, req);
        reply(res, 200, ctx.config.select_element(number, lang_of(req)));
    }));
    // Releases whatever this browser's cookie holds; no body is read.
    server.Post("/api/release", api([&ctx](const httplib::Request& req, httplib::Response& res) {
        ctx.lease.release(cookie(req, kClientCookie));
        reply(res, 200, Json{{"ok", true}});
    }));
    server.Post("/api/upload", api([&ctx](const httplib::Request&, httplib::Response& res) {
        ctx.config.start_upload();
        reply(res, 202, Json{{"started", "upload"}});
    }));
    // The data set is parsed and checked first, then the lease, then the job starts. 202 means
    // only that it started; the outcome comes as a transfer event.
    server.Post("/api/download", api([&ctx](const httplib::Request& req, httplib::Response& res) {
        runtime::DataSet data = data_set_of(req);
        require_writer(ctx, req);
        ctx.config.start_download(std::move(data), req.has_param("verify") && req.get_param_value("verify") == "1");
        reply(res, 202, Json{{"started", "download"}});
    }));
    // Compare reads the device and the uploaded file without asking for the writer lease.
    server.Post("/api/compare", api([&ctx](const httplib::Request& req, httplib::Response& res) {
        ctx.config.start_compare(data_set_of(req));
        reply(res, 202, Json{{"started", "compare"}});
    }));
}

}  // namespace ddc::tool::serve
