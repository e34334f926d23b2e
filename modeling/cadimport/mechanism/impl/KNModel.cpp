/*
 * Keeps a mechanism's header texts and top subsystem, and numbers its frames.
 */
#include "cadimport/mechanism/KNModel.hpp"

#include "cadimport/mechanism/Subsystem.hpp"

namespace pmi_toolkit {

KNModel::KNModel(const std::string& using_, const std::string& from, const std::string& on,
                 const std::string& by, const std::string& n, boost::shared_ptr<Subsystem> top)
    : KNBase(n), createdUsing(using_), createdFrom(from), createdOn(on), createdBy(by),
      topSubsystem(top), nextFrameId(-1) {}

KNModel::~KNModel() = default;

// Starting from -1, the first call gives 0; an id is used up even when the caller drops it.
int KNModel::getNextFrameId() { return ++nextFrameId; }

}  // namespace pmi_toolkit
