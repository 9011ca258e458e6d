// A shared library loaded when it is first needed (dlopen) instead of at start: a program that uses a
// large library for one rarely used task pays no start-up time or memory for it until then. Loaded
// libraries stay for the life of the process.
#pragma once

#include <dlfcn.h>

#include <initializer_list>
#include <string>

namespace oku {

class LoadedLibrary {
public:
    // Loads the first of `names` (file names, found as the dynamic linker finds libraries) that loads;
    // false with `error` set when none does.
    bool Open(std::initializer_list<const char*> names, std::string& error) {
        for (const char* name : names) {
            handle_ = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (handle_) {
                name_ = name;
                return true;
            }
            const char* why = ::dlerror();
            error = why ? why : name;
        }
        return false;
    }
    bool IsOpen() const { return handle_ != nullptr; }

    // `fn` from the library or the libraries it needs; false with `error` naming it when missing.
    template <typename F>
    bool Find(F& fn, const char* symbol, std::string& error) const {
        fn = handle_ ? reinterpret_cast<F>(::dlsym(handle_, symbol)) : nullptr;
        if (!fn) error = std::string(symbol) + " is missing from " + (handle_ ? name_ : "a library not loaded");
        return fn != nullptr;
    }

private:
    void* handle_ = nullptr;
    std::string name_;
};

}  // namespace oku
