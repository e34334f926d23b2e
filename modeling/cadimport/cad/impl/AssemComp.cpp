/*
 * Holds a component of an assembly as a chain of placement references, outermost first, and maps
 * coordinates from the deepest one up to the top assembly. A chain is either built link by link or
 * found by a slash-separated name path, in which case the search copies the matching chain.
 * transformToAssemCS walks the chain backwards point by point, while getCumulativeTransform folds
 * it forwards into one placement. The links are shared pointers, so copies of a chain see the same
 * placements, and both transform methods need non-null links.
 */
#include "cadimport/cad/AssemComp.hpp"

#include "cadimport/cad/VectorMath.hpp"

#include <algorithm>

namespace pmi_toolkit {
namespace {

std::string joinedName(const std::vector<boost::shared_ptr<CadModelRef>>& chain) {
    std::string joined;
    for (size_t i = 0; i < chain.size(); ++i) {
        if (i)
            joined += '/';
        joined += chain[i]->name;
    }
    return joined;
}

// Pre-order search; `models` holds the models on the current chain so that a cyclic tree is
// not entered twice along one chain.
AssemComp* search(const CadModel& model, const std::string& path,
                  std::vector<boost::shared_ptr<CadModelRef>>& chain,
                  std::vector<const CadModel*>& models) {
    for (const auto& child : model.children) {
        if (!child)
            continue;
        chain.push_back(child);
        // The whole joined path is compared, so one link named "a/x" matches the path "a/x" just
        // as the two links "a" and "x" do.
        if (joinedName(chain) == path) {
            AssemComp* found = new AssemComp();
            found->refs = chain;
            return found;
        }
        const CadModel* next = child->cadModel.get();
        // The name test above comes first, so a reference back to a model already on the chain can
        // still be the match; it is just not descended into.
        if (next && std::find(models.begin(), models.end(), next) == models.end()) {
            models.push_back(next);
            AssemComp* found = search(*next, path, chain, models);
            // Popping keeps the list to the current chain, so a model used under several siblings
            // is searched under each of them.
            models.pop_back();
            if (found)
                return found;
        }
        chain.pop_back();
    }
    return nullptr;
}

}  // namespace

AssemComp::AssemComp() = default;
AssemComp::AssemComp(const AssemComp& other) = default;
AssemComp& AssemComp::operator=(const AssemComp& other) = default;
AssemComp::~AssemComp() = default;

// The caller owns the returned object.
AssemComp* AssemComp::copy() const { return new AssemComp(*this); }

void AssemComp::addCadModelRef(boost::shared_ptr<CadModelRef> ref) { refs.push_back(ref); }

void AssemComp::removeLastCadModelRef() {
    if (!refs.empty())
        refs.pop_back();
}

boost::shared_ptr<CadModelRef> AssemComp::getCadModelRefAt(unsigned long index) const {
    return index < refs.size() ? refs[index] : boost::shared_ptr<CadModelRef>();
}

boost::shared_ptr<CadModelRef> AssemComp::getCadModelRefAtEnd() const {
    return refs.empty() ? boost::shared_ptr<CadModelRef>() : refs.back();
}

void AssemComp::transformToAssemCS(const double* in, double* out, bool isDirection) const {
    double x[3] = {in[0], in[1], in[2]};
    const double zero[3] = {0.0, 0.0, 0.0};
    for (auto it = refs.rbegin(); it != refs.rend(); ++it) {
        const CadModelRef& ref = **it;
        // x is both input and output here, which works because transformPoint3 buffers its result.
        // Directions drop the position but keep the scale, so their length can change.
        transformPoint3(ref.rotation, isDirection ? zero : ref.position, x, ref.scale, x);
    }
    std::copy(x, x + 3, out);
}

void AssemComp::getCumulativeTransform(double* rotation, double* position, double& scale) const {
    setIdentity3(rotation);
    std::fill(position, position + 3, 0.0);
    scale = 1.0;
    if (refs.empty())
        return;
    // Copying the first placement instead of composing it with the identity returns a one-link
    // chain's stored values unchanged.
    const CadModelRef& first = *refs.front();
    std::copy(first.rotation, first.rotation + 9, rotation);
    std::copy(first.position, first.position + 3, position);
    scale = first.scale;
    for (size_t i = 1; i < refs.size(); ++i) {
        const CadModelRef& ref = *refs[i];
        double R[9], t[3], s;
        // The next link lies deeper, so it goes in as the inner transform and the result so far as
        // the outer one.
        composeScaledTransforms(ref.rotation, ref.position, ref.scale, rotation, position, scale,
                                R, t, s);
        std::copy(R, R + 9, rotation);
        std::copy(t, t + 3, position);
        scale = s;
    }
}

// Returns a new object that the caller owns, or null when there is no top model or no match.
AssemComp* AssemComp::createAssemComp(const std::string& path, boost::shared_ptr<CadModel> top) {
    if (!top)
        return nullptr;
    std::vector<boost::shared_ptr<CadModelRef>> chain;
    std::vector<const CadModel*> models{top.get()};
    return search(*top, path, chain, models);
}

}  // namespace pmi_toolkit
