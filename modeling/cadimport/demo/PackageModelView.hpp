// A mechanism model as host code sees it through the class package "pmimport": read with the
// static "readFromXML" of "pmimport.KNModel" and walked with the package's methods (subsystem,
// bodies with their frames, joints with their primitives and sides, grounds, and the
// subsystems of sub-assemblies with all they hold). Header-only, for the demonstration and the
// tests; the package must be registered (libcadbind loaded).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "corvex/cx.h"
#include "corvex/qobs.hpp"
#include "corvex_standin/qobs.hpp"

namespace cadimport_demo {

// Stays blank when the package gives an empty frame object. Positions are compared exactly,
// without a tolerance, so two views are equal only if the same numbers were read.
struct FrameView {
    std::string name;
    std::vector<double> position;
    std::string units;
    bool operator==(const FrameView& o) const {
        return name == o.name && position == o.position && units == o.units;
    }
};

// Joins a body reference with the body it places: reference is the name of the use, name that of
// the body. A body used twice therefore appears as two views with the same body data.
struct BodyView {
    std::string reference, name;
    double mass = 0;
    std::string massUnits;
    std::vector<double> inertia;  // nine values in stored order
    std::string inertiaUnits;
    std::vector<FrameView> frames;
    bool operator==(const BodyView& o) const {
        return reference == o.reference && name == o.name && mass == o.mass &&
               massUnits == o.massUnits && inertia == o.inertia &&
               inertiaUnits == o.inertiaUnits && frames == o.frames;
    }
};

// Filled by brace initialisation in readMembers, so the order of the members matters: type first,
// then axis. GroundView is filled the same way.
struct PrimitiveView {
    std::string type;
    std::vector<double> axis;
    bool operator==(const PrimitiveView& o) const { return type == o.type && axis == o.axis; }
};

struct JointView {
    std::string name, type;
    std::vector<PrimitiveView> primitives;
    FrameView base, follower;
    bool operator==(const JointView& o) const {
        return name == o.name && type == o.type && primitives == o.primitives && base == o.base &&
               follower == o.follower;
    }
};

struct GroundView {
    std::string name;
    FrameView frame;
    bool operator==(const GroundView& o) const { return name == o.name && frame == o.frame; }
};

// Declared ahead because the types refer to each other: the members hold a vector of
// SubsystemView, which itself derives from the members. A std::vector may name an incomplete
// element type as long as the type is complete before the vector is used.
struct SubsystemView;

// What a subsystem holds, the subsystems of its sub-assemblies among it.
struct SubsystemMembers {
    std::vector<BodyView> bodies;
    std::vector<JointView> joints;
    std::vector<GroundView> grounds;
    std::vector<SubsystemView> subsystems;
    bool operator==(const SubsystemMembers& o) const;
};

struct SubsystemView : SubsystemMembers {
    std::string reference, name;  // of the subsystem reference and of the subsystem
    bool operator==(const SubsystemView& o) const {
        // The qualified call compares the lists of the base; a plain == between two SubsystemView
        // objects would call this operator again without end.
        return reference == o.reference && name == o.name && SubsystemMembers::operator==(o);
    }
};

// Defined only here because comparing the subsystems needs the complete SubsystemView. The
// comparison goes down through every nested level, and order counts in each list.
inline bool SubsystemMembers::operator==(const SubsystemMembers& o) const {
    return bodies == o.bodies && joints == o.joints && grounds == o.grounds &&
           subsystems == o.subsystems;
}

// The model; its members are those of the top subsystem.
struct ModelView : SubsystemMembers {
    std::string error;  // the text "readFromXML" gave; empty on success
    std::string name, top;
    bool operator==(const ModelView& o) const {
        return error == o.error && name == o.name && top == o.top &&
               SubsystemMembers::operator==(o);
    }
};

// Calls methods of the package and owns the arrays they give until it is destroyed.
class PackageCaller {
public:
    // Words handed out by this object refer to these arrays, so none may be used after it is gone.
    // Results that must live longer are copied into strings and vectors first.
    ~PackageCaller() {
        for (cxArray* a : arrays_) cxDestroyArray(a);
    }
    uint64_t text(const std::string& s) { return own(cxCreateString(s.c_str())); }
    // Calls a method of a "pmimport" class and returns its raw output words. arrayOutputs says how
    // many of the leading outputs are arrays to be owned: 1 for an object, text or vector, 2 for
    // "readFromXML", and 0 for a plain number, whose word is the value itself and must not be
    // taken for an array.
    std::vector<uint64_t> call(const char* cls, const char* method, std::vector<uint64_t> in,
                               int arrayOutputs = 1) {
        corvex_standin::qobs::InvokeResult r =
            corvex_standin::qobs::invoke(std::string("pmimport.") + cls, method, in);
        // Also bounded by the outputs that really came back, so a call that gives fewer than
        // expected is not read past its end.
        for (int i = 0; i < arrayOutputs && i < static_cast<int>(r.outputs.size()); ++i)
            arrays_.push_back(corvex_standin::qobs::arrayOf(r.outputs[i]));
        return r.outputs;
    }
    // Takes the first output, so the method must give at least one; the same holds for the other
    // helpers below that index with [0].
    uint64_t object(const char* cls, const char* method, std::vector<uint64_t> in) {
        return call(cls, method, in)[0];
    }
    std::string str(const char* cls, const char* method, std::vector<uint64_t> in) {
        return textOf(call(cls, method, in)[0]);
    }
    // Passes 0 array outputs because the number is packed in the word; with the default of 1 the
    // destructor would treat the number as an array.
    int32_t int32(const char* cls, const char* method, std::vector<uint64_t> in) {
        return qobs::factory::int32FromWord(call(cls, method, in, 0)[0]);
    }
    double number(const char* cls, const char* method, std::vector<uint64_t> in) {
        return qobs::factory::doubleFromWord(call(cls, method, in, 0)[0]);
    }
    std::vector<double> values(const char* cls, const char* method, std::vector<uint64_t> in) {
        // The pointer stays valid after the temporary vector of outputs is gone, because call has
        // already put the array among the owned ones.
        const cxArray* a = corvex_standin::qobs::arrayOf(call(cls, method, in)[0]);
        // Copies the elements as one flat list; the array's shape is not kept.
        return std::vector<double>(cxGetPr(a), cxGetPr(a) + cxGetNumberOfElements(a));
    }
    bool isEmpty(uint64_t object) { return int32("KNBase", "isEmpty", {object}) == 1; }
    std::string textOf(uint64_t word) {
        char* s = cxArrayToString(corvex_standin::qobs::arrayOf(word));
        // A null result becomes an empty text. The characters are copied before the buffer is
        // freed on the next line.
        std::string out = s ? s : "";
        cxFree(s);
        return out;
    }

private:
    // Registers the array before giving out its word, so arguments made here are destroyed
    // together with the results of calls.
    uint64_t own(cxArray* a) {
        arrays_.push_back(a);
        return corvex_standin::qobs::word(a);
    }
    std::vector<cxArray*> arrays_;
};

inline FrameView frameView(PackageCaller& c, uint64_t frame) {
    FrameView v;
    if (c.isEmpty(frame)) return v;
    v.name = c.str("KNBase", "getName", {frame});
    v.position = c.values("Frame", "getPosition", {frame});
    v.units = c.str("Frame", "getPositionUnits", {frame});
    return v;
}

// A joint reaches its frame through a reference, and either can be empty: an empty reference ends
// here, an empty frame in frameView. Both give a blank view.
inline FrameView sideView(PackageCaller& c, uint64_t frameRef) {
    if (c.isEmpty(frameRef)) return FrameView();
    return frameView(c, c.object("FrameRef", "getFrame", {frameRef}));
}

// The objects a subsystem lists, by the package's count and index methods.
inline std::vector<uint64_t> listed(PackageCaller& c, uint64_t subsystem, const char* count,
                                    const char* at) {
    std::vector<uint64_t> objects;
    // The count is asked once, and indices run from 0 to n - 1. Each index is widened through
    // uint32_t, so it fills the low half of the word and leaves the upper half zero.
    for (int32_t i = 0, n = c.int32("Subsystem", count, {subsystem}); i < n; ++i)
        objects.push_back(c.object("Subsystem", at, {subsystem, uint64_t(uint32_t(i))}));
    return objects;
}

// The members of the subsystem object, those of its sub-assemblies' subsystems with them.
inline void readMembers(PackageCaller& c, uint64_t subsystem, SubsystemMembers& members) {
    // The name of the use comes from the reference, everything else from the body it points to.
    for (const uint64_t ref : listed(c, subsystem, "getBodyRefCount", "getBodyRefAt")) {
        const uint64_t body = c.object("BodyRef", "getBody", {ref});
        BodyView b;
        b.reference = c.str("KNBase", "getName", {ref});
        b.name = c.str("KNBase", "getName", {body});
        b.mass = c.number("Body", "getMass", {body});
        b.massUnits = c.str("Body", "getMassUnits", {body});
        b.inertia = c.values("Body", "getInertia", {body});
        b.inertiaUnits = c.str("Body", "getInertiaUnits", {body});
        for (int32_t k = 0, links = c.int32("Body", "getLinkCount", {body}); k < links; ++k)
            b.frames.push_back(frameView(c, c.object("Body", "getLinkAt", {body, uint64_t(uint32_t(k))})));
        members.bodies.push_back(b);
    }
    for (const uint64_t joint : listed(c, subsystem, "getJointCount", "getJointAt")) {
        JointView j;
        j.name = c.str("KNBase", "getName", {joint});
        j.type = c.str("Joint", "getType", {joint});
        for (int32_t k = 0, m = c.int32("Joint", "getPrimitiveCount", {joint}); k < m; ++k) {
            const uint64_t p = c.object("Joint", "getPrimitiveAt", {joint, uint64_t(uint32_t(k))});
            j.primitives.push_back({c.str("Primitive", "getType", {p}), c.values("Primitive", "getAxis", {p})});
        }
        // The getters on the joint return frame references, not frames, so they go through
        // sideView; a ground below gives its frame directly.
        j.base = sideView(c, c.object("Joint", "getBaseFrame", {joint}));
        j.follower = sideView(c, c.object("Joint", "getFollowerFrame", {joint}));
        members.joints.push_back(j);
    }
    for (const uint64_t ground : listed(c, subsystem, "getGroundCount", "getGroundAt"))
        members.grounds.push_back({c.str("KNBase", "getName", {ground}),
                                   frameView(c, c.object("Ground", "getFrame", {ground}))});
    for (const uint64_t ref : listed(c, subsystem, "getSubsystemRefCount", "getSubsystemRefAt")) {
        const uint64_t inner = c.object("SubsystemRef", "getSubsystem", {ref});
        SubsystemView v;
        v.reference = c.str("KNBase", "getName", {ref});
        // A reference without a subsystem is still listed, with only its reference name set, so
        // the count of subsystems matches the count of references.
        if (!c.isEmpty(inner)) {
            v.name = c.str("KNBase", "getName", {inner});
            // v is passed as its SubsystemMembers base, so the inner lists land in v itself. The
            // recursion ends at a subsystem that has no subsystem references.
            readMembers(c, inner, v);
        }
        members.subsystems.push_back(std::move(v));
    }
}

// Reads the file and copies all that is needed into the view before the caller object destroys its
// arrays on return, so the result holds no package objects.
inline ModelView readThroughPackage(const std::string& file) {
    PackageCaller c;
    ModelView view;
    std::vector<uint64_t> read = c.call("KNModel", "readFromXML", {c.text(file)}, 2);
    // The text is taken before the model is looked at, so a failed read that gives an empty model
    // still returns its error.
    view.error = c.textOf(read[1]);
    const uint64_t model = read[0];
    if (c.isEmpty(model)) return view;
    view.name = c.str("KNBase", "getName", {model});
    const uint64_t top = c.object("KNModel", "getTopSubsystem", {model});
    // A model without a top subsystem keeps its name but has an empty top and no members.
    if (c.isEmpty(top)) return view;
    view.top = c.str("KNBase", "getName", {top});
    readMembers(c, top, view);
    return view;
}

// Writes {1, 0, 0} as [1,0,0] and an empty vector as []. Argument-dependent lookup does not search
// this namespace for a std::vector<double>, so code outside it does not find this operator by
// itself.
inline std::ostream& operator<<(std::ostream& out, const std::vector<double>& v) {
    out << '[';
    for (std::size_t i = 0; i < v.size(); ++i) out << (i ? "," : "") << v[i];
    return out << ']';
}

inline std::ostream& operator<<(std::ostream& out, const FrameView& f) {
    return out << f.name << " at " << f.position << ' ' << f.units;
}

// The members of a subsystem, each line led by indent.
inline void printMembers(std::ostream& out, const SubsystemMembers& m, const std::string& indent) {
    // Bodies, joints and grounds get a heading even when there are none, as in "bodies (0):"; the
    // subsystems heading is left out when the list is empty.
    out << indent << "bodies (" << m.bodies.size() << "):\n";
    for (const BodyView& b : m.bodies) {
        out << indent << "  " << b.reference << ": body " << b.name << ", " << b.mass << ' '
            << b.massUnits << ", inertia " << b.inertia << ' ' << b.inertiaUnits << '\n';
        for (const FrameView& f : b.frames) out << indent << "    frame " << f << '\n';
    }
    out << indent << "joints (" << m.joints.size() << "):\n";
    for (const JointView& j : m.joints) {
        out << indent << "  " << j.name << " (" << j.type << "):";
        for (const PrimitiveView& p : j.primitives) out << ' ' << p.type << " about " << p.axis;
        out << '\n' << indent << "    base " << j.base << '\n'
            << indent << "    follower " << j.follower << '\n';
    }
    out << indent << "grounds (" << m.grounds.size() << "):\n";
    for (const GroundView& g : m.grounds)
        out << indent << "  " << g.name << ": frame " << g.frame << '\n';
    if (m.subsystems.empty()) return;
    out << indent << "subsystems (" << m.subsystems.size() << "):\n";
    for (const SubsystemView& s : m.subsystems) {
        out << indent << "  " << s.reference << ": subsystem " << s.name << '\n';
        // Each level adds four spaces: members of the top subsystem start at column 0, those of a
        // subsystem in it at 4, and the next level at 8.
        printMembers(out, s, indent + "    ");
    }
}

inline void print(std::ostream& out, const ModelView& m) {
    // With an error text set, only that text is printed, even if other parts of the view were
    // filled.
    if (!m.error.empty()) {
        out << "reading failed: " << m.error << '\n';
        return;
    }
    out << "model " << m.name << ", top subsystem " << m.top << '\n';
    printMembers(out, m, "");
}

}  // namespace cadimport_demo
