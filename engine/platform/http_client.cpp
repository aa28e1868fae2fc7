/*
 * Runs HTTP exchanges on libcurl's multi interface without threads of its own. request() checks
 * its input, builds a Transfer and puts it in `active`; advance() lets libcurl work and turns
 * finished transfers into entries of `ready`; poll() then hands those to their handlers. Requests
 * that cannot start go straight to `ready`, so their handlers also wait for poll(). waitUntil()
 * drives the same advance() while sleeping on the sockets, and leaves delivery to poll(). The
 * library is loaded on first use, and a non-null `multi` implies that the load succeeded.
 */
#include "engine/platform/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "engine/core/log.hpp"
#include "engine/platform/shared_library.hpp"

namespace engine {
namespace {

bool iequals(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal reads as many characters from b as a has. The
    // casts matter: tolower on a negative char is undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A CR or LF inside a header value would end its line early and start another header.
bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The character set HTTP allows in methods and header names: "X-Id" passes, "X Id" and the empty
// string do not.
bool isToken(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

// Replaces every "password" member's value; returns whether one was found.
bool redactPasswords(nlohmann::ordered_json& j) {
    bool found = false;
    if (j.is_object()) {
        for (auto& [key, value] : j.items()) {
            // The match is exact and case-sensitive. The whole value is replaced whatever its
            // type, so an object under "password" is not searched further.
            if (key == "password") {
                value = "<redacted>";
                found = true;
            } else {
                // The recursive call stands left of ||, otherwise the first hit would
                // short-circuit the rest. In {"password":"a","user":{"password":"b"}} both values
                // are replaced.
                found = redactPasswords(value) || found;
            }
        }
    } else if (j.is_array()) {
        for (auto& e : j) found = redactPasswords(e) || found;
    }
    return found;
}

// libcurl, loaded when the first request is made rather than linked: with its TLS, Kerberos,
// LDAP and compression libraries it is some thirty shared objects, and mapping and relocating
// them before main() cost a start-up more than anything the first frame draws. Most runs of the
// game send nothing until the player opens a screen that talks to the server.
struct Curl {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    // Variadic, and called through a pointer it gets no type check from curl's macros. Each
    // argument must already have the type the option reads, hence 1L rather than 1 and the
    // curl_off_t casts.
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_perform) multi_perform;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_multi_timeout) multi_timeout;
    decltype(&curl_multi_poll) multi_poll;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_url) url;
    decltype(&curl_url_cleanup) url_cleanup;
    decltype(&curl_url_set) url_set;
    decltype(&curl_url_get) url_get;
    decltype(&curl_free) free;
};

/// The loaded library, or null with the reason in `why` (logged once by the caller).
const Curl* curl(std::string* why = nullptr) {
    static std::string error;
    // Runs once per process; a failed load stays null and its reason stays in `error` for later
    // callers.
    static const Curl* api = []() -> const Curl* {
        static SharedLibrary lib("libcurl.so.4");
        static Curl c;
        auto get = [&](auto& fn, const char* name) { lib.bind(fn, name); };
        get(c.global_init, "curl_global_init");
        get(c.easy_init, "curl_easy_init");
        get(c.easy_cleanup, "curl_easy_cleanup");
        get(c.easy_setopt, "curl_easy_setopt");
        get(c.easy_getinfo, "curl_easy_getinfo");
        get(c.easy_strerror, "curl_easy_strerror");
        get(c.multi_init, "curl_multi_init");
        get(c.multi_cleanup, "curl_multi_cleanup");
        get(c.multi_add_handle, "curl_multi_add_handle");
        get(c.multi_remove_handle, "curl_multi_remove_handle");
        get(c.multi_perform, "curl_multi_perform");
        get(c.multi_info_read, "curl_multi_info_read");
        get(c.multi_timeout, "curl_multi_timeout");
        get(c.multi_poll, "curl_multi_poll");
        get(c.slist_append, "curl_slist_append");
        get(c.slist_free_all, "curl_slist_free_all");
        get(c.url, "curl_url");
        get(c.url_cleanup, "curl_url_cleanup");
        get(c.url_set, "curl_url_set");
        get(c.url_get, "curl_url_get");
        get(c.free, "curl_free");
        error = lib.error();
        if (!lib.ok()) return nullptr;
        // Not thread-safe, and done once here, on the thread that makes the first request.
        c.global_init(CURL_GLOBAL_DEFAULT);
        return &c;
    }();
    if (!api && why) *why = error;
    return api;
}

std::string urlPath(std::string_view url) {
    std::string path;
    const Curl* c = curl();
    CURLU* u = c ? c->url() : nullptr;
    if (!u) return path;
    std::string copy(url);
    char* p = nullptr;
    if (c->url_set(u, CURLUPART_URL, copy.c_str(), 0) == CURLUE_OK &&
        c->url_get(u, CURLUPART_PATH, &p, 0) == CURLUE_OK && p) {
        path = p;
        // The text was allocated by libcurl and must go back through its own free.
        c->free(p);
    }
    c->url_cleanup(u);
    return path;
}

}  // namespace

HttpSent redactForTrace(const HttpSent& sent) {
    HttpSent out = sent;
    for (auto& [name, value] : out.headers)
        if (iequals(name, "Authorization")) value = "<redacted>";
    // With exceptions off, a body that is not JSON comes back as discarded and stays untouched.
    // The body is rewritten only if a password was found, so other JSON keeps its exact bytes; the
    // ordered type keeps the member order.
    auto j = nlohmann::ordered_json::parse(sent.body, nullptr, false);
    if (!j.is_discarded() && redactPasswords(j))
        out.body = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return out;
}

// Owns everything libcurl points into during one exchange. It lives on the heap behind a
// unique_ptr, so its address stays the same when ownership moves into `active`.
struct Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    HttpClient::Handler handler;
    std::string requestBody;  // must outlive the exchange: libcurl reads it in place
    std::string reply;
    std::size_t maxBody = 0;
    bool overflow = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        // The handle goes before the header list, because it refers to that list until it is
        // cleaned up.
        if (easy) curl()->easy_cleanup(easy);
        if (headers) curl()->slist_free_all(headers);
    }
};

struct HttpClient::Impl {
    Options options;
    CURLM* multi = nullptr;
    // Keyed by easy handle, since that is what libcurl reports for a finished transfer.
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
    struct Ready {
        Handler handler;
        HttpResult result;
    };
    std::deque<Ready> ready;
    bool toldNoCurl = false;

    static size_t onWrite(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        // A reply of exactly maxBody bytes passes. With a limit of 1048576, 1048000 bytes held and
        // 1000 arriving make 1049000, so the transfer is aborted. The flag lets advance() tell
        // this from other write errors.
        if (t->reply.size() + n > t->maxBody) {
            t->overflow = true;
            return CURL_WRITEFUNC_ERROR;
        }
        t->reply.append(data, n);
        return n;
    }

    // Runs the transfers and moves every finished one to `ready`, without calling handlers.
    void advance() {
        if (!multi || active.empty()) return;
        const Curl& c = *curl();
        int running = 0;
        c.multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = c.multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            // Copied out now, because `msg` is no longer valid once the handle is removed from the
            // multi below.
            CURLcode code = msg->data.result;
            auto it = active.find(easy);
            if (it == active.end()) continue;
            Transfer& t = *it->second;
            HttpResult r;
            c.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
            // Two ways to exceed the limit: onWrite counted too many bytes, or libcurl stopped on
            // the size itself. Checked first, so the size is reported rather than a generic write
            // error.
            if (t.overflow || code == CURLE_FILESIZE_EXCEEDED) {
                r.error = fmt::format("reply body above {} bytes", options.maxBodyBytes);
            } else if (code != CURLE_OK) {
                // The buffer starts out empty; if libcurl put no detail there, the general text
                // for the code is used.
                r.error = t.errorBuffer[0] ? t.errorBuffer : c.easy_strerror(code);
            } else if (r.status >= 300 && r.status < 400) {
                r.error = fmt::format("HTTP status {}: redirect not followed", r.status);
            } else if (r.status < 200 || r.status >= 400) {
                r.error = fmt::format("HTTP status {}", r.status);
            } else {
                r.ok = true;
                r.body = std::move(t.reply);
            }
            // The handle must leave the multi before erase() destroys the Transfer and cleans it
            // up. The handler and reply have to be moved out before that too.
            c.multi_remove_handle(multi, easy);
            ready.push_back({std::move(t.handler), std::move(r)});
            active.erase(it);
        }
    }

    void fail(Handler handler, std::string why) {
        HttpResult r;
        r.error = std::move(why);
        ready.push_back({std::move(handler), std::move(r)});
    }
};

HttpClient::HttpClient() : HttpClient(Options{}) {}

HttpClient::HttpClient(Options options) : impl_(std::make_unique<Impl>()) { impl_->options = options; }

HttpClient::~HttpClient() {
    if (!impl_->multi) return;  // never sent anything: libcurl may not even be loaded
    // Detach every handle first; clear() then cleans them up, and the multi goes last. Handlers
    // are dropped uncalled.
    for (auto& [easy, t] : impl_->active) curl()->multi_remove_handle(impl_->multi, easy);
    impl_->active.clear();
    curl()->multi_cleanup(impl_->multi);
}

// Counts refused requests too, as they wait in `ready` for the next poll().
std::size_t HttpClient::pending() const { return impl_->active.size() + impl_->ready.size(); }

void HttpClient::request(std::string_view method, std::string_view url, const HttpHeaders& headers,
                         std::string body, Handler handler) {
    // Moves the handler away, so each use must return at once. The reason is logged before it is
    // moved into the result.
    auto refuse = [&](std::string why) {
        Log::engine(fmt::format("http: request to {} refused: {}", urlPath(url), why));
        impl_->fail(std::move(handler), std::move(why));
    };
    if (!isToken(method)) return refuse("the method is not a valid HTTP method");
    for (auto& [name, value] : headers)
        if (!isToken(name) || hasLineBreak(value)) return refuse("a header name or value is malformed");
    bool bodyless = method == "GET" || method == "HEAD";
    if (bodyless && !body.empty()) return refuse("a GET or HEAD request cannot carry a body");
    std::string why;
    const Curl* c = curl(&why);
    if (!c) {
        // The log gets the load error once per client, while every request still gets its own
        // failed result.
        if (!impl_->toldNoCurl) Log::engine("http: no HTTP engine: " + why);
        impl_->toldNoCurl = true;
        return impl_->fail(std::move(handler), "no HTTP engine");
    }
    if (!impl_->multi) impl_->multi = c->multi_init();
    if (!impl_->multi) return impl_->fail(std::move(handler), "no HTTP engine");

    auto t = std::make_unique<Transfer>();
    t->easy = c->easy_init();
    if (!t->easy) return impl_->fail(std::move(handler), "no HTTP engine");
    t->handler = std::move(handler);
    t->requestBody = std::move(body);
    t->maxBody = impl_->options.maxBodyBytes;

    for (auto& [name, value] : headers) {
        // "Name;" is libcurl's spelling of a header with an empty value ("Name:" would remove it).
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        t->headers = c->slist_append(t->headers, line.c_str());
    }
    // No "Expect: 100-continue" round trip before larger bodies.
    t->headers = c->slist_append(t->headers, "Expect:");

    CURL* e = t->easy;
    std::string urlText(url);
    // libcurl copies string options such as the URL, so a local string is enough here. The post
    // body, error buffer and header list are not copied and therefore live in the Transfer.
    c->easy_setopt(e, CURLOPT_URL, urlText.c_str());
    c->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    c->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    c->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    c->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its time-outs, which would affect the whole process.
    c->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    c->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, impl_->options.connectTimeoutMs);
    // Covers the whole exchange, connecting included, so it also bounds the connect time-out
    // above.
    c->easy_setopt(e, CURLOPT_TIMEOUT_MS, impl_->options.totalTimeoutMs);
    c->easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(impl_->options.maxBodyBytes));
    c->easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
    c->easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    c->easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    c->easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    if (method == "GET") {
        c->easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        // Setting only the method name to HEAD would leave libcurl waiting for a body that never
        // comes.
        c->easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        // The post options imply POST; for others, such as PUT, only the method word is replaced
        // and the body is sent the same way.
        if (method != "POST") c->easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
        // The explicit size lets a body contain NUL bytes and an empty one go out with length 0.
        // Unless the headers name a Content-Type, libcurl adds its form-encoded default.
        c->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->requestBody.size()));
        c->easy_setopt(e, CURLOPT_POSTFIELDS, t->requestBody.data());
    }
    if (c->multi_add_handle(impl_->multi, e) != CURLM_OK) {
        // The Transfer was not added to `active`, so it is freed on return; only its handler lives
        // on in `ready`.
        impl_->fail(std::move(t->handler), "could not start the exchange");
        return;
    }
    // Must come before the emplace, which moves `t` away. Refused requests are not observed.
    if (sentObserver_) sentObserver_(HttpSent{std::string(method), urlPath(url), headers, t->requestBody});
    impl_->active.emplace(e, std::move(t));
}

void HttpClient::poll() {
    impl_->advance();
    // Handlers run last, one at a time, so one that sends a new request or throws leaves the
    // client consistent.
    while (!impl_->ready.empty()) {
        // Taken off the queue before the call, as the handler may itself add to `ready`. A request
        // refused inside a handler is therefore delivered in this same loop.
        Impl::Ready item = std::move(impl_->ready.front());
        impl_->ready.pop_front();
        if (item.handler) item.handler(item.result);
    }
}

std::size_t HttpClient::inFlight() const { return impl_->active.size(); }

void HttpClient::waitUntil(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    // Returns at once if a result is already waiting, so an undelivered reply is not slept on.
    while (impl_->multi && !impl_->active.empty() && impl_->ready.empty()) {
        auto left = duration_cast<microseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) break;
        // curl_multi_poll counts milliseconds; round up so a short wait still sleeps, and never
        // sleep past curl's own next timer (connect and total time-outs, retries).
        long curlMs = -1;
        curl()->multi_timeout(impl_->multi, &curlMs);
        // With 1500 microseconds left, (1500 + 999) / 1000 gives 2 ms. The cap of 100 ms makes the
        // loop look at the deadline again at least that often.
        int ms = static_cast<int>(std::min<long long>((left + 999) / 1000, 100));
        // A negative value means libcurl has no timer set; 0 means it wants to run now, so the
        // poll does not sleep.
        if (curlMs >= 0) ms = std::min(ms, static_cast<int>(curlMs));
        curl()->multi_poll(impl_->multi, nullptr, 0, ms, nullptr);
        impl_->advance();
    }
}

}  // namespace engine
