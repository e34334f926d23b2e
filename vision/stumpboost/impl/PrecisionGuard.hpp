// Restores a stream's precision when the writer leaves, also by an exception.
#ifndef STUMPBOOST_IMPL_PRECISIONGUARD_HPP
#define STUMPBOOST_IMPL_PRECISIONGUARD_HPP

#include <ostream>

namespace stumpboost_detail {

class PrecisionGuard {
public:
    PrecisionGuard(std::ostream& out, std::streamsize p) : out_(out), old_(out.precision(p)) {}
    ~PrecisionGuard() { out_.precision(old_); }
    PrecisionGuard(const PrecisionGuard&) = delete;
    PrecisionGuard& operator=(const PrecisionGuard&) = delete;

private:
    std::ostream& out_;
    std::streamsize old_;
};

}  // namespace stumpboost_detail

#endif
