// A visualization message that marks blocks as edited and deleted and queues the model's edits,
// as the diagram's edit notifications do; for the view tests.
#ifndef MECH_TESTS_VISEDITMESSAGE_HPP
#define MECH_TESTS_VISEDITMESSAGE_HPP

#include "coreutil/String.hpp"
#include "mech/view/MechVisManager.hpp"
#include "mech/view/MechVisRec.hpp"

namespace mechtest {

// A handle of -1 marks nothing.
class EditMessage : public MechVisMessage {
public:
    EditMessage(double edited, double deleted) : fEdited(edited), fDeleted(deleted) {}
    bool createsRecord() override { return false; }
    void process(MechVisRec& record) override {
        if (fEdited > 0) record.markEdited(fEdited);
        if (fDeleted > 0) record.markDeleted(fDeleted);
    }
    bool removesRecord() override { return false; }
    bool queuesEdit() override { return true; }
    const pmu::string& getName() override {
        static const pmu::string name("EditMessage");
        return name;
    }

private:
    double fEdited;
    double fDeleted;
};

}  // namespace mechtest

#endif
