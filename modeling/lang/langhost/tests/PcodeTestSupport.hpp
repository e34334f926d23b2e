// What the tests of liblanghost share: a scratch folder per test, host-error capture and the
// host tokenizer's stream of a text as the protected file should store it (StoredTokens.hpp).
#ifndef DNVL_LANGHOST_PCODETESTSUPPORT_HPP
#define DNVL_LANGHOST_PCODETESTSUPPORT_HPP

#include <gtest/gtest.h>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "corvex/KqException.hpp"
#include "hostctx/tests/HostCtxTestSupport.hpp"
#include "lang/langhost/tests/StoredTokens.hpp"

namespace langhost_test {

// A folder of its own per test and process, removed at the end; path(name) is a path inside
// it that does not exist yet.
class ScratchFolder : public hostctx_test::TempFolder {
public:
    std::string path(const std::string& name) const { return str() + "/" + name; }
};

struct HostError {
    std::string id;
    std::string message;
};

// The host error fn raises; an empty id when it returns.
template <class Fn>
HostError hostErrorOf(Fn fn) {
    try {
        fn();
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        return {e.GetIdentifier(), e.GetMessage()};
    }
    return {};
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

}  // namespace langhost_test

#endif
