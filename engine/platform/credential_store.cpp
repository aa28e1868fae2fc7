/*
 * Keeps named secrets in the desktop's Secret Service through libsecret, with a copy in memory
 * that answers repeated reads and takes over when the service fails. Service calls become jobs
 * that one worker thread runs in the order asked. Their replies wait in a queue until poll() or a
 * blocking call applies them on the caller's thread. The secrets held in memory, the pending
 * lookups and the backend are therefore touched only by that thread, while the mutex guards the
 * two queues and the stop flag.
 */
#include "engine/platform/credential_store.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>
#include <string.h>

#include "engine/core/log.hpp"
#include "engine/platform/pref_store.hpp"
#include "engine/platform/shared_library.hpp"

namespace engine {
namespace {

void wipe(std::string& s) {
    // A plain memset before clear() could be optimised away as a dead store; explicit_bzero is
    // not.
    explicit_bzero(s.data(), s.size());
    s.clear();
}

// libsecret, loaded when a store first opens rather than linked: with GLib, GIO and their
// libraries it is ten shared objects the game would map and relocate at every start, and most
// runs never touch a secret.
struct Secret {
    // Taking each type from libsecret's and GLib's own headers keeps the pointers in step with the
    // real prototypes, the variadic ones included.
    decltype(&secret_schema_new) schema_new;
    decltype(&secret_schema_unref) schema_unref;
    decltype(&secret_service_get_sync) service_get_sync;
    decltype(&secret_password_lookup_sync) password_lookup_sync;
    decltype(&secret_password_free) password_free;
    decltype(&secret_password_store_sync) password_store_sync;
    decltype(&secret_password_clear_sync) password_clear_sync;
    decltype(&g_object_unref) object_unref;
    decltype(&g_clear_error) clear_error;
};

/// The loaded library, or null with the reason in `why`.
const Secret* secret(std::string& why) {
    // Must come before api, whose initialiser writes it. That initialiser runs once, so a failed
    // load is remembered and each later call gives the same reason.
    static std::string error;
    static const Secret* api = []() -> const Secret* {
        // Static so that the library stays loaded while the pointers bound from it are in use.
        static SharedLibrary lib("libsecret-1.so.0");
        static Secret s;
        auto get = [&](auto& fn, const char* name) { lib.bind(fn, name); };
        get(s.schema_new, "secret_schema_new");
        get(s.schema_unref, "secret_schema_unref");
        get(s.service_get_sync, "secret_service_get_sync");
        get(s.password_lookup_sync, "secret_password_lookup_sync");
        get(s.password_free, "secret_password_free");
        get(s.password_store_sync, "secret_password_store_sync");
        get(s.password_clear_sync, "secret_password_clear_sync");
        get(s.object_unref, "g_object_unref");  // GLib's, found through libsecret's dependencies
        get(s.clear_error, "g_clear_error");
        error = lib.error();
        return lib.ok() ? &s : nullptr;
    }();
    if (!api) why = error;
    return api;
}

std::string takeError(const Secret& api, GError*& err) {
    // The message is copied before clear_error frees it and sets err back to null.
    std::string why = err && err->message ? err->message : "unknown error";
    api.clear_error(&err);
    return why;
}

}  // namespace

// open() sets api before it creates schema, so a non-null schema means the destructor has an api
// to release it with.
struct CredentialStore::Schema {
    const Secret* api = nullptr;
    SecretSchema* schema = nullptr;
    ~Schema() {
        if (schema) api->schema_unref(schema);
    }
};

CredentialStore::CredentialStore() : CredentialStore(Options{}) {}

CredentialStore::CredentialStore(Options options)
    : options_(std::move(options)), schema_(std::make_unique<Schema>()) {}

// Replies still waiting when the store goes are not applied, so their callbacks do not run.
CredentialStore::~CredentialStore() {
    // The worker finishes what was asked (a token on its way to the keyring is not dropped).
    if (worker_.joinable()) {
        {
            // Setting the flag under the mutex keeps the worker from missing the wake-up between
            // testing its condition and going to sleep.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // Jobs hold a plain pointer to the schema, so the thread must end before the members are
        // destroyed.
        worker_.join();
    }
    for (auto& [name, secret] : known_)
        if (secret) wipe(*secret);
}

void CredentialStore::workerLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping, nothing left to do
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs without the lock, so callers can go on queueing while the keyring is slow. The
        // apply part is left for the caller's thread, as it changes state the mutex does not
        // cover.
        job.reply = job.call();
        job.call = nullptr;  // drops the call's copy of a secret here, not on the main thread
        {
            std::lock_guard lock(mutex_);
            replies_.push_back(std::move(job));
        }
        answered_.notify_all();
    }
}

// The first call starts the worker. `call` runs there and must not touch the store's unguarded
// members; `apply` runs later on the thread that takes the replies. inFlight_ counts jobs sent but
// not yet applied.
long CredentialStore::send(std::function<Reply()> call, std::function<void(Reply&)> apply) {
    if (!worker_.joinable()) worker_ = std::thread(&CredentialStore::workerLoop, this);
    long id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        jobs_.push_back({id, std::move(call), std::move(apply), {}});
    }
    ++inFlight_;
    wake_.notify_one();
    return id;
}

void CredentialStore::applyReplies() {
    if (inFlight_ == 0) return;  // the frame's poll with nothing asked costs nothing
    {
        std::lock_guard lock(mutex_);
        if (replies_.empty()) return;  // nor does one while the keyring is busy (no allocation)
    }
    std::deque<Job> done;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole queue lets the callbacks run without the lock; one that asks for
        // something new goes through send(), which locks the same mutex.
        done.swap(replies_);
    }
    for (Job& job : done) {
        --inFlight_;
        appliedUpTo_ = job.id;
        if (job.apply) job.apply(job.reply);
        // A lookup's callback moves the value out only if the name was still unknown; otherwise
        // the copy left here is wiped.
        if (job.reply.value) wipe(*job.reply.value);
    }
}

// Ids grow by one and a single worker answers in order, so one number tells what is done. Waiting
// for 7 when 5 was the last applied also applies 6 and runs its callback.
void CredentialStore::waitFor(long id) {
    while (appliedUpTo_ < id) {
        {
            std::unique_lock lock(mutex_);
            answered_.wait(lock, [&] { return !replies_.empty(); });
        }
        applyReplies();
    }
}

void CredentialStore::poll() { applyReplies(); }

// Only waits, until a reply is there or the deadline passes; applying it is left to poll().
void CredentialStore::waitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    answered_.wait_until(lock, deadline, [&] { return !replies_.empty(); });
}

void CredentialStore::open() {
    if (opened_) return;
    // Set before the attempt, so each store tries the service once and a failure is not retried.
    opened_ = true;
    if (options_.forceMemory) {
        fallBack("switched off for this run");
        return;
    }
    std::string why;
    const Secret* api = secret(why);
    if (!api) {
        fallBack(why);
        return;
    }
    schema_->api = api;
    // Items are told apart by the single string attribute "name", which every lookup, store and
    // clear below passes. The trailing nullptr ends the variadic list.
    schema_->schema = api->schema_new(options_.schema.c_str(), SECRET_SCHEMA_NONE, "name",
                                      SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    // Opening a session proves a Secret Service answers on the bus; connecting alone does not.
    // It costs a D-Bus round trip and a key exchange (and on a desktop without a session bus,
    // starting one), so it waits for the first use and runs on the worker. Calls asked meanwhile
    // queue behind it; should it fail, they fail too and the store falls back to memory.
    backend_ = Backend::SecretService;
    openCall_ = send(
        [api] {
            Reply r;
            GError* err = nullptr;
            SecretService* service = api->service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
            if (!service) {
                r.error = takeError(*api, err);
                return r;
            }
            // The session was only needed as proof; the reference it came with is ours to release.
            api->object_unref(service);
            r.ok = true;
            return r;
        },
        [this](Reply& r) {
            if (!r.ok) fallBack(r.error);
        });
}

CredentialStore::Backend CredentialStore::backend() {
    open();
    // Until the opening call is answered, backend_ holds only the hopeful value, so this may
    // block. Without such a call, as with forceMemory, the answer is already final.
    if (openCall_) waitFor(openCall_);
    return backend_;
}

void CredentialStore::fallBack(std::string_view why) {
    backend_ = Backend::Memory;
    // Several queued calls may fail one after another; the log gets one line for all of them.
    if (toldNoService_) return;
    toldNoService_ = true;
    Log::engine(fmt::format(
        "credentials: no Secret Service ({}); sign-in will not be remembered after this run", why));
}

// Sends nothing for a name that is already known or being looked up, so asking repeatedly costs
// one service call.
void CredentialStore::prefetch(std::string_view name) {
    open();
    if (!serviceCall() || known_.count(name) || lookups_.count(name)) return;
    // The job runs after this call may have returned, so it needs its own copy of the name, not
    // the view.
    std::string key(name);
    const Schema* schema = schema_.get();
    lookups_[key] = send(
        [schema, key] {
            Reply r;
            GError* err = nullptr;
            gchar* found = schema->api->password_lookup_sync(schema->schema, nullptr, &err, "name",
                                                             key.c_str(), nullptr);
            if (err) {
                r.error = takeError(*schema->api, err);
                return r;
            }
            r.ok = true;
            // No error and no item is a good reply without a value; known_ then records the name
            // as empty and it is not looked up again.
            if (found) {
                r.value = std::string(found);
                schema->api->password_free(found);
            }
            return r;
        },
        [this, key](Reply& r) {
            lookups_.erase(key);
            if (!r.ok) fallBack(r.error);
            // A value written while the lookup was on its way is newer than what it read.
            if (!known_.count(key)) known_[key] = std::move(r.value);
        });
}

std::optional<std::string> CredentialStore::get(std::string_view name) {
    open();
    if (auto it = known_.find(name); it != known_.end()) return it->second;
    prefetch(name);
    // waitFor takes the id by value, which matters because the lookup's callback erases this entry
    // while it waits.
    if (auto it = lookups_.find(name); it != lookups_.end()) waitFor(it->second);
    if (auto it = known_.find(name); it != known_.end()) return it->second;
    return std::nullopt;
}

// The value is known at once, so a get() right after returns it before the keyring has answered.
// `done` does not run inside this call but when the reply is applied, and tells whether the
// service kept the secret.
void CredentialStore::setAsync(std::string_view name, std::string_view secret, Done done) {
    open();
    auto answer = [done](bool remembered) {
        return [done, remembered](Reply&) {
            if (done) done(remembered);
        };
    };
    // libsecret takes a C string, so "ab", NUL, "cd" would be stored as "ab". The value held so
    // far stays as it is.
    if (secret.find('\0') != std::string_view::npos) {
        Log::engine(
            fmt::format("credentials: refused to store \"{}\": the secret contains a NUL byte", name));
        // Even a refusal goes through the queue: `done` then comes the same way as for other
        // outcomes, and set() has a job to wait for.
        send([] { return Reply{}; }, answer(false));
        return;
    }
    std::string key(name);
    auto& slot = known_[key];
    if (slot) wipe(*slot);
    slot = std::string(secret);
    if (!serviceCall()) {
        send([] { return Reply{}; }, answer(false));
        return;
    }
    const Schema* schema = schema_.get();
    send(
        [schema, key, value = std::string(secret), delay = options_.storeDelay]() mutable {
            // The sleep is on the worker, so it also holds up the jobs queued behind this one.
            if (delay.count() > 0) std::this_thread::sleep_for(delay);
            Reply r;
            std::string label = "Busline: " + key;
            GError* err = nullptr;
            // libsecret updates an item that has the same attributes, so storing a name again
            // replaces its secret.
            gboolean stored =
                schema->api->password_store_sync(schema->schema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 value.c_str(), nullptr, &err, "name", key.c_str(), nullptr);
            wipe(value);
            r.ok = stored && !err;
            // The call can return false without filling err, so both are checked and either gives
            // a reason.
            if (!r.ok)
                r.error = err ? takeError(*schema->api, err) : std::string("the keyring refused the item");
            return r;
        },
        [this, done](Reply& r) {
            if (!r.ok) fallBack(r.error);  // the value stays known for this run
            if (done) done(r.ok);
        });
}

bool CredentialStore::set(std::string_view name, std::string_view secret) {
    bool remembered = false;
    setAsync(name, secret, [&remembered](bool r) { remembered = r; });
    // Every path through setAsync() ends by sending one job, so nextId_ - 1 is that job, even if
    // open() has just queued its own before it. The reference captured above stays valid because
    // the callback has run when this returns.
    waitFor(nextId_ - 1);
    return remembered;
}

void CredentialStore::eraseAsync(std::string_view name, Done done) {
    open();
    std::string key(name);
    auto& slot = known_[key];
    if (slot) wipe(*slot);
    // The entry stays, holding nothing, rather than being removed: get() then answers without
    // asking the service, and a lookup still on its way cannot bring the old value back.
    slot = std::nullopt;
    if (!serviceCall()) {
        send([] { return Reply{}; },
             [done](Reply&) {
                 if (done) done(false);
             });
        return;
    }
    const Schema* schema = schema_.get();
    send(
        [schema, key] {
            Reply r;
            GError* err = nullptr;
            schema->api->password_clear_sync(schema->schema, nullptr, &err, "name", key.c_str(), nullptr);
            // The return value only says whether something was removed. Erasing a name the keyring
            // never held is no failure, so err alone decides.
            r.ok = !err;
            if (err) r.error = takeError(*schema->api, err);
            return r;
        },
        [this, done](Reply& r) {
            if (!r.ok) fallBack(r.error);
            if (done) done(r.ok);
        });
}

void CredentialStore::erase(std::string_view name) {
    eraseAsync(name);
    waitFor(nextId_ - 1);
}

// A value already held wins over the plain one: with "B" held, a plain "A" is dropped as stale,
// and with nothing or an empty value held, "A" is moved. The calls to get() and set() wait for the
// keyring, so this can block.
TokenTakeOver takeOverPlainToken(PrefStore& prefs, CredentialStore& credentials, std::string_view key) {
    std::string plain = prefs.getString(key, "");
    if (plain.empty()) return TokenTakeOver::NothingToMove;
    auto held = credentials.get(key);
    TokenTakeOver outcome = TokenTakeOver::DroppedStale;
    if (!held || held->empty()) {
        credentials.set(key, plain);
        outcome = TokenTakeOver::Moved;
    }
    // Both are this function's own copies; the store keeps its own.
    if (held) wipe(*held);
    wipe(plain);
    prefs.setString(key, "");
    prefs.dropHistory();
    Log::engine(fmt::format("credentials: {} \"{}\" left in the preference store",
                            outcome == TokenTakeOver::Moved ? "moved into the credential store the value of"
                                                            : "emptied the stale copy of",
                            key));
    return outcome;
}

}  // namespace engine
