// The root of every mechanism-model node: a name, a node id and a non-owning parent link.
// Nodes are held by boost::shared_ptr; parent links are weak so they form no cycle.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <string>

#include "cadimport/CadToolkitExport.hpp"

namespace pmi_toolkit {

class CADTOOLKIT_EXPORT KNBase {
public:
    KNBase();
    explicit KNBase(const std::string& name);
    virtual ~KNBase();

    virtual const std::string& getName() const;
    virtual void setName(const std::string& name);
    // An empty id leaves the stored one: a node id, once given, can be replaced, not cleared.
    virtual void setNodeID(std::string id);

    const std::string& getNodeID() const { return nodeID; }
    // Empty when no parent was set or the parent no longer exists.
    boost::shared_ptr<KNBase> getParent() const { return parent.lock(); }
    void setParent(boost::shared_ptr<KNBase> node) { parent = node; }

    std::string name;
    std::string nodeID;
    boost::weak_ptr<KNBase> parent;
};

// A node kind with nothing beyond KNBase; only the host bindings create them.
class CADTOOLKIT_EXPORT Link : public KNBase {
public:
    Link();
    ~Link() override;
};

}  // namespace pmi_toolkit
