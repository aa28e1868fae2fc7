/*
 * Keeps named secrets in the desktop's Secret Service through libsecret, or in a map in memory
 * when that service cannot be used. Each public call first runs open(), which picks the backend
 * once; get, set and erase then use the service, and a service error sends them through fallBack()
 * to the map. That switch is one-way for the life of the store, so the map stays empty for as long
 * as the service is in use. takeOverPlainToken() sits on top and moves a token out of the
 * preference store at start.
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

// Zeroing comes before clear(), because clear() sets the size to 0 and would leave nothing to
// zero. explicit_bzero is used since a plain memset on a string about to die may be optimised
// away.
void wipe(std::string& s) {
    explicit_bzero(s.data(), s.size());
    s.clear();
}

// libsecret, loaded when a store first opens rather than linked: with GLib, GIO and their
// libraries it is ten shared objects the game would map and relocate at every start, and most
// runs never touch a secret.
struct Secret {
    // decltype takes only the function's type from the header and creates no link-time reference.
    // A new libsecret call needs a field here and a matching get() line in secret().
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
    static std::string error;
    // The initialiser runs once per process, so a failed load is remembered rather than tried
    // again. The library object is static too, which keeps the bound pointers valid until exit.
    static const Secret* api = []() -> const Secret* {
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

// Copies the message before clear_error frees it and sets the caller's pointer back to null.
std::string takeError(const Secret& api, GError*& err) {
    std::string why = err && err->message ? err->message : "unknown error";
    api.clear_error(&err);
    return why;
}

}  // namespace

struct CredentialStore::Schema {
    const Secret* api = nullptr;
    SecretSchema* schema = nullptr;
    // The schema is made through `api`, so a non-null schema implies a non-null api. It is
    // released here even when open() fell back after creating it.
    ~Schema() {
        if (schema) api->schema_unref(schema);
    }
};

CredentialStore::CredentialStore() : CredentialStore(Options{}) {}

CredentialStore::CredentialStore(Options options)
    : options_(std::move(options)), schema_(std::make_unique<Schema>()) {}

void CredentialStore::open() {
    if (opened_) return;
    // Set before the attempt, so a failed open is final and later calls go straight to the chosen
    // backend.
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
    // The attribute list is variadic and ends at the nullptr. Lookups also match the schema's own
    // name, so an item of another schema with the same "name" is not found.
    schema_->schema = api->schema_new(options_.schema.c_str(), SECRET_SCHEMA_NONE, "name",
                                      SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    // Opening a session proves a Secret Service answers on the bus; connecting alone does not.
    // It costs a D-Bus round trip and a key exchange (and on a desktop without a session bus,
    // starting one), so it waits for the first use: most runs never touch a secret.
    GError* err = nullptr;
    SecretService* service = api->service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
    if (!service) {
        fallBack(takeError(*api, err));
        return;
    }
    // The reference was only needed as proof; the password calls below take no service object.
    api->object_unref(service);
    backend_ = Backend::SecretService;
}

CredentialStore::Backend CredentialStore::backend() {
    open();
    return backend_;
}

CredentialStore::~CredentialStore() {
    // The map would free its strings without zeroing them.
    for (auto& [name, secret] : memory_) wipe(secret);
}

// Safe to call repeatedly: the backend is set each time, but only the first reason reaches the
// log.
void CredentialStore::fallBack(std::string_view why) {
    backend_ = Backend::Memory;
    if (toldNoService_) return;
    toldNoService_ = true;
    Log::engine(fmt::format(
        "credentials: no Secret Service ({}); sign-in will not be remembered after this run", why));
}

std::optional<std::string> CredentialStore::get(std::string_view name) {
    open();
    // The C call needs NUL-terminated text, which a string_view does not promise.
    std::string key(name);
    if (backend_ == Backend::SecretService) {
        GError* err = nullptr;
        gchar* found =
            schema_->api->password_lookup_sync(schema_->schema, nullptr, &err, "name", key.c_str(), nullptr);
        // A null result has two meanings: without an error the item does not exist, with one the
        // service failed and the code goes on to the map.
        if (!err) {
            if (!found) return std::nullopt;
            std::string out = found;
            schema_->api->password_free(found);
            return out;
        }
        fallBack(takeError(*schema_->api, err));
    }
    auto it = memory_.find(name);
    if (it == memory_.end()) return std::nullopt;
    return it->second;
}

bool CredentialStore::set(std::string_view name, std::string_view secret) {
    open();
    // The value is passed on as a C string, so "ab", NUL, "cd" would be stored as just "ab".
    if (secret.find('\0') != std::string_view::npos) {
        Log::engine(
            fmt::format("credentials: refused to store \"{}\": the secret contains a NUL byte", name));
        return false;
    }
    std::string key(name);
    std::string value(secret);
    if (backend_ == Backend::SecretService) {
        std::string label = "Busline: " + key;
        GError* err = nullptr;
        gboolean stored =
            schema_->api->password_store_sync(schema_->schema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                              value.c_str(), nullptr, &err, "name", key.c_str(), nullptr);
        if (stored && !err) {
            wipe(value);
            return true;
        }
        // The store call can report false without setting an error, so that case gets its own
        // reason.
        fallBack(err ? takeError(*schema_->api, err) : std::string("the keyring refused the item"));
    }
    auto it = memory_.find(name);
    if (it != memory_.end()) {
        // Zero the old secret first, since assigning over it may free its buffer with the bytes
        // still in it.
        wipe(it->second);
        it->second = std::move(value);
    } else {
        memory_.emplace(std::move(key), std::move(value));
    }
    return false;
}

void CredentialStore::erase(std::string_view name) {
    open();
    if (auto it = memory_.find(name); it != memory_.end()) {
        wipe(it->second);
        memory_.erase(it);
    }
    if (backend_ != Backend::SecretService) return;
    std::string key(name);
    GError* err = nullptr;
    schema_->api->password_clear_sync(schema_->schema, nullptr, &err, "name", key.c_str(), nullptr);
    // Only `err` counts as failure here; the call's false result can also mean that no item
    // matched.
    if (err) fallBack(takeError(*schema_->api, err));
}

TokenTakeOver takeOverPlainToken(PrefStore& prefs, CredentialStore& credentials, std::string_view key) {
    std::string plain = prefs.getString(key, "");
    // This also makes a second run harmless: after a take-over the stored text is empty.
    if (plain.empty()) return TokenTakeOver::NothingToMove;
    auto held = credentials.get(key);
    TokenTakeOver outcome = TokenTakeOver::DroppedStale;
    // An empty held secret counts as none, so it does not win over a real token in the
    // preferences.
    if (!held || held->empty()) {
        credentials.set(key, plain);
        outcome = TokenTakeOver::Moved;
    }
    if (held) wipe(*held);
    wipe(plain);
    // Order matters: dropHistory() saves pending values and then truncates the write-ahead log, so
    // the empty text must be set first or the old token would be what gets saved.
    prefs.setString(key, "");
    prefs.dropHistory();
    Log::engine(fmt::format("credentials: {} \"{}\" left in the preference store",
                            outcome == TokenTakeOver::Moved ? "moved into the credential store the value of"
                                                            : "emptied the stale copy of",
                            key));
    return outcome;
}

}  // namespace engine
