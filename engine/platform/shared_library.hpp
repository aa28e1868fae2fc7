#pragma once
// A system library opened at run time (dlopen) rather than linked, for the ones most runs never
// need: each linked shared object is mapped and relocated at every start.
#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace engine {

class SharedLibrary {
  public:
    /// Opens `soname`; on failure `ok()` is false and `error()` says why.
    explicit SharedLibrary(const char* soname) : name_(soname) {
        handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* e = dlerror();
            fail(std::string(soname) + " did not load: " + (e ? e : "unknown error"));
        }
    }
    /// Points `fn` at the library's `symbol`; the first missing one is the library's error. The
    /// library stays loaded for the process: unloading it gains nothing.
    template <class Fn>
    void bind(Fn& fn, const char* symbol) {
        fn = handle_ ? reinterpret_cast<std::remove_reference_t<Fn>>(dlsym(handle_, symbol)) : nullptr;
        if (!fn && handle_) fail(name_ + " has no " + symbol);
    }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

  private:
    void fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
    }
    std::string name_, error_;
    void* handle_ = nullptr;
};

}  // namespace engine
