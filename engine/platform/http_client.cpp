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

namespace engine {
namespace {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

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
            if (key == "password") {
                value = "<redacted>";
                found = true;
            } else {
                found = redactPasswords(value) || found;
            }
        }
    } else if (j.is_array()) {
        for (auto& e : j) found = redactPasswords(e) || found;
    }
    return found;
}

std::string urlPath(std::string_view url) {
    std::string path;
    CURLU* u = curl_url();
    if (!u) return path;
    std::string copy(url);
    char* p = nullptr;
    if (curl_url_set(u, CURLUPART_URL, copy.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PATH, &p, 0) == CURLUE_OK && p) {
        path = p;
        curl_free(p);
    }
    curl_url_cleanup(u);
    return path;
}

void globalInit() {
    // curl_global_init is not thread-safe; the client lives on the main thread, so once is enough.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpSent redactForTrace(const HttpSent& sent) {
    HttpSent out = sent;
    for (auto& [name, value] : out.headers)
        if (iequals(name, "Authorization")) value = "<redacted>";
    auto j = nlohmann::ordered_json::parse(sent.body, nullptr, false);
    if (!j.is_discarded() && redactPasswords(j))
        out.body = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return out;
}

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
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

struct HttpClient::Impl {
    Options options;
    CURLM* multi = nullptr;
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
    struct Ready {
        Handler handler;
        HttpResult result;
    };
    std::deque<Ready> ready;

    static size_t onWrite(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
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
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            CURLcode code = msg->data.result;
            auto it = active.find(easy);
            if (it == active.end()) continue;
            Transfer& t = *it->second;
            HttpResult r;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
            if (t.overflow || code == CURLE_FILESIZE_EXCEEDED) {
                r.error = fmt::format("reply body above {} bytes", options.maxBodyBytes);
            } else if (code != CURLE_OK) {
                r.error = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code);
            } else if (r.status >= 300 && r.status < 400) {
                r.error = fmt::format("HTTP status {}: redirect not followed", r.status);
            } else if (r.status < 200 || r.status >= 400) {
                r.error = fmt::format("HTTP status {}", r.status);
            } else {
                r.ok = true;
                r.body = std::move(t.reply);
            }
            curl_multi_remove_handle(multi, easy);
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

HttpClient::HttpClient(Options options) : impl_(std::make_unique<Impl>()) {
    globalInit();
    impl_->options = options;
    impl_->multi = curl_multi_init();
}

HttpClient::~HttpClient() {
    for (auto& [easy, t] : impl_->active) curl_multi_remove_handle(impl_->multi, easy);
    impl_->active.clear();
    if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

std::size_t HttpClient::pending() const { return impl_->active.size() + impl_->ready.size(); }

void HttpClient::request(std::string_view method, std::string_view url, const HttpHeaders& headers,
                         std::string body, Handler handler) {
    auto refuse = [&](std::string why) {
        Log::engine(fmt::format("http: request to {} refused: {}", urlPath(url), why));
        impl_->fail(std::move(handler), std::move(why));
    };
    if (!isToken(method)) return refuse("the method is not a valid HTTP method");
    for (auto& [name, value] : headers)
        if (!isToken(name) || hasLineBreak(value)) return refuse("a header name or value is malformed");
    bool bodyless = method == "GET" || method == "HEAD";
    if (bodyless && !body.empty()) return refuse("a GET or HEAD request cannot carry a body");
    if (!impl_->multi) return impl_->fail(std::move(handler), "no HTTP engine");

    auto t = std::make_unique<Transfer>();
    t->easy = curl_easy_init();
    if (!t->easy) return impl_->fail(std::move(handler), "no HTTP engine");
    t->handler = std::move(handler);
    t->requestBody = std::move(body);
    t->maxBody = impl_->options.maxBodyBytes;

    for (auto& [name, value] : headers) {
        // "Name;" is libcurl's spelling of a header with an empty value ("Name:" would remove it).
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        t->headers = curl_slist_append(t->headers, line.c_str());
    }
    // No "Expect: 100-continue" round trip before larger bodies.
    t->headers = curl_slist_append(t->headers, "Expect:");

    CURL* e = t->easy;
    std::string urlText(url);
    curl_easy_setopt(e, CURLOPT_URL, urlText.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, impl_->options.connectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, impl_->options.totalTimeoutMs);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(impl_->options.maxBodyBytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    if (method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->requestBody.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->requestBody.data());
    }
    if (curl_multi_add_handle(impl_->multi, e) != CURLM_OK) {
        impl_->fail(std::move(t->handler), "could not start the exchange");
        return;
    }
    if (sentObserver_) sentObserver_(HttpSent{std::string(method), urlPath(url), headers, t->requestBody});
    impl_->active.emplace(e, std::move(t));
}

void HttpClient::poll() {
    impl_->advance();
    // Handlers run last, one at a time, so one that sends a new request or throws leaves the
    // client consistent.
    while (!impl_->ready.empty()) {
        Impl::Ready item = std::move(impl_->ready.front());
        impl_->ready.pop_front();
        if (item.handler) item.handler(item.result);
    }
}

std::size_t HttpClient::inFlight() const { return impl_->active.size(); }

void HttpClient::waitUntil(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    while (impl_->multi && !impl_->active.empty() && impl_->ready.empty()) {
        auto left = duration_cast<microseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) break;
        // curl_multi_poll counts milliseconds; round up so a short wait still sleeps, and never
        // sleep past curl's own next timer (connect and total time-outs, retries).
        long curlMs = -1;
        curl_multi_timeout(impl_->multi, &curlMs);
        int ms = static_cast<int>(std::min<long long>((left + 999) / 1000, 100));
        if (curlMs >= 0) ms = std::min(ms, static_cast<int>(curlMs));
        curl_multi_poll(impl_->multi, nullptr, 0, ms, nullptr);
        impl_->advance();
    }
}

}  // namespace engine
