#include "cadimport/mechanism/Ground.hpp"

#include "cadimport/mechanism/Frame.hpp"

namespace pmi_toolkit {

Ground::Ground(const std::string& n, boost::shared_ptr<Frame> f) : KNBase(n), frame(f) {
    if (frame && frame->getName().empty())
        frame->setAutoName(0);
}

Ground::~Ground() = default;

}  // namespace pmi_toolkit
